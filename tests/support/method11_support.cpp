/*
 * Builds compressed streams by hand, runs the decoder under checks and makes repeatable sample
 * data. A StreamBuilder lays down the table first, then appends codes bit by bit, while Literal
 * and Match also extend the expected plain bytes. That expected length feeds back into the stream,
 * since LowBits derives the width of a match's low distance part from it, so calls must follow
 * stream order. Build then packs the bits behind a three-byte header. The two drivers turn a
 * broken probe rule into an exception.
 */
#include "tests/support/method11_support.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <random>
#include <string>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>

#include "decoders/method11.h"
#include "decoders/work_area.h"
#include "tests/support/decoder_probe.h"

namespace m11test {

namespace {

// Indexed by the high part of distance - 1. The lengths form a complete prefix code, and each
// kHighCode value is stored so that its lowest bit goes out first; the two tables must change
// together.
constexpr uint8_t kHighLength[64] = {3, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 6, 6,
                                     6, 6, 6, 6, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7,
                                     7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
                                     8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8};
constexpr uint8_t kHighCode[64] = {0,   2,   4,   12,  1,   6,   10,  14,  17,  22,  26,  30,  5,
                                   9,   13,  21,  25,  29,  37,  41,  45,  53,  57,  61,  3,   7,
                                   11,  19,  23,  27,  35,  39,  43,  51,  55,  59,  67,  71,  75,
                                   83,  87,  91,  99,  103, 107, 115, 119, 123, 15,  31,  47,  63,
                                   79,  95,  111, 127, 143, 159, 175, 191, 207, 223, 239, 255};

}  // namespace

// Floor of log2(p / 32), where p starts at 60: nothing written gives 0, four bytes give p = 64 and
// so 1. The early return caps the result at 7, as p = 8192 would otherwise give 8.
unsigned LowBits(size_t written) {
    const size_t p = 60 + written;
    if (p >= 8192) return 7;
    unsigned n = 0;
    for (size_t q = p / 32; q > 1; q >>= 1) ++n;
    return n;
}

ProbedRun ExpandLikeLoop(const Bytes& data, uint16_t inputBufferSize, uint16_t outputBufferSize,
                         size_t maxCalls) {
    ProbedRun run = sfxtest::ExpandThroughLoop({InitMethod11, ExpandMethod11}, data, inputBufferSize,
                                               outputBufferSize, maxCalls);
    if (!run.broken.empty()) throw std::logic_error(run.broken);
    return run;
}

// The probe offers its room callback two arguments; the lambda drops the second, so room depends
// on the call number alone.
ProbedRun ExpandWith(const Bytes& data, const std::function<size_t(size_t)>& piece,
                     const std::function<uint16_t(size_t)>& room, size_t maxCalls) {
    ProbedRun run = sfxtest::ExpandInSplits(
        InitMethod11, ExpandMethod11, data, piece, [&](size_t calls, size_t) { return room(calls); }, maxCalls);
    if (!run.broken.empty()) throw std::logic_error(run.broken);
    return run;
}

// The list must not be empty. Symbols run from 0 to 511, since code_ and length_ are reached
// through at(), which throws beyond that.
StreamBuilder::StreamBuilder(const std::vector<std::pair<uint16_t, uint8_t>>& symbolLengths,
                             unsigned width, unsigned spare) {
    // Canonical codes, then a trie of them; the first bit read is the code's
    // top bit.
    std::vector<std::pair<uint16_t, uint8_t>> sorted = symbolLengths;
    std::sort(sorted.begin(), sorted.end(), [](auto a, auto b) {
        return a.second != b.second ? a.second < b.second : a.first < b.first;
    });
    struct Node {
        int child[2] = {-1, -1};
        int symbol = -1;
    };
    std::vector<Node> trie(1);
    uint64_t code = 0;
    uint8_t prevLength = sorted.front().second;
    for (size_t k = 0; k < sorted.size(); ++k) {
        const auto [symbol, length] = sorted[k];
        if (length < 1 || length > 32) throw std::logic_error("code lengths run from 1 to 32");
        // Adding one and shifting keeps codes prefix-free: lengths 1, 2, 2 give 0, 10, 11. This
        // relies on the sort by length, as the shift must not be negative.
        if (k) code = (code + 1) << (length - prevLength);
        prevLength = length;
        int node = 0;
        uint32_t readOrder = 0;
        for (int d = length - 1; d >= 0; --d) {
            const int b = int((code >> d) & 1);
            // Bits sends the lowest bit first, so the code is stored reversed: 110 is kept as 011.
            readOrder |= uint32_t(b) << (length - 1 - d);
            if (trie[size_t(node)].child[b] < 0) {
                trie[size_t(node)].child[b] = int(trie.size());
                trie.emplace_back();
            }
            node = trie[size_t(node)].child[b];
        }
        trie[size_t(node)].symbol = symbol;
        code_.at(symbol) = readOrder;
        length_.at(symbol) = length;
    }
    // The last code must be all ones: for lengths 1, 2, 2 it is 3, and 3 + 1 = 1 << 2. Gaps and
    // oversubscribed sets both fail. Passing means every inner node has two children, so the walks
    // below never index the trie with -1.
    if (code + 1 != (uint64_t(1) << prevLength)) throw std::logic_error("code lengths are not complete");
    std::vector<int> order{0};
    // The list grows while it is walked, hence the index instead of iterators. Leaves get no pair
    // of their own.
    for (size_t k = 0; k < order.size(); ++k)
        for (int c : trie[size_t(order[k])].child)
            if (trie[size_t(c)].symbol < 0) order.push_back(c);
    count_ = uint16_t(2 * order.size() + spare);
    std::map<int, uint32_t> pairAt;
    for (size_t k = 0; k < order.size(); ++k) pairAt[order[k]] = count_ - 2 - 2 * uint32_t(k);
    std::vector<uint32_t> entries(count_);
    uint32_t largest = 0;
    for (int n : order)
        for (int b = 0; b < 2; ++b) {
            const int c = trie[size_t(n)].child[b];
            // Values below count_ point to a pair; the others are a symbol plus count_. With A, B,
            // C (65 to 67) at lengths 1, 2, 2 there are four entries: the root pair at 2 holds 69
            // and 0, the pair at 0 holds 70 and 71.
            const uint32_t v = trie[size_t(c)].symbol >= 0 ? count_ + uint32_t(trie[size_t(c)].symbol)
                                                            : pairAt[c];
            entries[pairAt[n] + uint32_t(b)] = v;
            largest = std::max(largest, v);
        }
    unsigned w = 1;
    while ((largest >> w) != 0) ++w;
    // A requested width too small for the largest entry is raised, not refused.
    width_ = std::max(w, width);
    PutTable(entries);
}

// Nothing is checked here, so malformed tables can be sent. No symbol has a code afterwards:
// Symbol, Literal and Match throw, and the stream has to be written with Bits.
StreamBuilder::StreamBuilder(uint16_t count, unsigned width, const std::vector<uint32_t>& entries)
    : count_(count), width_(width) {
    PutTable(entries);
}

// Pushes directly instead of through Bits, so that bitCount_ leaves the table out.
void StreamBuilder::PutTable(const std::vector<uint32_t>& entries) {
    for (uint32_t v : entries)
        for (unsigned i = 0; i < width_; ++i) bits_.push_back(uint8_t((v >> i) & 1));
}

StreamBuilder& StreamBuilder::Bits(uint32_t value, unsigned count) {
    for (unsigned i = 0; i < count; ++i) bits_.push_back(uint8_t((value >> i) & 1));
    bitCount_ += count;
    return *this;
}

// Leaves expected_ alone: a literal sent this way counts neither in Written() nor in the low-bit
// width of later matches.
StreamBuilder& StreamBuilder::Symbol(uint16_t symbol) {
    if (!length_.at(symbol)) throw std::logic_error("symbol not in the tree");
    return Bits(code_[symbol], length_[symbol]);
}

StreamBuilder& StreamBuilder::Literal(uint8_t b) {
    Symbol(b);
    expected_.push_back(b);
    return *this;
}

StreamBuilder& StreamBuilder::Literals(const Bytes& bytes) {
    for (uint8_t b : bytes) Literal(b);
    return *this;
}

// Sends the length symbol (257 to 509), the code of the high distance part, then the low bits.
// After 4 bytes n is 1, so distance 70 gives d = 69: high part 34, low bit 1. With n = 0 the
// farthest distance is 64.
StreamBuilder& StreamBuilder::Match(unsigned length, unsigned distance) {
    // Taken before the match's own bytes are appended, as they would change the width.
    const unsigned n = LowBits(expected_.size());
    const unsigned d = distance - 1;
    if (length < 3 || length > 255 || distance < 1 || (d >> n) > 63)
        throw std::logic_error("match out of range");
    Symbol(uint16_t(length + 254));
    Bits(kHighCode[d >> n], kHighLength[d >> n]);
    Bits(d & ((1u << n) - 1), n);
    for (unsigned i = 0; i < length; ++i) {
        const size_t at = expected_.size();
        // Copying byte by byte lets a match read what it has just written: distance 1 repeats the
        // last byte.
        expected_.push_back(at >= distance ? expected_[at - distance] : uint8_t(0x20));
    }
    return *this;
}

// The header is the entry count, low byte first, then the width. Bits fill each byte from the
// lowest up, and zeros pad the last one. The builder is unchanged, so more can be appended and
// built again.
Bytes StreamBuilder::Build() const {
    Bytes out{uint8_t(count_), uint8_t(count_ >> 8), uint8_t(width_)};
    for (size_t i = 0; i < bits_.size(); i += 8) {
        uint8_t byte = 0;
        for (size_t k = 0; k < 8 && i + k < bits_.size(); ++k) byte = uint8_t(byte | (bits_[i + k] << k));
        out.push_back(byte);
    }
    return out;
}

}  // namespace m11test

namespace m11test {

Bytes SampleText(size_t size, uint32_t seed) {
    static const char* const words[] = {
        "the",    "of",     "and",     "to",     "in",      "a",       "is",      "that",   "for",
        "it",     "as",     "was",     "with",   "be",      "by",      "on",      "not",    "he",
        "this",   "are",    "or",      "his",    "from",    "at",      "which",   "but",    "have",
        "an",     "had",    "they",    "you",    "were",    "their",   "one",     "all",    "we",
        "can",    "her",    "has",     "there",  "been",    "if",      "more",    "when",   "will",
        "would",  "who",    "so",      "no",     "archive", "member",  "window",  "buffer", "table",
        "stream", "decoder", "output", "input",  "bytes",   "header",  "length",  "distance",
        "match",  "literal", "symbol", "tree",   "code",    "directory", "file",  "extract",
        "compressed", "expanded", "program", "memory", "question", "progress", "message"};
    std::mt19937 rng(seed);
    Bytes out;
    size_t lineLength = 0;
    bool capital = true;
    while (out.size() < size) {
        // Frequent words much more often than rare ones.
        const size_t count = sizeof(words) / sizeof(words[0]);
        // Half a bell curve over the list, so position sets frequency: about two thirds of the
        // picks fall in the first 20 words. Reordering the list changes the data for a given seed,
        // and so may another standard library, whose normal_distribution can draw differently.
        const size_t pick = std::min(count - 1, size_t(std::abs(std::normal_distribution<double>(0, 20)(rng))));
        std::string w = words[pick];
        if (capital) w[0] = char(std::toupper(w[0]));
        capital = false;
        out.insert(out.end(), w.begin(), w.end());
        lineLength += w.size();
        const unsigned r = rng() % 100;
        if (r < 8) {
            out.push_back('.');
            capital = true;
        } else if (r < 14) {
            out.push_back(',');
        }
        // The limit is drawn anew after each word, from 60 to 74; punctuation is not counted in
        // lineLength.
        if (lineLength > 60 + rng() % 15) {
            out.push_back('\r');
            out.push_back('\n');
            lineLength = 0;
        } else {
            out.push_back(' ');
            ++lineLength;
        }
    }
    // The loop may overshoot by part of a word or line ending; the cut makes the size exact.
    out.resize(size);
    return out;
}

Bytes SampleBinary(size_t size, uint32_t seed) {
    // Records of a small executable-like file: counters, flags, offsets and
    // short strings, little-endian.
    std::mt19937 rng(seed);
    Bytes out;
    uint32_t offset = 0x1000;
    for (uint32_t k = 0; out.size() < size; ++k) {
        offset += 16 + rng() % 200;
        // Braced initializers are evaluated left to right, so the two draws keep their order and
        // the seed its bytes.
        const uint32_t fields[] = {k, offset, uint32_t(rng() % 8), 0xFFFFFFFFu, uint32_t(rng() % 65536)};
        for (uint32_t f : fields)
            for (int i = 0; i < 4; ++i) out.push_back(uint8_t(f >> (8 * i)));
        if (rng() % 4 == 0) {
            const char* names[] = {"INIT", "MAIN", "READ", "WRITE", "CLOSE"};
            const std::string n = names[rng() % 5];
            out.insert(out.end(), n.begin(), n.end());
            out.push_back(0);
        }
        // About one record in 16 is followed by 0 to 63 zero bytes.
        if (rng() % 16 == 0) out.insert(out.end(), rng() % 64, 0);
    }
    out.resize(size);
    return out;
}

// Each byte is the low byte of a separate generator draw, which leaves a compressor next to
// nothing to find.
Bytes SampleRandom(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out(size);
    for (uint8_t& b : out) b = uint8_t(rng());
    return out;
}

}  // namespace m11test
