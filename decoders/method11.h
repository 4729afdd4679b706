// Method-11 decoder: LZ77 over an 8192-byte window with a per-member code
// tree. Resumable; all state lives in the caller's WorkArea (its first 9463
// bytes hold the fields, the fast path's tables lie behind them). Called as
// decoders/decoder_contract.h says; beyond it, the decoder takes any room
// above 255 bytes (the longest match). A table that cannot describe a tree,
// and a code that would need bits beyond the end of the data, end the member
// with result 1; the CRC then judges it.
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
