/*
 * Feeds a resumable decoder its compressed data in blocks and rooms the caller chooses, and judges
 * each call before using its result. ExpandInSplits tracks the read position and the end of the
 * current block, and passes the counts the decoder hands back to BrokenRule. Only a call that
 * breaks no rule adds to output and taken; the first one that does ends the run.
 */
#include "tests/support/split_driver.h"

#include <algorithm>

#include "decoders/work_area.h"

namespace sfxtest {

std::string BrokenRule(size_t call, uint8_t result, size_t offered, size_t taken, const std::vector<uint8_t>& room,
                       size_t roomSize, size_t written) {
    if (result > 1) return "result " + std::to_string(result);
    if (taken > offered || written > roomSize)
        return "call " + std::to_string(call) + " consumed " + std::to_string(taken) + " of " +
               std::to_string(offered) + ", wrote " + std::to_string(written) + " into " + std::to_string(roomSize);
    // The counts have passed by now, so this finds writes the decoder did not report: with a room
    // of 10, bytes 10 to 41 must still hold RoomGuardByte.
    if (std::any_of(room.begin() + static_cast<std::ptrdiff_t>(roomSize), room.end(),
                    [](uint8_t b) { return b != RoomGuardByte; }))
        return "call " + std::to_string(call) + " wrote behind its room";
    return "";
}

ProbedRun ExpandInSplits(InitDecoderFn init, ExpandDecoderFn expand, const std::vector<uint8_t>& data,
                         const std::function<size_t(size_t)>& nextBlock,
                         const std::function<size_t(size_t, size_t)>& nextRoom, size_t maxCalls, uint8_t* workArea,
                         size_t outputCap) {
    ProbedRun run;
    std::vector<uint8_t> own;
    if (!workArea) {
        own.assign(WorkAreaBytes, WorkAreaFill);
        workArea = own.data();
    }
    init(workArea);
    size_t pos = 0, blockEnd = 0, blocks = 0;
    unsigned stalls = 0;
    while (run.calls < maxCalls && run.output.size() < outputCap) {
        // With 100 bytes of data and blocks of 64, blockEnd goes to 64, then to 100. The cap keeps
        // a block within the 16-bit count.
        if (pos == blockEnd) blockEnd = std::min(data.size(), pos + std::min<size_t>(nextBlock(blocks++), 65535));
        const size_t offered = blockEnd - pos;
        const size_t room = std::clamp<size_t>(nextRoom(run.calls, run.output.size()), 1, 65535);
        const uint8_t lastInput = blockEnd == data.size() ? 1 : 0;
        const std::vector<uint8_t> in(data.begin() + static_cast<std::ptrdiff_t>(pos),
                                      data.begin() + static_cast<std::ptrdiff_t>(blockEnd));
        std::vector<uint8_t> out(room + RoomGuard, RoomGuardByte);
        uint16_t inputCount = static_cast<uint16_t>(offered);
        uint16_t outputCount = static_cast<uint16_t>(room);
        const uint8_t result = expand(in.data(), inputCount, out.data(), outputCount, workArea, lastInput);
        ++run.calls;
        // Must come before the copy into run.output: a written count beyond the room could put
        // out.begin() + outputCount past the vector's end.
        run.broken = BrokenRule(run.calls, result, offered, inputCount, out, room, outputCount);
        // Given input (or told there is no more) and room, and neither used:
        // the same call would do the same for ever.
        const bool stalled = result == 0 && inputCount == 0 && outputCount == 0 && (offered > 0 || lastInput);
        stalls = stalled ? stalls + 1 : 0;
        if (run.broken.empty() && stalls >= StalledCallLimit)
            run.broken = "call " + std::to_string(run.calls) + " stalled, " + std::to_string(stalls) + " in a row";
        if (!run.broken.empty()) return run;
        run.output.insert(run.output.end(), out.begin(), out.begin() + outputCount);
        pos += inputCount;
        run.taken += inputCount;
        if (result == 1) {
            run.done = true;
            return run;
        }
    }
    // Reached with done still false; the last call may have carried output past outputCap by up to
    // its room less one byte.
    return run;
}

}  // namespace sfxtest
