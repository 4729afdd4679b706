/*
 * Runs whole members through the method-10 decoder and turns a broken calling rule or a missing
 * end into a test failure. The callback form feeds blocks and rooms chosen by the test; the buffer
 * form goes through the expansion loop.
 */
#include "tests/method10_driver.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "decoders/method10.h"
#include "decoders/work_area.h"
#include "tests/support/decoder_probe.h"

namespace m10test {

std::vector<uint8_t> NewWorkArea(uint8_t fill) { return std::vector<uint8_t>(WorkAreaBytes, fill); }

sfxtest::ProbedRun Expand(const Bytes& data, const std::function<size_t()>& nextBlock,
                          const std::function<size_t(size_t)>& nextRoom, std::vector<uint8_t>& workArea) {
    // Every call either consumes, writes or ends, apart from the one call
    // that finds its block empty; this bounds a runaway decoder.
    const size_t callLimit = 4 * (data.size() + 16) + 64 * 1024 * 1024;
    sfxtest::ProbedRun run = sfxtest::ExpandInSplits(
        InitMethod10, ExpandMethod10, data, [&](size_t) { return nextBlock(); },
        [&](size_t, size_t written) { return nextRoom(written); }, callLimit, workArea.data());
    // A broken rule takes precedence, so a run that also has no end is reported once. The failure
    // is not fatal: the caller still gets the run.
    if (!run.broken.empty()) ADD_FAILURE() << run.broken;
    else if (!run.done) ADD_FAILURE() << "no end after " << run.calls << " calls";
    return run;
}

sfxtest::ProbedRun Expand(const Bytes& data, const std::function<size_t()>& nextBlock,
                          const std::function<size_t(size_t)>& nextRoom) {
    auto workArea = NewWorkArea();
    return Expand(data, nextBlock, nextRoom, workArea);
}

Bytes ExpandLikeLoop(const Bytes& data, size_t inputBuffer, size_t outputBuffer) {
    // Both sizes must fit 16 bits: 65536 would become 0 here.
    const sfxtest::ProbedRun run =
        sfxtest::ExpandThroughLoop({InitMethod10, ExpandMethod10}, data, static_cast<uint16_t>(inputBuffer),
                                   static_cast<uint16_t>(outputBuffer));
    // EXPECT, since gtest's ASSERT macros cannot return from a function with a result.
    EXPECT_EQ(run.broken, "");
    EXPECT_TRUE(run.done) << run.problem;
    return run.output;
}

}  // namespace m10test
