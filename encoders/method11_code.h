// Method-11 compressor internals shared by the two levels of the parse:
// the token form, the low-bit count of a position, the code tree over the
// symbol counts of a parse, the exact size of a member in bits, and the
// writing of a member's bytes.
#ifndef SFX_ENCODERS_METHOD11_CODE_H
#define SFX_ENCODERS_METHOD11_CODE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "decoders/method11_layout.h"

namespace sfx::m11code {

constexpr unsigned Window = 8192;
constexpr unsigned MinMatch = 3;
constexpr unsigned MaxMatch = 255;
constexpr unsigned EndSymbol = 256;
constexpr unsigned SymbolCount = 510;
constexpr unsigned MaxLeaves = 315;      // 629 entries hold 314 pairs
constexpr uint32_t Infinite = std::numeric_limits<uint32_t>::max() / 4;

using Counts = std::array<uint32_t, SymbolCount>;

// A parse token: length 1 is a literal, length 0 a run of `distance`
// literals (1 to 65535: a member of few matches keeps few tokens),
// otherwise a match.
struct Token {
    uint16_t length;
    uint16_t distance;
};

// The positions a token covers.
inline size_t Covered(const Token& t) { return t.length ? t.length : t.distance; }

// A member's tokens in order, in one or more pieces (the parts of a large
// member stay apart, so that they are never copied into one).
using TokenParts = std::vector<std::vector<Token>>;

// The low-bit count for a match that begins after `written` bytes of the
// member, as the decoder counts it.
inline unsigned LowBitCount(size_t written) {
    const uint16_t capped = written < Window ? static_cast<uint16_t>(written) : static_cast<uint16_t>(Window);
    return method11::LowBitCount(method11::FirstPosition, capped);
}

// A Huffman tree over the symbols with a count; nodes 0..leaves-1 are leaves.
struct Tree {
    struct Node {
        int child[2];
        int symbol;   // -1 for an inner node
    };
    std::vector<Node> nodes;
    int root = 0;
    std::array<uint64_t, SymbolCount> code{};
    std::array<uint8_t, SymbolCount> length{};   // 0: symbol not in the tree
};

Tree BuildTree(Counts freq);

unsigned UsedSymbols(const Counts& f);

// The bits of the flat table for a tree over `leaves` symbols, the largest
// of them `largest`: 2 (leaves - 1) entries, each as wide as the largest
// leaf value.
unsigned TableWidth(unsigned leaves, unsigned largest);
uint64_t TableBits(const Counts& freq);

// The whole member in bits, table and end symbol included (without the
// three bytes in front); `distanceBits` is the sum over the matches.
uint64_t MemberBits(const Tree& t, const Counts& freq, uint64_t distanceBits);

// The bits a match's distance takes at a position with low-bit count n.
uint32_t DistanceBits(uint32_t distance, unsigned n);

// Symbol counts that stand in for a parse before there is one.
Counts FirstEstimate(const uint8_t* data, size_t size);

// The member's bytes: entry count, entry width, the flat table, the tokens
// and the end symbol, filled to a whole byte. With `threads` above 1 the
// pieces are written side by side on that many threads: the same bytes.
std::vector<uint8_t> Emit(const uint8_t* data, const Tree& t, const Counts& freq, const TokenParts& tokens,
                          unsigned threads = 1);

}  // namespace sfx::m11code

#endif
