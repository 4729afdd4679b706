// The split driver that the decoder tests and the fuzz targets share judges
// a decoder by the contract: stand-in decoders that each break one rule of
// it are caught and named, and one that keeps it gives the same bytes
// however the input and room are cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "tests/support/split_driver.h"

namespace {

// A copying decoder: the input as it comes, the end with the last byte.
// Its faults are chosen by Fault.
enum class Fault { None, WritesBehindRoom, TakesMoreThanOffered, ResultTwo, Stalls };
Fault Chosen = Fault::None;

void InitCopy(uint8_t* workArea) { workArea[0] = 0; }

uint8_t ExpandCopy(const uint8_t* input, uint16_t& inputCount, uint8_t* output, uint16_t& outputCount,
                   uint8_t* workArea, uint8_t lastInput) {
    if (Chosen == Fault::Stalls && workArea[0]++ > 3) {
        inputCount = 0;
        outputCount = 0;
        return 0;
    }
    const uint16_t n = std::min(inputCount, outputCount);
    std::memcpy(output, input, n);
    if (Chosen == Fault::WritesBehindRoom) output[outputCount] = 0;
    const bool end = lastInput && n == inputCount;
    inputCount = Chosen == Fault::TakesMoreThanOffered ? static_cast<uint16_t>(n + 1) : n;
    outputCount = n;
    if (Chosen == Fault::ResultTwo) return 2;
    return end ? 1 : 0;
}

std::vector<uint8_t> Stream(size_t n) {
    std::vector<uint8_t> v(n);
    std::iota(v.begin(), v.end(), uint8_t{7});
    return v;
}

TEST(SplitDriver, EachBrokenRuleOfTheContractIsNamed) {
    const struct {
        Fault fault;
        const char* named;
    } cases[] = {
        {Fault::WritesBehindRoom, "wrote behind its room"},
        {Fault::TakesMoreThanOffered, "consumed 11 of 10"},
        {Fault::ResultTwo, "result 2"},
        {Fault::Stalls, "stalled, 4 in a row"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        Chosen = c.fault;
        const sfxtest::ProbedRun run = sfxtest::ExpandInSplits(
            InitCopy, ExpandCopy, Stream(1000), [](size_t) { return 10; }, [](size_t, size_t) { return 50; });
        EXPECT_NE(run.broken.find(c.named), std::string::npos) << run.broken;
        EXPECT_FALSE(run.done);
    }
    Chosen = Fault::None;
}

TEST(SplitDriver, AKeptContractGivesTheSameBytesForEveryCut) {
    Chosen = Fault::None;
    const std::vector<uint8_t> data = Stream(5000);
    const struct {
        const char* what;
        size_t block, room;
    } cuts[] = {{"whole", 65535, 65535}, {"byte by byte", 1, 1}, {"blocks wider than the room", 700, 3},
                {"room wider than the blocks", 3, 700}};
    for (const auto& c : cuts) {
        SCOPED_TRACE(c.what);
        const sfxtest::ProbedRun run = sfxtest::ExpandInSplits(
            InitCopy, ExpandCopy, data, [&](size_t) { return c.block; }, [&](size_t, size_t) { return c.room; });
        EXPECT_EQ(run.broken, "");
        EXPECT_TRUE(run.done);
        EXPECT_EQ(run.output, data);
        EXPECT_EQ(run.taken, data.size());
    }
    // The cap ends a run that would go on: the output reaches it, no more.
    const sfxtest::ProbedRun capped = sfxtest::ExpandInSplits(
        InitCopy, ExpandCopy, data, [](size_t) { return 100; }, [](size_t, size_t) { return 100; }, 1000000, nullptr,
        1000);
    EXPECT_FALSE(capped.done);
    EXPECT_EQ(capped.output.size(), 1000u);
}

}  // namespace
