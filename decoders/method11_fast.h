// The method-11 fast path: whole symbols decoded through the fast table
// while enough input remains that no short code can run out of bits.
// The state machine calls it at the start of a symbol and takes over again
// where it stops: at the start of a symbol (near the end of input or room,
// or where the first bits lead into a broken table), inside a long tree code
// whose bits ran out or that leads into a broken table, or at a match whose
// distance bits are not all at hand.
#ifndef SFX_DECODERS_METHOD11_FAST_H
#define SFX_DECODERS_METHOD11_FAST_H

#include <stdint.h>

namespace method11 {

// A symbol with a code of up to FastBits bits takes at most 27 bits (the
// high part's 8 and 7 low bits); the loop tops its bits up from 4-byte
// loads, at most two per symbol: 8 bytes of input. A copy may run up to 15
// bytes past the end of its match where the room allows; near the end of the
// room it copies exactly, and a match that does not fit is left to the
// state machine. Literals are stored two at a time, so the loop keeps two
// bytes of room: the last byte of a call's room is the state machine's.
constexpr uint16_t FastMinInput = 8;
// Input at hand in one call from which building the fast table (one word for
// each of the 2^FastBits look-aheads) pays: below it the careful path decodes
// faster than the table is built.
constexpr uint16_t FastTableWorth = 2048;

enum FastStop : uint8_t {
    FastAtSymbol = 0,   // a new symbol begins
    FastEnded = 1,      // the end-of-data symbol was read
    FastInCode = 2,     // inside a tree code; handoff = the current pair
    FastAtMatch = 3,    // a match symbol was read; handoff = its length
};

// Decodes symbols from in/out until either limit is near or a symbol needs
// the state machine. bitBuffer/bitCount carry the bits held on entry and
// exit (at most 16); whole bytes loaded but not used are given back to the
// input.
FastStop FastDecode(const uint8_t*& in, const uint8_t* inEnd, uint8_t*& out, uint8_t* output,
                    uint8_t* outEnd, uint16_t& bitBuffer, uint8_t& bitCount, uint8_t* workArea,
                    uint16_t p0, uint16_t& handoff);

}  // namespace method11

#endif
