// Method-11 decoder: LZ77 over an 8192-byte window with a per-member code
// tree. Resumable; all state lives in the caller's WorkArea (its first 9462
// bytes hold the fields, the fast path's table lies behind them).
// Calling contract: InitMethod11 once per member, then ExpandMethod11 until it
// returns 1. inputCount: bytes offered in, bytes taken out; bytes not taken
// must be offered again, first. outputCount: room in (more than 255, the
// longest match; the expansion loop offers 501 to 4096), bytes written out.
// lastInput: nonzero when no compressed bytes follow these. A table that
// cannot describe a tree, and a code that would need bits beyond the end of
// the data, end the member with result 1; the CRC then judges it.
#ifndef SFX_DECODERS_METHOD11_H
#define SFX_DECODERS_METHOD11_H

#include <stdint.h>

// C names: the decoder-contract check wraps these symbols at link time.
extern "C" {
void InitMethod11(uint8_t* workArea);
uint8_t ExpandMethod11(const uint8_t* input, uint16_t& inputCount, uint8_t* output,
                      uint16_t& outputCount, uint8_t* workArea, uint8_t lastInput);
}

#endif
