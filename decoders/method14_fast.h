// The method-14 fast loop: whole symbols decoded straight from the caller's
// input while at least SymbolInputMax bytes of it are at hand, so that no
// bit needs a test for the end of input. The careful path (method14.cpp)
// calls it for the bulk of a call and for single symbols over its held
// bytes, and takes over where it stops: near the end of the input, at the
// limit of the room, at the end mark or at damage.
#ifndef SFX_DECODERS_METHOD14_FAST_H
#define SFX_DECODERS_METHOD14_FAST_H

#include <stdint.h>

#include "decoders/method14_model.h"

namespace method14 {

// Decodes symbols into the dictionary while in <= inLimit, the position is
// below limit (at most dictionarySize) and the phase is PhaseRun. A match is
// copied up to limit and the rest left in pendingLength. The phase becomes
// PhaseDone at the end mark and PhaseBroken at a distance beyond the bytes
// produced so far or beyond the dictionary.
void DecodeSymbols(State& s, const uint8_t*& in, const uint8_t* inLimit, uint32_t limit);

// Copies the pending match from distance rep[0], up to limit.
void CopyPending(State& s, uint32_t limit);

}  // namespace method14

#endif
