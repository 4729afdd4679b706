// The compressor and the decoder together: round trips over data of every
// kind, the same output for every split of the input and every room, and the
// two dictionaries equal after members far larger than the dictionary.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "decoders/method10.h"
#include "encoders/method10_encoder.h"
#include "encoders/method10_model.h"
#include "tests/method10_driver.h"
#include "tests/support/method10_samples.h"

namespace {

using m10test::Bytes;
using namespace method10;

Bytes Compress(const Bytes& data) { return sfx::CompressMethod10(data.data(), data.size()); }

// A pair is the marker and a count that includes the byte already put out before it, so four equal
// bytes become one byte, marker, 4. Count 0 stands for the marker itself, which is why a run of
// markers is escaped one by one and not paired. With 3 as the last argument, runs of three stay
// bytes. A count stops at 255: of 300 bytes 45 remain, and the second pair says 46 because it
// counts the byte before it again; of 257 only two remain, which are cheaper as plain bytes.
TEST(Method10Compressor, RunLengthLayer) {
    const uint8_t M = 0x90;
    struct Case {
        const char* what;
        Bytes input;
        Bytes expected;
    } cases[] = {
        {"short runs stay bytes", {'a', 'a', 'a'}, {'a', 'a', 'a'}},
        {"a run of four", {'a', 'a', 'a', 'a'}, {'a', M, 4}},
        {"the marker byte", {M}, {M, 0}},
        {"a run of markers", {M, M, M, M}, {M, 0, M, 0, M, 0, M, 0}},
        {"a byte after a marker", {M, 'b', 'b', 'b', 'b', 'b'}, {M, 0, 'b', M, 5}},
        {"255 in one pair", Bytes(255, 'z'), {'z', M, 255}},
        {"300: a second pair adds 45", Bytes(300, 'z'), {'z', M, 255, M, 46}},
        {"257: the last copies stay bytes", Bytes(257, 'z'), {'z', M, 255, 'z', 'z'}},
        {"nothing", {}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sfx::RunLengthEncode10(c.input.data(), c.input.size(), 3), c.expected) << c.what;
}

TEST(Method10Compressor, EmptyDataIsTheEndCodeAlone) { EXPECT_EQ(Compress({}), Bytes({0x01})); }

// Each sample is packed once and expanded with three pairs of buffer sizes. The run of 70000 is
// longer than even the largest output buffer, so it has to be carried over from one call to the
// next, and the run of markers takes the escape path for every byte.
TEST(Method10RoundTrip, EveryKindOfData) {
    struct Buffers {
        size_t input, output;
    } buffers[] = {{65024, 65024}, {1024, 1024}, {1536, 4608}};
    std::vector<m10test::Sample> samples = m10test::AllSamples(100000);
    samples.push_back({"one byte", {'q'}});
    samples.push_back({"one marker", {0x90}});
    samples.push_back({"a long run", Bytes(70000, 'r')});
    samples.push_back({"a long run of markers", Bytes(20000, 0x90)});
    for (const auto& s : samples) {
        const Bytes packed = Compress(s.data);
        for (const auto& b : buffers)
            EXPECT_EQ(m10test::ExpandLikeLoop(packed, b.input, b.output), s.data)
                << s.name << ", buffers " << b.input << "/" << b.output;
    }
}

TEST(Method10RoundTrip, SameOutputForEverySplitAndRoom) {
    std::mt19937 rng(7);
    struct Split {
        const char* what;
        std::function<size_t()> block;
    } splits[] = {
        {"one byte per call", [] { return size_t{1}; }},
        {"random blocks", [&] { return size_t{1 + rng() % 37}; }},
        {"all at once", [] { return size_t{1} << 20; }},
    };
    struct Room {
        const char* what;
        std::function<size_t(size_t)> room;
    } rooms[] = {
        {"room 1", [](size_t) { return size_t{1}; }},
        {"room 501", [](size_t) { return size_t{501}; }},
        {"room 4096", [](size_t) { return size_t{4096}; }},
        {"random room", [&](size_t) { return size_t{1 + rng() % 700}; }},
    };
    for (const auto& s : m10test::AllSamples(12000)) {
        const Bytes packed = Compress(s.data);
        for (const auto& split : splits)
            for (const auto& room : rooms) {
                const auto e = m10test::Expand(packed, split.block, room.room);
                EXPECT_TRUE(e.done);
                EXPECT_EQ(e.output, s.data) << s.name << ", " << split.what << ", " << room.what;
            }
    }
}

// A member that begins right after another in the same WorkArea starts afresh.
TEST(Method10RoundTrip, MembersOneAfterAnotherInOneWorkArea) {
    // Expand calls InitMethod10 for each member but does not refill the area, so whatever that
    // call leaves alone still holds the previous member's bytes.
    auto wa = m10test::NewWorkArea();
    const auto samples = m10test::AllSamples(30000);
    // The first sample meets the fill pattern in pass 0; in pass 1 it follows the last sample, so
    // by then every sample has started on another's leftovers.
    for (int pass = 0; pass < 2; ++pass)
        for (const auto& s : samples) {
            const auto e = m10test::Expand(
                Compress(s.data), [] { return size_t{4000}; }, [](size_t) { return size_t{4096}; }, wa);
            EXPECT_EQ(e.output, s.data) << s.name;
        }
}

// The member's data are parsed twice and the smaller stream is kept: the
// text parse wins on text, the default on binaries, and the stream kept is
// that one, byte for byte (also when the parses run on two threads), and
// decodes.
TEST(Method10Compressor, KeepsTheSmallerOfItsTwoParses) {
    struct Case {
        const char* what;
        Bytes data;
        bool textParseWins;
    } cases[] = {{"text", m10test::TextSample(300000, 21), true},
                 {"binary", m10test::BinarySample(300000, 22), false}};
    for (const auto& c : cases) {
        sfx::Method10Model first, second;
        const Bytes plain = sfx::CompressMethod10(c.data.data(), c.data.size(), sfx::Method10Options{}, first);
        const Bytes text = sfx::CompressMethod10(c.data.data(), c.data.size(), sfx::Method10TextOptions, second);
        EXPECT_EQ(text.size() < plain.size(), c.textParseWins) << c.what << ": " << text.size() << " " << plain.size();
        const Bytes kept = Compress(c.data);
        EXPECT_EQ(kept, text.size() < plain.size() ? text : plain) << c.what;
        // The two parses on two threads keep the same stream.
        EXPECT_EQ(sfx::CompressMethod10(c.data.data(), c.data.size(), 2), kept) << c.what;
        auto wa = m10test::NewWorkArea();
        const auto e = m10test::Expand(
            kept, [] { return size_t{65024}; }, [](size_t) { return size_t{4096}; }, wa);
        EXPECT_EQ(e.output, c.data) << c.what;
    }
}

// Over 1 MB: the dictionary fills early and thousands of replacement scans
// follow. After the end code the decoder's tables must be the compressor's.
TEST(Method10RoundTrip, DictionariesStayEqualOverLongMembers) {
    struct Case {
        const char* what;
        Bytes data;
    } cases[] = {{"text", m10test::TextSample(1200000, 11)},
                 {"binary", m10test::BinarySample(1100000, 12)}};
    for (const auto& c : cases) {
        sfx::Method10Model model;
        const Bytes packed = sfx::CompressMethod10(c.data.data(), c.data.size(), sfx::Method10Options{}, model);
        // Held here and not left to the three-argument Expand, because the decoder's tables are
        // read from it after the member ends.
        auto wa = m10test::NewWorkArea();
        const auto e = m10test::Expand(
            packed, [] { return size_t{65024}; }, [](size_t) { return size_t{4096}; }, wa);
        // Stops the test on a mismatch, as comparing the tables says little once the output has
        // gone wrong.
        ASSERT_EQ(e.output, c.data) << c.what;
        // Shows that the dictionary really filled up; without that, the comparison below would not
        // cover replaced entries.
        ASSERT_EQ(model.HighestEntry(), LastEntry) << c.what;
        EXPECT_EQ(wa[CodeWidthAt], model.Width()) << c.what;
        EXPECT_EQ(wa[FlagModeAt], model.FlagMode() ? 1 : 0) << c.what;
        // The work area keeps 16-bit values low byte first: 0x34 followed by 0x12 reads as 0x1234.
        EXPECT_EQ(wa[ScanPositionAt] | wa[ScanPositionAt + 1] << 8, model.ScanPosition()) << c.what;
        // Counts entries, not fields, so one that differs in prefix, suffix and usage adds 1, and
        // a divergence gives a single failure with its extent instead of thousands of messages.
        int differing = 0;
        for (int n = 1; n <= LastEntry; ++n) {
            // Prefixes take two bytes each, so entry 3 is at offsets 6 and 7 of its table. The
            // cast keeps the sign: 0xFF 0xFF reads as -1 and not as 65535.
            const int16_t prefix = static_cast<int16_t>(wa[PrefixTableAt + 2 * n] | wa[PrefixTableAt + 2 * n + 1] << 8);
            differing += prefix != model.Prefix(n) || wa[SuffixTableAt + n] != model.Suffix(n) ||
                         wa[UsageCountAt + n] != model.Usage(n);
        }
        EXPECT_EQ(differing, 0) << c.what;
    }
}

}  // namespace
