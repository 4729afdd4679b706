// Stands between the stub's expansion loop and the two decoders (linked in
// with --wrap): checks every call against the calling contract and runs the
// decoder on exact-size heap copies of the offered input, the offered room
// and the work area, so that the address sanitizer sees a decoder step
// outside them even though the stub's own blocks lie side by side in one
// arena. The contract, from the loop's side:
//   - the work area is WorkArea; the input lies in InputBuffer and the room
//     in OutputBuffer (methods 10 and 11 only);
//   - the room is more than 500 and at most 4096 bytes;
//   - input not consumed by one call is offered again, first, by the next
//     (same address, same count less what was consumed), unless the loop
//     read a new block after all of it was consumed;
//   - the counts reported back never exceed what was offered.
// A broken rule aborts with a message.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "decoders/decoder_contract.h"
#include "decoders/work_area.h"
#include "driver/driver_state.h"

#define WRAP(name) __wrap_##name
#define REAL(name) __real_##name

extern "C" {
void REAL(InitMethod10)(uint8_t*);
void REAL(InitMethod11)(uint8_t*);
uint8_t REAL(ExpandMethod10)(const uint8_t*, uint16_t&, uint8_t*, uint16_t&, uint8_t*, uint8_t);
uint8_t REAL(ExpandMethod11)(const uint8_t*, uint16_t&, uint8_t*, uint16_t&, uint8_t*, uint8_t);
}

namespace {

using Expand = uint8_t (*)(const uint8_t*, uint16_t&, uint8_t*, uint16_t&, uint8_t*, uint8_t);

struct Pending {
    bool active = false;
    const uint8_t* input = nullptr;  // where the unconsumed rest begins
    uint16_t left = 0;               // how many bytes of it
};
Pending Last;

[[noreturn]] void Broken(const char* rule) {
    std::fprintf(stderr, "decoder calling contract broken: %s\n", rule);
    std::abort();
}

void Check(bool ok, const char* rule) {
    if (!ok) Broken(rule);
}

uint8_t Call(Expand real, const uint8_t* input, uint16_t& inputCount, uint8_t* output, uint16_t& outputCount,
             uint8_t* workArea, uint8_t lastInput) {
    Check(workArea == Driver.WorkArea, "the work area is not WorkArea");
    Check(input >= Driver.InputBuffer && input + inputCount <= Driver.InputBuffer + Driver.InputBufferSize,
          "the input lies outside InputBuffer");
    Check(output >= Driver.OutputBuffer && output + outputCount <= Driver.OutputBuffer + Driver.OutputBufferSize,
          "the room lies outside OutputBuffer");
    Check(outputCount > FlushThreshold && outputCount <= RoomCap, "the room is not above 500 and at most 4096");
    if (Last.active && Last.left > 0)
        Check(input == Last.input && inputCount == Last.left, "unconsumed input was not offered again first");
    if (Last.active && Last.left == 0)
        Check(input == Driver.InputBuffer, "a new block does not start at InputBuffer");

    const uint16_t offered = inputCount;
    const uint16_t room = outputCount;
    uint8_t* in = new uint8_t[offered ? offered : 1];
    std::memcpy(in, input, offered);
    uint8_t* out = new uint8_t[room];
    const uint16_t areaSize = WorkAreaSize();
    uint8_t* area = new uint8_t[areaSize];
    std::memcpy(area, workArea, areaSize);

    const uint8_t result = real(in, inputCount, out, outputCount, area, lastInput);

    Check(result == 0 || result == 1, "the result is neither 0 nor 1");
    Check(inputCount <= offered, "more input consumed than offered");
    Check(outputCount <= room, "more bytes written than room offered");
    std::memcpy(output, out, outputCount);
    std::memcpy(workArea, area, areaSize);
    delete[] area;
    delete[] out;
    delete[] in;

    Last.active = result == 0;
    Last.input = input + inputCount;
    Last.left = static_cast<uint16_t>(offered - inputCount);
    return result;
}

}  // namespace

extern "C" {

void WRAP(InitMethod10)(uint8_t* workArea) {
    Last = Pending{};
    REAL(InitMethod10)(workArea);
}

void WRAP(InitMethod11)(uint8_t* workArea) {
    Last = Pending{};
    REAL(InitMethod11)(workArea);
}

uint8_t WRAP(ExpandMethod10)(const uint8_t* input, uint16_t& inputCount, uint8_t* output,
                             uint16_t& outputCount, uint8_t* workArea, uint8_t lastInput) {
    return Call(REAL(ExpandMethod10), input, inputCount, output, outputCount, workArea, lastInput);
}

uint8_t WRAP(ExpandMethod11)(const uint8_t* input, uint16_t& inputCount, uint8_t* output,
                             uint16_t& outputCount, uint8_t* workArea, uint8_t lastInput) {
    return Call(REAL(ExpandMethod11), input, inputCount, output, outputCount, workArea, lastInput);
}

}
