/*
 * Stands in for both decoders: the two entry points pass their arguments to one Expand, which
 * doubles bytes, stalls or finishes at once as Behaviour says. The state is global, so a test
 * calls Reset first and then changes what it needs.
 */
#include "tests/driver_fake_decoders.h"

#include "decoders/method10.h"
#include "decoders/method11.h"
#include "decoders/work_area.h"

namespace fake {

std::vector<Call> Calls;
uint16_t ConsumeLimit = 0xFFFF;
Mode Behaviour = Mode::Double;
int Inits10;
int Inits11;

void Reset() {
    Calls.clear();
    ConsumeLimit = 0xFFFF;
    Behaviour = Mode::Double;
    Inits10 = Inits11 = 0;
}

static uint8_t Expand(const uint8_t* input, uint16_t& inputCount, uint8_t* output, uint16_t& outputCount,
                      uint8_t lastInput) {
    // Both counts carry the offer in and the amounts used out, so the offer is logged before they
    // change.
    Calls.push_back({inputCount, outputCount, lastInput});
    if (Behaviour == Mode::DoneAtOnce) {
        inputCount = 0;
        outputCount = 0;
        return 1;
    }
    if (Behaviour == Mode::NeverDone) {
        inputCount = 0;
        outputCount = 0;
        return 0;
    }
    uint16_t take = inputCount;
    if (take > ConsumeLimit) take = ConsumeLimit;
    // Each byte taken needs two of room: 1024 offered with 1024 of room gives 512.
    if (take > outputCount / 2) take = static_cast<uint16_t>(outputCount / 2);
    for (uint16_t i = 0; i < take; ++i) output[2 * i] = output[2 * i + 1] = input[i];
    // Must be worked out before inputCount is overwritten with take, or it would come out true
    // every time and end the member with input left.
    const bool all = take == inputCount;
    inputCount = take;
    outputCount = static_cast<uint16_t>(2 * take);
    return lastInput && all ? 1 : 0;
}

}  // namespace fake

void InitMethod10(uint8_t*) { ++fake::Inits10; }
void InitMethod11(uint8_t*) { ++fake::Inits11; }
uint8_t ExpandMethod10(const uint8_t* input, uint16_t& inputCount, uint8_t* output, uint16_t& outputCount,
                       uint8_t*, uint8_t lastInput) {
    return fake::Expand(input, inputCount, output, outputCount, lastInput);
}
uint8_t ExpandMethod11(const uint8_t* input, uint16_t& inputCount, uint8_t* output, uint16_t& outputCount,
                       uint8_t*, uint8_t lastInput) {
    return fake::Expand(input, inputCount, output, outputCount, lastInput);
}
uint16_t WorkAreaSize() { return WorkAreaBytes; }
