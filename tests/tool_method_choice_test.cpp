#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/layout.h"
#include "tools/method_choice.h"

namespace {

const std::vector<int> Both = {Method10, Method11};

// Compressed sample sizes by method; every call is kept.
struct FakeCompressor {
    size_t size10 = 0, size11 = 0;
    std::vector<std::vector<uint8_t>> seen;
    sfx::SampleCompressor Fn() {
        return [this](int method, const uint8_t* d, size_t n) {
            seen.emplace_back(d, d + n);
            return method == Method10 ? size10 : size11;
        };
    }
};

// Text without runs, with the given share of its bytes (in percent) turned
// into runs of four.
std::vector<uint8_t> Text(size_t size, unsigned runPercent) {
    std::vector<uint8_t> d(size);
    for (size_t i = 0; i < size; ++i) d[i] = static_cast<uint8_t>('a' + i % 7);
    const size_t inRuns = size * runPercent / 100 / 4 * 4;
    for (size_t i = 0; i < inRuns; ++i) d[i] = static_cast<uint8_t>('A' + (i / 4) % 2);
    return d;
}

TEST(MethodChoice, SmallAndMiddleMembersAreJudgedWithoutCompressing) {
    struct Case {
        const char* what;
        size_t size;
        unsigned runPercent;
        std::vector<int> available, want;
    };
    const Case cases[] = {
        {"below 1 KiB: both", 1023, 0, Both, Both},
        {"1 KiB of text: method 11", 1024, 0, Both, {Method11}},
        {"runs over 40%: method 10 as well", 100000, 41, Both, Both},
        {"runs just below 40%: method 11", 100000, 39, Both, {Method11}},
        {"one method built: it alone", 100000, 0, {Method10}, {Method10}},
        {"-m auto without compressors", 5000, 0, {}, {}},
    };
    for (const auto& c : cases) {
        FakeCompressor f;
        const auto data = Text(c.size, c.runPercent);
        EXPECT_EQ(sfx::MethodsWorthTrying(data.data(), data.size(), c.available, f.Fn()), c.want) << c.what;
        EXPECT_TRUE(f.seen.empty()) << c.what;
    }
}

TEST(MethodChoice, LargeMembersAreJudgedByASampleOfEachEighth) {
    const size_t size = 1 << 20;
    // Each byte names the sixteenth of the member it stands in.
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i / (size / 16));
    struct Case {
        size_t size10, size11;
        std::vector<int> want;
    };
    const Case cases[] = {
        {30000, 30000, Both},
        {31800, 30000, Both},                // method 10 within 6%
        {31801, 30000, {Method11}},
        {30000, 33000, Both},                // method 11 within 10%
        {30000, 33001, {Method10}},
        {65536, 65536, {}},                  // nothing gained on the sample: stored
        {70000, 65535, {Method11}},
    };
    for (const auto& c : cases) {
        FakeCompressor f;
        f.size10 = c.size10;
        f.size11 = c.size11;
        EXPECT_EQ(sfx::MethodsWorthTrying(data.data(), size, Both, f.Fn()), c.want) << c.size10 << " " << c.size11;
        ASSERT_EQ(f.seen.size(), 2u);
        EXPECT_EQ(f.seen[0], f.seen[1]);
        // 8 KiB around the middle of each eighth: 4 KiB of sixteenth 2k,
        // then 4 KiB of sixteenth 2k + 1.
        std::vector<uint8_t> want;
        for (uint8_t sixteenth = 0; sixteenth < 16; ++sixteenth) want.insert(want.end(), 4096, sixteenth);
        EXPECT_EQ(f.seen[0], want);
    }
}

}  // namespace
