// The method-11 compressor against the decoder: round trips over many kinds
// of data at both levels, the form of the table it sends, and the decoder's
// output staying the same however its input is split and whatever room it
// gets.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <thread>
#include <utility>

#include "encoders/method11_best.h"
#include "encoders/method11_encoder.h"
#include "tests/support/method11_support.h"

using m11test::Bytes;
using m11test::ProbedRun;

namespace {

Bytes Compress(const Bytes& data) { return sfx::CompressMethod11(data.data(), data.size()); }
Bytes CompressBest(const Bytes& data) {
    return sfx::CompressMethod11(data.data(), data.size(), sfx::Method11Level::Best);
}

// Data that uses every byte value and matches of every length from 3 to
// 255: more symbols than one table can hold.
Bytes EveryLength() {
    std::mt19937 rng(5);
    Bytes block(300);
    for (uint8_t& b : block) b = uint8_t(rng());
    Bytes out;
    for (int v = 0; v < 256; ++v) out.push_back(uint8_t(v));
    out.insert(out.end(), block.begin(), block.end());
    for (unsigned length = 3; length <= 255; ++length) {
        out.push_back(uint8_t(rng()));
        out.push_back(uint8_t(rng()));
        out.insert(out.end(), block.begin(), block.begin() + length);
    }
    return out;
}

Bytes LongRuns() {
    Bytes out(100000, 'a');
    std::mt19937 rng(9);
    for (int run = 0; run < 300; ++run) out.insert(out.end(), 1 + rng() % 600, uint8_t(rng() % 4));
    return out;
}

Bytes LeadingSpaces() {
    Bytes out(500, ' ');
    const Bytes text = m11test::SampleText(3000, 4);
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

Bytes AllValues(size_t times) {
    Bytes out;
    for (size_t t = 0; t < times; ++t)
        for (int v = 0; v < 256; ++v) out.push_back(uint8_t(v));
    return out;
}

struct Sample {
    const char* name;
    Bytes data;
};

const std::vector<Sample>& Samples() {
    static const std::vector<Sample> samples = {
        {"empty", {}},
        {"one byte", {'x'}},
        {"two bytes", {0, 0}},
        {"all 256 values once", AllValues(1)},
        {"all 256 values repeated", AllValues(40)},
        {"text above 70000 bytes", m11test::SampleText(75000, 1)},
        {"binary above 70000 bytes", m11test::SampleBinary(80000, 2)},
        {"random", m11test::SampleRandom(20000, 3)},
        {"long runs", LongRuns()},
        {"leading spaces", LeadingSpaces()},
        {"every match length", EveryLength()},
    };
    return samples;
}

struct Table {
    uint16_t count = 0;
    unsigned width = 0;
    uint32_t largest = 0;
};

Table ReadTable(const Bytes& packed) {
    Table t;
    t.count = uint16_t(packed.at(0) | (packed.at(1) << 8));
    t.width = packed.at(2);
    size_t bit = 24;
    for (unsigned k = 0; k < t.count; ++k) {
        uint32_t v = 0;
        for (unsigned i = 0; i < t.width; ++i, ++bit) v |= uint32_t((packed.at(bit / 8) >> (bit % 8)) & 1) << i;
        t.largest = std::max(t.largest, v);
    }
    return t;
}

TEST(Method11RoundTrip, EverySampleExpandsToItself) {
    for (const Sample& s : Samples()) {
        const Bytes packed = Compress(s.data);
        const ProbedRun e = m11test::ExpandLikeLoop(packed);
        EXPECT_TRUE(e.done) << s.name;
        EXPECT_EQ(e.output, s.data) << s.name;
        EXPECT_EQ(e.taken, packed.size()) << s.name << ": the end symbol lies in the last byte";
    }
}

TEST(Method11RoundTrip, MemberOfManyParseSections) {
    // The parse works through a member 64 KiB at a time; matches reach back
    // across the seams.
    Bytes data = m11test::SampleText(900000, 41);
    const Bytes binary = m11test::SampleBinary(700000, 42);
    data.insert(data.end(), binary.begin(), binary.end());
    data.insert(data.end(), data.begin() + 1040000, data.begin() + 1100000);
    const Bytes packed = Compress(data);
    const ProbedRun e = m11test::ExpandLikeLoop(packed);
    EXPECT_TRUE(e.done);
    EXPECT_TRUE(e.output == data);
}

TEST(Method11RoundTrip, MembersEndingAtTheSeamsOfTheParse) {
    // The first 8 KiB are parsed on their own (after a trial parse of them),
    // then 64 KiB at a time: members that end just before, at and behind
    // those seams.
    for (const size_t seam : {size_t(8192), size_t(8192 + 65536)})
        for (const size_t size : {seam - 1, seam, seam + 1}) {
            Bytes text = m11test::SampleText(size, 31);
            text.resize(size);
            for (const Bytes& data : {text, Bytes(size, 'r')}) {
                const Bytes packed = Compress(data);
                const ProbedRun e = m11test::ExpandLikeLoop(packed);
                EXPECT_TRUE(e.done) << size;
                EXPECT_TRUE(e.output == data) << size;
                EXPECT_EQ(e.taken, packed.size()) << size;
            }
        }
}

TEST(Method11RoundTrip, SameBytesWhateverCameBeforeAndOnAnyThread) {
    // Each thread keeps its search tables from member to member: nothing of
    // an earlier member, larger or smaller, may show in a later one's bytes.
    const Bytes text = m11test::SampleText(150000, 7);
    const Bytes first = Compress(text);
    Compress(m11test::SampleBinary(200000, 8));
    Compress(Bytes(70000, 'z'));
    Compress(m11test::SampleText(300, 9));
    EXPECT_EQ(Compress(text), first);
    Bytes other;
    std::thread([&] { other = Compress(text); }).join();
    EXPECT_EQ(other, first);
}

// The first `size` bytes of a sequence in which every three bytes stand
// once at most (the Lyndon words of length 1 and 3 over 256 letters, in
// order, one behind the other).
Bytes DeBruijn3(size_t size) {
    Bytes out;
    unsigned a[4] = {0, 0, 0, 0};
    std::function<void(unsigned, unsigned)> walk = [&](unsigned t, unsigned p) {
        if (out.size() >= size) return;
        if (t > 3) {
            if (3 % p == 0)
                for (unsigned j = 1; j <= p; ++j) out.push_back(uint8_t(a[j]));
            return;
        }
        a[t] = a[t - p];
        walk(t + 1, p);
        for (unsigned v = a[t - p] + 1; v < 256 && out.size() < size; ++v) {
            a[t] = v;
            walk(t + 1, t);
        }
    };
    walk(1, 1);
    out.resize(size);
    return out;
}

// A member above 1 MiB is parsed in parts of 1 MiB on as many threads as
// it is given; the bytes must not depend on how many.
TEST(Method11Parts, SameBytesOnEveryThreadCountAndExpandsToItself) {
    Bytes data = m11test::SampleText(1300000, 61);
    const Bytes binary = m11test::SampleBinary(1500000, 62);
    data.insert(data.end(), binary.begin(), binary.end());
    // A stretch that repeats across the seam of the second and third parts.
    data.insert(data.end(), data.begin() + (2 << 20) - 3000, data.begin() + (2 << 20) + 2000);
    data.resize((3 << 20) + 1);   // the last part a single byte
    const Bytes one = sfx::CompressMethod11(data.data(), data.size(), sfx::Method11Level::Default, 1);
    for (const unsigned threads : {2u, 7u})
        EXPECT_EQ(sfx::CompressMethod11(data.data(), data.size(), sfx::Method11Level::Default, threads), one)
            << threads;
    const ProbedRun e = m11test::ExpandLikeLoop(one);
    EXPECT_TRUE(e.done);
    EXPECT_TRUE(e.output == data);
    EXPECT_EQ(e.taken, one.size());
}

TEST(Method11Parts, SmallPartsOnAnyThreadCount) {
    // Parts shorter than the window (a match reaches over several of them),
    // a part of one byte, data with more symbols than a table holds
    // (parsed again without the rarest lengths) on both sides of the
    // verdict's half, and parts of nothing but literals.
    Bytes mixed = m11test::SampleText(30000, 71);
    const Bytes binary = m11test::SampleBinary(20000, 72);
    mixed.insert(mixed.end(), binary.begin(), binary.end());
    const Bytes lengths = EveryLength();
    // Whole sections of literals, longer runs than one token holds: no
    // three bytes come twice in the start of a de Bruijn sequence.
    const Bytes literals = DeBruijn3(140000);
    struct Case {
        const char* name;
        const Bytes* data;
        size_t part;
    };
    const Case cases[] = {
        {"mixed in parts of 1000", &mixed, 1000},
        {"mixed in parts of 4096", &mixed, 4096},
        {"mixed, last part one byte", &mixed, mixed.size() - 1},
        {"mixed in parts of 70000", &mixed, 70000},   // one part: as a whole member
        {"every length in parts of 3000", &lengths, 3000},
        {"every length in two parts", &lengths, lengths.size() / 2 + 1},
        {"literals only in parts of 100000", &literals, 100000},
    };
    for (const Case& c : cases) {
        const Bytes& data = *c.data;
        const Bytes one = sfx::CompressMethod11Parts(data.data(), data.size(), 1, c.part);
        EXPECT_EQ(sfx::CompressMethod11Parts(data.data(), data.size(), 3, c.part), one) << c.name;
        EXPECT_EQ(sfx::CompressMethod11Parts(data.data(), data.size(), 16, c.part), one) << c.name;
        const ProbedRun e = m11test::ExpandLikeLoop(one);
        EXPECT_TRUE(e.done) << c.name;
        EXPECT_TRUE(e.output == data) << c.name;
        EXPECT_EQ(e.taken, one.size()) << c.name;
    }
    EXPECT_EQ(sfx::CompressMethod11Parts(mixed.data(), mixed.size(), 4, 70000), Compress(mixed));
}

TEST(Method11Parts, APartFindsItsMatchesInThePartBefore) {
    // The second part repeats the first: it is all matches into the part
    // before, so the member takes about what it takes in one piece, little
    // more than the random part alone.
    const Bytes random = m11test::SampleRandom(6000, 81);
    Bytes data = random;
    data.insert(data.end(), random.begin(), random.end());
    const Bytes packed = sfx::CompressMethod11Parts(data.data(), data.size(), 2, random.size());
    EXPECT_LE(packed.size(), Compress(data).size() + 20);
    EXPECT_LT(packed.size(), Compress(random).size() + random.size() / 20);
    const ProbedRun e = m11test::ExpandLikeLoop(packed);
    EXPECT_TRUE(e.output == data);
}

TEST(Method11RoundTrip, TableIsSmallAndItsWidthTight) {
    for (const Sample& s : Samples()) {
        const Table t = ReadTable(Compress(s.data));
        EXPECT_GE(t.count, 2u) << s.name;
        EXPECT_LE(t.count, 629u) << s.name;
        EXPECT_EQ(t.count % 2, 0u) << s.name;
        EXPECT_GE(t.width, 1u) << s.name;
        EXPECT_EQ(t.largest >> t.width, 0u) << s.name;
        EXPECT_NE(t.largest >> (t.width - 1), 0u) << s.name << ": a narrower width would do";
    }
}

TEST(Method11RoundTrip, CompressesWhatRepeatsAndBarelyGrowsWhatDoesNot) {
    struct Case {
        const char* name;
        Bytes data;
        double ratio;   // compressed / original, at most, besides the table
    };
    const Case cases[] = {
        {"text", m11test::SampleText(75000, 1), 0.40},
        {"binary", m11test::SampleBinary(80000, 2), 0.45},
        {"long runs", LongRuns(), 0.02},
        {"random", m11test::SampleRandom(20000, 3), 1.005},
    };
    for (const Case& c : cases) {
        const Bytes packed = Compress(c.data);
        // A table of 629 entries of 11 bits takes 865 bytes.
        const size_t table = 3 + (629 * 11 + 7) / 8;
        EXPECT_LE(double(packed.size()), c.ratio * double(c.data.size()) + double(table)) << c.name;
    }
}

// ---- The same output for every split of the input and every room.

struct Member {
    const char* name;
    Bytes data;
    Bytes packed;
};

const std::vector<Member>& Members() {
    static const std::vector<Member> members = [] {
        std::vector<Member> m;
        auto add = [&](const char* name, Bytes data) {
            Bytes packed = Compress(data);
            m.push_back({name, std::move(data), std::move(packed)});
        };
        add("text", m11test::SampleText(12000, 21));
        add("binary", m11test::SampleBinary(9000, 22));
        add("random", m11test::SampleRandom(5000, 23));
        add("every match length", EveryLength());
        Bytes mixed = LongRuns();
        const Bytes text = m11test::SampleText(20000, 24);
        mixed.insert(mixed.begin() + 50000, text.begin(), text.end());
        add("runs and text above 65535 bytes", mixed);
        return m;
    }();
    return members;
}

TEST(Method11Splits, ExpansionLoopBufferSizes) {
    for (const Member& m : Members()) {
        for (uint16_t inputSize : {uint16_t(1024), uint16_t(65024)})
            for (uint16_t outputSize : {uint16_t(1024), uint16_t(65024)}) {
                const ProbedRun e = m11test::ExpandLikeLoop(m.packed, inputSize, outputSize);
                EXPECT_TRUE(e.done) << m.name << " " << inputSize << "/" << outputSize;
                EXPECT_EQ(e.output, m.data) << m.name << " " << inputSize << "/" << outputSize;
            }
    }
}

TEST(Method11Splits, OneBytePerCallAndRandomChunks) {
    for (const Member& m : Members()) {
        const ProbedRun bytewise = m11test::ExpandWith(m.packed, [](size_t) { return 1; },
                                                       [](size_t) { return uint16_t(4096); });
        EXPECT_TRUE(bytewise.done) << m.name;
        EXPECT_EQ(bytewise.output, m.data) << m.name;
        for (uint32_t seed = 1; seed <= 3; ++seed) {
            std::mt19937 pieces(seed), rooms(seed + 100);
            const ProbedRun e = m11test::ExpandWith(
                m.packed,
                [&](size_t) {
                    const unsigned kind = pieces() % 4;
                    return kind == 0 ? 1 : kind == 1 ? 1 + pieces() % 8 : kind == 2 ? 1 + pieces() % 700 : 65024;
                },
                [&](size_t) { return uint16_t(501 + rooms() % (4096 - 500)); });
            EXPECT_TRUE(e.done) << m.name << " seed " << seed;
            EXPECT_EQ(e.output, m.data) << m.name << " seed " << seed;
        }
    }
}

TEST(Method11Splits, EveryRoomFrom501To4096) {
    const Member& m = Members().front();
    for (unsigned room = 501; room <= 4096; ++room) {
        const ProbedRun e = m11test::ExpandWith(m.packed, [](size_t) { return 65024; },
                                                [room](size_t) { return uint16_t(room); });
        ASSERT_TRUE(e.done) << room;
        ASSERT_EQ(e.output, m.data) << room;
    }
}

// ---- The best level: the same shapes, its own seams.

TEST(Method11Best, EverySampleExpandsToItselfNoLargerThanTheDefault) {
    for (const Sample& s : Samples()) {
        const Bytes packed = CompressBest(s.data);
        const ProbedRun e = m11test::ExpandLikeLoop(packed);
        EXPECT_TRUE(e.done) << s.name;
        EXPECT_EQ(e.output, s.data) << s.name;
        EXPECT_EQ(e.taken, packed.size()) << s.name << ": the end symbol lies in the last byte";
        EXPECT_LE(packed.size(), Compress(s.data).size()) << s.name;
        const Table t = ReadTable(packed);
        EXPECT_LE(t.count, 629u) << s.name;
        EXPECT_EQ(t.largest >> t.width, 0u) << s.name;
        EXPECT_NE(t.largest >> (t.width - 1), 0u) << s.name << ": a narrower width would do";
    }
}

TEST(Method11Best, OneLongMatchDoesNotWidenTheTable) {
    // A short text and one match of 200 bytes: length 200 is symbol 454,
    // which with the text's leaves needs entries of 10 bits; shorter matches
    // at the same distance keep them at 9, which pays.
    const Bytes text = m11test::SampleText(2000, 77);
    Bytes data = text;
    data.insert(data.end(), text.begin() + 10, text.begin() + 210);
    const Bytes packed = CompressBest(data);
    EXPECT_EQ(ReadTable(packed).width, 9u);
    EXPECT_LT(packed.size(), Compress(data).size());
    const ProbedRun e = m11test::ExpandLikeLoop(packed);
    EXPECT_TRUE(e.done);
    EXPECT_EQ(e.output, data);
}

TEST(Method11Best, MembersEndingAtTheSeamsOfTheParse) {
    // Matches are found and parsed a chunk at a time (1 MiB; 4 KiB here, so
    // that the seams fall inside the window); a member above a bound finds
    // them again on every pass instead of keeping them, which must give the
    // very same bytes.
    sfx::Method11BestOptions keep, again;
    keep.chunkLength = again.chunkLength = 4096;
    again.keepAllUpTo = 0;
    const Bytes binary = m11test::SampleBinary(3 * 4096 + 1, 51);
    for (const size_t size : {size_t(4095), size_t(4096), size_t(4097), size_t(3 * 4096 + 1)}) {
        Bytes text = m11test::SampleText(size, 52);
        text.resize(size);
        const Bytes runs(size, 'r');
        const Bytes bin(binary.begin(), binary.begin() + std::ptrdiff_t(size));
        for (const Bytes* data : {&std::as_const(text), &runs, &bin}) {
            const Bytes packed = sfx::CompressMethod11Best(data->data(), data->size(), keep);
            const ProbedRun e = m11test::ExpandLikeLoop(packed);
            EXPECT_TRUE(e.done) << size;
            EXPECT_TRUE(e.output == *data) << size;
            EXPECT_EQ(e.taken, packed.size()) << size;
            EXPECT_EQ(sfx::CompressMethod11Best(data->data(), data->size(), again), packed) << size;
        }
    }
}

TEST(Method11Best, SameBytesWhateverCameBeforeAndOnAnyThread) {
    const Bytes text = m11test::SampleText(150000, 7);
    const Bytes first = CompressBest(text);
    CompressBest(m11test::SampleBinary(200000, 8));
    CompressBest(m11test::SampleText(300, 9));
    EXPECT_EQ(CompressBest(text), first);
    Bytes other;
    std::thread([&] { other = CompressBest(text); }).join();
    EXPECT_EQ(other, first);
}

TEST(Method11Best, EverySplitOfInputAndRoom) {
    for (const Member& m : Members()) {
        const Bytes packed = CompressBest(m.data);
        for (uint16_t inputSize : {uint16_t(1024), uint16_t(65024)})
            for (uint16_t outputSize : {uint16_t(1024), uint16_t(65024)}) {
                const ProbedRun e = m11test::ExpandLikeLoop(packed, inputSize, outputSize);
                EXPECT_TRUE(e.done) << m.name << " " << inputSize << "/" << outputSize;
                EXPECT_EQ(e.output, m.data) << m.name << " " << inputSize << "/" << outputSize;
            }
        std::mt19937 pieces(m.data.size()), rooms(m.data.size() + 1);
        const ProbedRun e = m11test::ExpandWith(
            packed, [&](size_t) { return pieces() % 2 ? 1 : 1 + pieces() % 700; },
            [&](size_t) { return uint16_t(501 + rooms() % (4096 - 500)); });
        EXPECT_TRUE(e.done) << m.name;
        EXPECT_EQ(e.output, m.data) << m.name;
    }
}

}  // namespace
