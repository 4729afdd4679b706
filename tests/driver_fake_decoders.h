// A fake decoder for methods 10 and 11, linked into the expansion-loop test
// instead of the real ones: it writes every consumed byte twice, takes at
// most ConsumeLimit bytes per call, and records what each call was offered.
#ifndef SFX_TESTS_DRIVER_FAKE_DECODERS_H
#define SFX_TESTS_DRIVER_FAKE_DECODERS_H

#include <stdint.h>

#include <vector>

namespace fake {

struct Call {
    uint16_t inputOffered;
    uint16_t roomOffered;
    uint8_t lastInput;
};

enum class Mode { Double, NeverDone, DoneAtOnce };

extern std::vector<Call> Calls;
extern uint16_t ConsumeLimit;
extern Mode Behaviour;
extern int Inits10;
extern int Inits11;

void Reset();

}  // namespace fake

#endif
