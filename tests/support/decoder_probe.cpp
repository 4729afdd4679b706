#include "tests/support/decoder_probe.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "decoders/work_area.h"

namespace sfxtest {

namespace {

constexpr size_t Guard = 32;
constexpr uint8_t GuardByte = 0xCD;
constexpr uint8_t WorkAreaFill = 0xA5;

// The rule a call broke, or empty: a result other than 0 and 1, more taken
// or written than offered, a write into the guard bytes behind the room.
std::string BrokenRule(size_t call, uint8_t result, size_t offered, size_t taken, const std::vector<uint8_t>& room,
                       size_t roomSize, size_t written) {
    if (result > 1) return "result " + std::to_string(result);
    if (taken > offered || written > roomSize)
        return "call " + std::to_string(call) + " consumed " + std::to_string(taken) + " of " +
               std::to_string(offered) + ", wrote " + std::to_string(written) + " into " + std::to_string(roomSize);
    if (std::any_of(room.begin() + static_cast<std::ptrdiff_t>(roomSize), room.end(),
                    [](uint8_t b) { return b != GuardByte; }))
        return "call " + std::to_string(call) + " wrote behind its room";
    return "";
}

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
    State.room.assign(room + Guard, GuardByte);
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
    if (!e.complete || !run.broken.empty()) run.done = false;
    State.run = nullptr;
    return run;
}

ProbedRun ExpandInSplits(const sfx::Decoder& decoder, const std::vector<uint8_t>& data,
                         const std::function<size_t(size_t)>& nextBlock,
                         const std::function<size_t(size_t, size_t)>& nextRoom, size_t maxCalls,
                         std::vector<uint8_t>* workArea) {
    ProbedRun run;
    std::vector<uint8_t> own;
    if (!workArea) {
        own.assign(WorkAreaBytes, WorkAreaFill);
        workArea = &own;
    }
    decoder.init(workArea->data());
    size_t pos = 0, blockEnd = 0, blocks = 0;
    while (run.calls < maxCalls) {
        if (pos == blockEnd) blockEnd = std::min(data.size(), pos + std::min<size_t>(nextBlock(blocks++), 65535));
        const size_t offered = blockEnd - pos;
        const size_t room = std::min<size_t>(nextRoom(run.calls, run.output.size()), 65535);
        const uint8_t lastInput = blockEnd == data.size() ? 1 : 0;
        const std::vector<uint8_t> in(data.begin() + static_cast<std::ptrdiff_t>(pos),
                                      data.begin() + static_cast<std::ptrdiff_t>(blockEnd));
        std::vector<uint8_t> out(room + Guard, GuardByte);
        uint16_t inputCount = static_cast<uint16_t>(offered);
        uint16_t outputCount = static_cast<uint16_t>(room);
        const uint8_t result =
            decoder.expand(in.data(), inputCount, out.data(), outputCount, workArea->data(), lastInput);
        ++run.calls;
        run.broken = BrokenRule(run.calls, result, offered, inputCount, out, room, outputCount);
        if (!run.broken.empty()) return run;
        run.output.insert(run.output.end(), out.begin(), out.begin() + outputCount);
        pos += inputCount;
        run.taken += inputCount;
        if (result == 1) {
            run.done = true;
            return run;
        }
    }
    return run;
}

}  // namespace sfxtest
