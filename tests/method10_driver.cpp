/*
 * Feeds a packed member to InitMethod10 and ExpandMethod10 call by call and gathers what each call
 * writes, with blocks and rooms taken from callbacks or through the shared expansion loop. The
 * four-argument Expand does the work, and the shorter one lends it a fresh work area. The
 * decoder's state between calls lives in that work area; the driver tracks only how much input is
 * read and how much of the block is left. A broken contract is recorded as a test failure and ends
 * the run with finished still false.
 */
#include "tests/method10_driver.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "decoders/method10.h"
#include "decoders/work_area.h"
#include "tests/support/decoder_probe.h"

namespace m10test {

std::vector<uint8_t> NewWorkArea(uint8_t fill) { return std::vector<uint8_t>(WorkAreaBytes, fill); }

Expansion Expand(const Bytes& data, const std::function<size_t()>& nextBlock,
                 const std::function<size_t(size_t)>& nextRoom, std::vector<uint8_t>& workArea) {
    Expansion result;
    InitMethod10(workArea.data());
    size_t totalRead = 0, blockStart = 0, left = 0;
    bool lastInput = false;
    // Every call either consumes, writes or ends, apart from the one call
    // that finds its block empty; this bounds a runaway decoder.
    const size_t callLimit = 4 * (data.size() + 16) + 64 * 1024 * 1024;
    while (true) {
        if (left == 0) {
            // The last block is cut to what remains: 10 bytes in blocks of 4 go out as 4, 4 and 2,
            // and lastInput is set with the 2.
            size_t want = std::min(nextBlock(), data.size() - totalRead);
            blockStart = totalRead;
            left = want;
            totalRead += want;
            lastInput = want == 0 || totalRead == data.size();
        }
        const size_t room = nextRoom(result.output.size());
        // Guard bytes behind the room show a write past it even where no
        // sanitizer runs.
        constexpr size_t Guard = 32;
        constexpr uint8_t GuardByte = 0xCD;
        Bytes out(room + Guard, GuardByte);
        // Both counts go in as the offer and come back as the amount used. They hold 16 bits, so a
        // block or room above 65535 would be passed modulo 65536.
        uint16_t inputCount = static_cast<uint16_t>(left);
        uint16_t outputCount = static_cast<uint16_t>(room);
        // This comes to totalRead - left: with 8 bytes read and 1 left, the call starts at offset
        // 7.
        const uint8_t* input = data.data() + blockStart + (totalRead - blockStart - left);
        const uint8_t done = ExpandMethod10(input, inputCount, out.data(), outputCount,
                                            workArea.data(), lastInput ? 1 : 0);
        ++result.calls;
        // Checked before the output is appended, because a count beyond the room would copy guard
        // bytes or run past the buffer.
        if (inputCount > left || outputCount > room ||
            std::any_of(out.begin() + room, out.end(), [](uint8_t b) { return b != GuardByte; })) {
            ADD_FAILURE() << "call " << result.calls << " consumed " << inputCount << " of "
                          << left << ", wrote " << outputCount << " into " << room
                          << " (or touched the bytes behind the room)";
            return result;
        }
        result.output.insert(result.output.end(), out.begin(), out.begin() + outputCount);
        if (done == 1) {
            result.finished = true;
            return result;
        }
        if (done != 0) {
            ADD_FAILURE() << "result " << int(done);
            return result;
        }
        left -= inputCount;
        if (result.calls > callLimit) {
            ADD_FAILURE() << "no end after " << result.calls << " calls";
            return result;
        }
    }
}

Expansion Expand(const Bytes& data, const std::function<size_t()>& nextBlock,
                 const std::function<size_t(size_t)>& nextRoom) {
    auto workArea = NewWorkArea();
    return Expand(data, nextBlock, nextRoom, workArea);
}

Bytes ExpandLikeLoop(const Bytes& data, size_t inputBuffer, size_t outputBuffer) {
    const sfxtest::ProbedRun run =
        sfxtest::ExpandThroughLoop({InitMethod10, ExpandMethod10}, data, static_cast<uint16_t>(inputBuffer),
                                   static_cast<uint16_t>(outputBuffer));
    EXPECT_EQ(run.broken, "");
    EXPECT_TRUE(run.done) << run.problem;
    return run.output;
}

}  // namespace m10test
