// The method-11 fast path: whole symbols decoded through the fast table
// while enough input and room remain that no symbol can run out of either.
// The state machine calls it at the start of a symbol and takes over again
// at the start of the next one: for a code longer than the table's reach or
// one that leads into a broken table, or near the end of input or room.
#ifndef SFX_DECODERS_METHOD11_FAST_H
#define SFX_DECODERS_METHOD11_FAST_H

#include <stdint.h>

namespace m11 {

// A symbol takes at most 27 bits (a tree code of up to FastBits bits, the
// high part's 8 and 7 low bits): 4 bytes of input. A match writes at most
// 255 bytes and the copy may run up to 7 bytes past its end.
constexpr uint16_t FastMinInput = 4;
constexpr uint16_t FastMinRoom = 263;

// Decodes symbols from in/out until either limit is near or a symbol needs
// the state machine. bitBuffer/bitCount carry the bits held on entry and
// exit (at most 16); whole bytes loaded but not used are given back to the
// input. Returns 1 when it met the end-of-data symbol.
uint8_t FastDecode(const uint8_t*& in, const uint8_t* inEnd, uint8_t*& out, uint8_t* output,
                   uint8_t* outEnd, uint16_t& bitBuffer, uint8_t& bitCount, uint8_t* workArea,
                   uint16_t p0);

}  // namespace m11

#endif
