#include "tests/support/decoder_probe.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "decoders/work_area.h"

namespace sfxtest {

namespace {

struct Probe {
    sfx::Decoder decoder{};
    size_t maxCalls = 0;
    ProbedRun* run = nullptr;
    std::vector<uint8_t> room;
};
Probe State;

void ProbeInit(uint8_t* workArea) {
    std::memset(workArea, WorkAreaFill, WorkAreaBytes);
    State.decoder.init(workArea);
}

uint8_t ProbeExpand(const uint8_t* input, uint16_t& inputCount, uint8_t* output, uint16_t& outputCount,
                    uint8_t* workArea, uint8_t lastInput) {
    ProbedRun& run = *State.run;
    const uint16_t offered = inputCount;
    const uint16_t room = outputCount;
    State.room.assign(room + RoomGuard, RoomGuardByte);
    const uint8_t result = State.decoder.expand(input, inputCount, State.room.data(), outputCount, workArea, lastInput);
    ++run.calls;
    run.broken = BrokenRule(run.calls, result, offered, inputCount, State.room, room, outputCount);
    if (!run.broken.empty()) {
        inputCount = 0;
        outputCount = 0;
        return 1;
    }
    std::memcpy(output, State.room.data(), outputCount);
    run.taken += inputCount;
    if (result == 1) {
        run.done = true;
        return 1;
    }
    // Ended here without done: the decoder ran away.
    return run.calls >= State.maxCalls ? 1 : 0;
}

}  // namespace

ProbedRun ExpandThroughLoop(const sfx::Decoder& decoder, const std::vector<uint8_t>& data, uint16_t inputBuffer,
                            uint16_t outputBuffer, size_t maxCalls) {
    ProbedRun run;
    State.decoder = decoder;
    State.maxCalls = maxCalls;
    State.run = &run;
    sfx::LoopShape shape;
    shape.inputBuffer = inputBuffer;
    shape.outputBuffer = outputBuffer;
    const sfx::Expansion e = sfx::ExpandWithDecoder(
        {ProbeInit, ProbeExpand}, data.data(), static_cast<uint32_t>(data.size()),
        [&](const uint8_t* p, size_t n) {
            run.output.insert(run.output.end(), p, p + n);
            return true;
        },
        {}, std::numeric_limits<uint64_t>::max(), shape);
    run.problem = e.problem;
    // The decoder's own 1 is not enough: done is withdrawn when the loop does not call the
    // expansion complete.
    if (!e.complete || !run.broken.empty()) run.done = false;
    // run lives in this frame, so the static must not keep its address.
    State.run = nullptr;
    return run;
}

}  // namespace sfxtest
