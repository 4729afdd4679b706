// Method-11 compressor (tool side). Produces a member's complete compressed
// data: entry count, entry width, the flat code table and the symbol stream
// up to and including the end symbol, filled to a whole byte.
//
// The parse is LZ77 over the 8192-byte window (matches may reach into the
// spaces that stand before the data), lengths 3 to 255, distances within the
// limit that the low-bit count sets at each position. One pass over the
// member, 64 KiB at a time, both searches (hash chains, searched deeper
// behind a position with only a short match; the inside of a long match is
// not searched) and parses: each match found prices its lengths, with the
// code lengths of the tokens chosen so far and the exact bits of its
// distance, into the cheapest ways to the positions it reaches. One code
// tree per member, a Huffman tree over the symbol frequencies. A table
// holds at most 315 symbols: when more would be used (as soon as half the
// member shows it), the match lengths that cover the fewest bytes are given
// up and the member is parsed again without them. The same data gives the
// same bytes on every thread; each thread keeps the search tables from member
// to member. A member of more than 1 MiB is parsed in parts of 1 MiB, each
// on its own (its window reaches into the part before, whose bytes are
// known, and its prices start from a trial parse of its own start), on up
// to `threads` threads; one code tree over all the parts' tokens. The parts
// depend on the member alone, so the bytes are the same for every thread
// count.
#ifndef SFX_ENCODERS_METHOD11_ENCODER_H
#define SFX_ENCODERS_METHOD11_ENCODER_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sfx {

// Default: the one-pass parse above. Best: matches found in a binary tree
// over the whole window at every position, every length of each, and the
// member parsed again and again, each time priced by the code lengths of the
// last parse, until its size stops falling (see method11_best.h).
enum class Method11Level { Default, Best };

std::vector<uint8_t> CompressMethod11(const uint8_t* data, size_t size,
                                      Method11Level level = Method11Level::Default, unsigned threads = 1);

// The default level with parts of `partLength` (the whole member in one
// when it is no shorter): tests reach the seams with small members, and
// the benchmark weighs what the parts give up.
std::vector<uint8_t> CompressMethod11Parts(const uint8_t* data, size_t size, unsigned threads, size_t partLength);

}  // namespace sfx

#endif
