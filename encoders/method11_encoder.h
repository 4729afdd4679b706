// Method-11 compressor (tool side). Produces a member's complete compressed
// data: entry count, entry width, the flat code table and the symbol stream
// up to and including the end symbol, filled to a whole byte.
//
// The parse is LZ77 over the 8192-byte window (matches may reach into the
// spaces that stand before the data), lengths 3 to 255, distances within the
// limit that the low-bit count sets at each position. Hash chains find the
// candidate matches (searched deeper behind a position with only a short
// match); an optimal parse prices them with the code lengths a
// greedy parse would get and the exact bits of each distance. One code tree
// per member, a Huffman tree over the symbol frequencies. A table holds at
// most 315 symbols: when more would be used, the match lengths that cover
// the fewest bytes are given up and the parse is run again without them.
#ifndef SFX_ENCODERS_METHOD11_ENCODER_H
#define SFX_ENCODERS_METHOD11_ENCODER_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sfx {

std::vector<uint8_t> CompressMethod11(const uint8_t* data, size_t size);

}  // namespace sfx

#endif
