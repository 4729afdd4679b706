// Method-11 decoder: resumable; all state lives in the caller's WorkArea.
// Calling contract: InitMethod11 once per member, then ExpandMethod11 until it
// returns 1. inputCount: bytes offered in, bytes consumed out. outputCount:
// room in (more than 500, at most 4096 from the expansion loop), bytes
// written out. lastInput: nonzero when no compressed bytes follow these.
#ifndef SFX_DECODERS_METHOD11_H
#define SFX_DECODERS_METHOD11_H

#include <stdint.h>

void InitMethod11(uint8_t* workArea);
uint8_t ExpandMethod11(const uint8_t* input, uint16_t& inputCount, uint8_t* output,
                      uint16_t& outputCount, uint8_t* workArea, uint8_t lastInput);

#endif
