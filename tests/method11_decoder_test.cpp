// The method-11 decoder on hand-made streams: the table phase and its
// failures, the symbol phase at the edges of room and input, distances, the
// low-bit count, and the end of a cut-off member.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "decoders/method11.h"
#include "decoders/method11_layout.h"
#include "decoders/work_area.h"
#include "tests/support/method11_support.h"

using m11test::Bytes;
using m11test::ProbedRun;
using m11test::StreamBuilder;

namespace {

// Eight symbols of 3 bits: three literals, the end, and matches of 3, 6,
// 60 and 255 bytes.
StreamBuilder SmallTree(unsigned width = 0) {
    return StreamBuilder({{'a', 3}, {'b', 3}, {'c', 3}, {256, 3}, {257, 3}, {260, 3}, {314, 3}, {509, 3}},
                         width);
}

// The most symbols a table holds: all 256 literals at 9 bits, the end and
// 58 match lengths (3 to 50 and ten longer ones) sharing the other half of
// the code space, 5 of them at 6 bits and 54 at 7.
const std::vector<unsigned>& TreeLengths() {
    static const std::vector<unsigned> lengths = [] {
        std::vector<unsigned> l;
        for (unsigned k = 3; k <= 50; ++k) l.push_back(k);
        for (unsigned k : {60u, 64u, 100u, 128u, 129u, 200u, 210u, 253u, 254u, 255u}) l.push_back(k);
        return l;
    }();
    return lengths;
}

StreamBuilder FullTree() {
    std::vector<std::pair<uint16_t, uint8_t>> lengths;
    for (uint16_t s = 0; s < 256; ++s) lengths.push_back({s, 9});
    lengths.push_back({256, 6});
    for (size_t k = 0; k < TreeLengths().size(); ++k)
        lengths.push_back({uint16_t(TreeLengths()[k] + 254), uint8_t(k < 4 ? 6 : 7)});
    return StreamBuilder(lengths);
}

ProbedRun Whole(const Bytes& data) { return m11test::ExpandLikeLoop(data); }

ProbedRun BytePerCall(const Bytes& data) {
    return m11test::ExpandWith(data, [](size_t) { return 1; }, [](size_t) { return uint16_t(4096); });
}

struct Area {
    Area() : bytes(WorkAreaSize(), 0xA5) { InitMethod11(bytes.data()); }
    uint8_t State() const { return bytes[method11::ResumeStateAt]; }
    uint16_t Position() const { return Load16(bytes.data() + method11::PositionCountAt); }
    uint8_t* data() { return bytes.data(); }
    std::vector<uint8_t> bytes;
};

struct Call {
    uint8_t result;
    uint16_t taken;
    uint16_t written;
};

Call Expand(Area& area, const Bytes& input, size_t from, size_t count, Bytes& out, uint16_t room,
            uint8_t lastInput) {
    std::vector<uint8_t> buffer(room, 0xCC);
    uint16_t inputCount = uint16_t(count);
    uint16_t outputCount = room;
    const uint8_t r = ExpandMethod11(input.data() + from, inputCount, buffer.data(), outputCount,
                                     area.data(), lastInput);
    out.insert(out.end(), buffer.begin(), buffer.begin() + outputCount);
    return {r, inputCount, outputCount};
}

TEST(Method11Tables, HighPartLookupFollowsTheCode) {
    unsigned perLength[9] = {};
    for (unsigned h = 0; h < 64; ++h) ++perLength[method11::HighPartLength[h]];
    EXPECT_EQ(perLength[3], 1u);
    EXPECT_EQ(perLength[4], 3u);
    EXPECT_EQ(perLength[5], 8u);
    EXPECT_EQ(perLength[6], 12u);
    EXPECT_EQ(perLength[7], 24u);
    EXPECT_EQ(perLength[8], 16u);
    // Every 8-bit look-ahead begins with exactly one code, and the lookup
    // names it.
    for (unsigned x = 0; x < 256; ++x) {
        unsigned matches = 0, which = 0;
        for (unsigned h = 0; h < 64; ++h)
            if ((x & ((1u << method11::HighPartLength[h]) - 1)) == method11::HighPartCode[h]) ++matches, which = h;
        EXPECT_EQ(matches, 1u) << x;
        EXPECT_EQ(method11::HighPartLookup.part[x], which) << x;
    }
}

TEST(Method11Init, SetsTheStartFields) {
    Area area;
    EXPECT_EQ(area.State(), 0);
    EXPECT_EQ(area.Position(), 60);
    EXPECT_EQ(area.bytes[method11::BitCountAt], 0);
    EXPECT_EQ(Load16(area.data() + method11::EntryCountAt), 0);
    EXPECT_EQ(Load16(area.data() + method11::PendingCountAt), 0);
    EXPECT_EQ(area.bytes[0], 0xA5) << "the window is filled only once the table is read";
}

// ---- Table phase.

TEST(Method11Table, WidthsAndTablesThatDecode) {
    struct Case {
        const char* what;
        unsigned width;
        unsigned spare;
    };
    const Case cases[] = {
        {"fewest bits", 0, 0},
        {"entries straddling three bytes (11 bits)", 11, 0},
        {"13 bits", 13, 0},
        {"16 bits", 16, 0},
        {"629 entries with spare ones in front", 0, 629 - 14},
    };
    for (const Case& c : cases) {
        StreamBuilder b = StreamBuilder({{'a', 3}, {'b', 3}, {'c', 3}, {256, 3}, {257, 3}, {260, 3},
                                         {314, 3}, {509, 3}},
                                        c.width, c.spare);
        b.Literals({'a', 'b', 'c'}).Match(6, 3).Match(60, 1).Literal('a').End();
        const Bytes data = b.Build();
        for (const ProbedRun& e : {Whole(data), BytePerCall(data)}) {
            EXPECT_TRUE(e.done) << c.what;
            EXPECT_EQ(e.output, b.Expected()) << c.what;
        }
    }
}

TEST(Method11Table, TablesThatCannotDescribeATreeEndTheData) {
    struct Case {
        const char* what;
        uint16_t count;
        unsigned width;
        std::vector<uint32_t> entries;
        size_t taken;   // bytes the one call takes (0: don't check)
    };
    // Leaves are count + symbol.
    const Case cases[] = {
        {"630 entries", 630, 11, {}, 2},
        {"no entries", 0, 8, {}, 2},
        {"one entry", 1, 9, {1 + 'a'}, 2},
        {"width 0", 2, 0, {}, 3},
        {"width 17", 2, 17, {2 + 'a', 2 + 'b'}, 3},
        {"pair whose second entry lies outside", 4, 9, {4 + 'a', 4 + 'b', 3, 3}, 0},
        {"symbol above 509", 2, 10, {2 + 510, 2 + 'a'}, 0},
    };
    for (const Case& c : cases) {
        StreamBuilder b(c.count, c.width, c.entries);
        b.Bits(0, 16).Bits(0xFFFF, 16);   // whatever follows is not used
        const Bytes data = b.Build();
        Area area;
        Bytes out;
        const Call call = Expand(area, data, 0, data.size(), out, 4096, 0);
        EXPECT_EQ(call.result, 1) << c.what;
        EXPECT_EQ(call.written, 0) << c.what;
        if (c.taken) {
            EXPECT_EQ(call.taken, c.taken) << c.what;
        }
    }
}

TEST(Method11Table, CutOffInTheTableEndsTheDataWithLastInput) {
    StreamBuilder b = SmallTree(13);
    b.Literal('a').End();
    const Bytes data = b.Build();
    const size_t tableBytes = (3 * 8 + b.TableBits()) / 8;
    for (size_t cut = 0; cut <= tableBytes; ++cut) {
        Area area;
        Bytes out;
        const Call call = Expand(area, data, 0, cut, out, 4096, 1);
        EXPECT_EQ(call.result, 1) << cut;
        EXPECT_EQ(call.taken, cut) << cut;
        EXPECT_EQ(call.written, 0) << cut;
    }
}

TEST(Method11Table, InputEndingWhereTheTableEndsWaitsInState4) {
    // 14 entries of 12 bits: the table ends on a byte boundary.
    StreamBuilder b = SmallTree(12);
    ASSERT_EQ(b.TableBits() % 8, 0u);
    b.Literals({'c', 'a', 'b'}).End();
    const Bytes data = b.Build();
    const size_t tableEnd = 3 + b.TableBits() / 8;
    Area area;
    Bytes out;
    Call call = Expand(area, data, 0, tableEnd, out, 4096, 0);
    EXPECT_EQ(call.result, 0);
    EXPECT_EQ(call.taken, tableEnd);
    EXPECT_EQ(call.written, 0);
    EXPECT_EQ(area.State(), 4);
    for (size_t i = 0; i < method11::HistoryWindowBytes; ++i) ASSERT_EQ(area.bytes[i], 0x20) << i;
    call = Expand(area, data, tableEnd, data.size() - tableEnd, out, 4096, 1);
    EXPECT_EQ(call.result, 1);
    EXPECT_EQ(out, b.Expected());
}

TEST(Method11Table, EmptyInputWithLastInputOnTheFirstCall) {
    Area area;
    Bytes out;
    const Bytes none{0};
    const Call call = Expand(area, none, 0, 0, out, 4096, 1);
    EXPECT_EQ(call.result, 1);
    EXPECT_EQ(call.taken, 0);
    EXPECT_EQ(call.written, 0);
}

// ---- Symbol phase.

TEST(Method11Symbols, DeepUnbalancedTree) {
    // A chain: symbol k has a code of k + 1 bits, 32 levels down, the
    // deepest pair holding the end and a match.
    std::vector<std::pair<uint16_t, uint8_t>> lengths;
    for (uint16_t k = 0; k < 30; ++k) lengths.push_back({uint16_t('A' + k), uint8_t(k + 1)});
    // 30 codes of 1 to 30 bits leave 2^-30: one code of 31 and two of 32.
    lengths.push_back({257, 31});
    lengths.push_back({256, 32});
    lengths.push_back({292, 32});
    StreamBuilder b(lengths);
    std::mt19937 rng(7);
    for (int i = 0; i < 300; ++i) {
        const unsigned pick = rng() % 32;
        if (pick < 30) {
            b.Literal(uint8_t('A' + pick));
        } else if (pick == 30) {
            b.Match(3, 1 + rng() % 50);
        } else {
            b.Match(38, 1 + rng() % 50);
        }
    }
    b.End();
    const Bytes data = b.Build();
    for (const ProbedRun& e : {Whole(data), BytePerCall(data)}) {
        EXPECT_TRUE(e.done);
        EXPECT_EQ(e.output, b.Expected());
    }
}

TEST(Method11Symbols, DistancesBeforeTheStartAndOverlaps) {
    struct Case {
        const char* what;
        std::function<void(StreamBuilder&)> symbols;
    };
    const Case cases[] = {
        {"match before the start copies spaces", [](StreamBuilder& b) { b.Match(60, 64); }},
        {"match half before the start", [](StreamBuilder& b) { b.Literals({'a', 'b', 'c'}).Match(6, 6); }},
        {"distance 1, length 60", [](StreamBuilder& b) { b.Literal('c').Match(60, 1); }},
        {"overlapping distance 2", [](StreamBuilder& b) { b.Literals({'a', 'b'}).Match(255, 2); }},
        {"overlapping distance 3", [](StreamBuilder& b) { b.Literals({'a', 'b', 'c'}).Match(60, 3); }},
        {"longest distance, all spaces then text",
         [](StreamBuilder& b) {
             for (int i = 0; i < 40; ++i) b.Match(255, 1 + unsigned(i % 3));
             b.Literals({'a', 'b'}).Match(255, 8192).Match(255, 8192);
         }},
    };
    for (const Case& c : cases) {
        StreamBuilder b = FullTree();
        c.symbols(b);
        b.End();
        const Bytes data = b.Build();
        for (const ProbedRun& e : {Whole(data), BytePerCall(data)}) {
            EXPECT_TRUE(e.done) << c.what;
            EXPECT_EQ(e.output, b.Expected()) << c.what;
        }
    }
}

TEST(Method11Symbols, LowBitCountAtItsEdges) {
    // A match at the largest distance the count allows, after `written`
    // bytes: one bit fewer and the distance could not be sent, one more and
    // the bytes would differ.
    const size_t edges[] = {0, 3, 4, 67, 68, 195, 196, 451, 452, 963, 964, 1987, 1988, 4035, 4036, 8200};
    for (size_t written : edges) {
        StreamBuilder b = FullTree();
        std::mt19937 rng{unsigned(written)};
        for (size_t i = 0; i < written; ++i) b.Literal(uint8_t('0' + rng() % 64));
        const unsigned n = m11test::LowBits(written);
        b.Match(10, 64u << n).Match(3, 64u << m11test::LowBits(written + 10)).End();
        const Bytes data = b.Build();
        const ProbedRun e = Whole(data);
        EXPECT_TRUE(e.done) << written;
        EXPECT_EQ(e.output, b.Expected()) << written;
    }
}

TEST(Method11Symbols, PositionCountSticksAt0xFFFF) {
    StreamBuilder b = FullTree();
    b.Literals({'x', 'y', 'z'});
    while (b.Written() < 70000) b.Match(255, 3);
    b.Literal('q').Match(40, 8192).End();
    const Bytes data = b.Build();
    Area area;
    Bytes out;
    size_t pos = 0;
    uint8_t r = 0;
    uint16_t last = area.Position();
    while (r == 0) {
        const Call call = Expand(area, data, pos, data.size() - pos, out, 4096, 1);
        r = call.result;
        pos += call.taken;
        EXPECT_GE(area.Position(), last);
        last = area.Position();
    }
    EXPECT_EQ(area.Position(), 0xFFFF);
    EXPECT_EQ(out, b.Expected());
}

TEST(Method11Symbols, RoomEndingAfterALiteralStopsInState5) {
    StreamBuilder b = FullTree();
    for (int i = 0; i < 600; ++i) b.Literal(uint8_t(i * 7));
    b.End();
    const Bytes data = b.Build();
    Area area;
    Bytes out;
    Call call = Expand(area, data, 0, data.size(), out, 501, 1);
    EXPECT_EQ(call.result, 0);
    EXPECT_EQ(call.written, 501);
    EXPECT_EQ(area.State(), 5);
    call = Expand(area, data, call.taken, data.size() - call.taken, out, 501, 1);
    EXPECT_EQ(call.result, 1);
    EXPECT_EQ(out, b.Expected());
}

// Look-aheads that hold two whole literal codes are decoded in one probe:
// with short codes (and with codes of every length from 1 to 10 bits, so
// that the second code may or may not fit in the bits looked at) the output
// and the room's last byte come out as they do one symbol at a time.
TEST(Method11Symbols, ShortLiteralCodesInPairsUpToTheLastByteOfRoom) {
    std::vector<std::pair<uint16_t, uint8_t>> skewed;
    for (uint16_t i = 0; i < 10; ++i) skewed.push_back({uint16_t('a' + i), uint8_t(i + 1)});
    skewed.push_back({256, 11});
    skewed.push_back({257, 11});
    struct Case {
        const char* name;
        StreamBuilder builder;
        const char* alphabet;
    };
    const Case cases[] = {{"three-bit literals", SmallTree(), "abc"},
                          {"one to ten bits", StreamBuilder(skewed), "abcdefghij"}};
    for (const Case& c : cases) {
        std::mt19937 rng(5);
        StreamBuilder b = c.builder;
        const size_t letters = std::strlen(c.alphabet);
        while (b.Written() < 9000) {
            // Mostly the short codes, now and then a long one.
            const size_t k = rng() % 4 == 0 ? rng() % letters : rng() % std::min<size_t>(letters, 3);
            b.Literal(uint8_t(c.alphabet[k]));
            if (rng() % 50 == 0) b.Match(3, 1 + rng() % 60);
        }
        b.End();
        const Bytes data = b.Build();
        for (uint16_t room : {uint16_t(501), uint16_t(502), uint16_t(4096)}) {
            for (size_t piece : {size_t(1), size_t(65535)}) {
                const ProbedRun e = m11test::ExpandWith(data, [piece](size_t) { return piece; },
                                                        [room](size_t) { return room; });
                EXPECT_TRUE(e.done) << c.name;
                EXPECT_EQ(e.output, b.Expected()) << c.name << " room " << room << " piece " << piece;
            }
        }
        // A call whose room ends inside a pair of literals fills it to the
        // last byte and stops in state 5.
        for (uint16_t room : {uint16_t(501), uint16_t(502)}) {
            Area area;
            Bytes out;
            const Call call = Expand(area, data, 0, data.size(), out, room, 1);
            EXPECT_EQ(call.result, 0) << c.name;
            EXPECT_EQ(call.written, room) << c.name;
            EXPECT_EQ(area.State(), 5) << c.name;
            EXPECT_TRUE(std::equal(out.begin(), out.end(), b.Expected().begin())) << c.name;
        }
    }
}

TEST(Method11Symbols, MatchWithExactlyItsLengthOfRoomWaits) {
    for (unsigned length : {3u, 60u, 255u}) {
        for (unsigned extra : {0u, 1u}) {
            const uint16_t room = 600;
            StreamBuilder b = FullTree();
            for (unsigned i = 0; i < room - length - extra; ++i) b.Literal(uint8_t('a' + i % 26));
            b.Match(length, 26).Literal('!').End();
            const Bytes data = b.Build();
            Area area;
            Bytes out;
            Call call = Expand(area, data, 0, data.size(), out, room, 1);
            EXPECT_EQ(call.result, 0);
            if (extra == 0) {
                // The room left equals the length: the match waits, that
                // room stays empty.
                EXPECT_EQ(call.written, room - length) << length;
                EXPECT_EQ(area.State(), 6) << length;
            } else {
                // One byte more: the match fits, and the literal behind it
                // takes the last byte.
                EXPECT_EQ(call.written, room) << length;
                EXPECT_EQ(area.State(), 5) << length;
            }
            size_t pos = call.taken;
            while (call.result == 0) {
                call = Expand(area, data, pos, data.size() - pos, out, 501, 1);
                pos += call.taken;
            }
            EXPECT_EQ(out, b.Expected()) << length;
        }
    }
}

TEST(Method11Symbols, MatchesReachingIntoTheWindowAcrossCalls) {
    // Every call gets 501 bytes of room, so matches begin in the window and
    // run on into the call's output, or lie in the window altogether.
    StreamBuilder b = FullTree();
    std::mt19937 rng(11);
    for (int i = 0; i < 2000; ++i) b.Literal(uint8_t(rng()));
    while (b.Written() < 30000) {
        const unsigned length = TreeLengths()[rng() % TreeLengths().size()];
        const unsigned limit = 64u << m11test::LowBits(b.Written());
        b.Match(length, 1 + rng() % std::min<unsigned>(limit, unsigned(b.Written())));
        if (rng() % 3 == 0) b.Literal(uint8_t(rng()));
    }
    b.End();
    const Bytes data = b.Build();
    for (uint16_t room : {uint16_t(501), uint16_t(777), uint16_t(4096)}) {
        const ProbedRun e = m11test::ExpandWith(data, [](size_t) { return 65535; },
                                                [room](size_t) { return room; });
        EXPECT_TRUE(e.done);
        EXPECT_EQ(e.output, b.Expected()) << room;
    }
}

TEST(Method11Symbols, EndSymbolInTheMiddleOfTheInput) {
    StreamBuilder b = SmallTree();
    b.Literals({'a', 'b', 'c'}).Match(60, 2).End().Bits(0x5A5A5A5A, 32);   // junk behind the end
    Bytes data = b.Build();
    Area area;
    Bytes out;
    const Call call = Expand(area, data, 0, data.size(), out, 4096, 0);
    EXPECT_EQ(call.result, 1);
    EXPECT_EQ(out, b.Expected());
    EXPECT_LT(call.taken, data.size());
}

// ---- The end of the data.

TEST(Method11End, WellFormedEndInsideTheLookAhead) {
    // The last match's distance codes end a few bits before the end of the
    // data, inside the 8-bit look-ahead; the added zero bits complete the
    // lookup and the end symbol follows.
    for (unsigned written : {0u, 100u, 5000u}) {
        StreamBuilder b = SmallTree();
        for (unsigned i = 0; i < written; ++i) b.Literal(uint8_t('a' + i % 3));
        b.Match(6, 1).End();
        const Bytes data = b.Build();
        for (const ProbedRun& e : {Whole(data), BytePerCall(data)}) {
            EXPECT_TRUE(e.done) << written;
            EXPECT_EQ(e.output, b.Expected()) << written;
        }
    }
}

TEST(Method11End, CodesNeedingBitsBehindTheEndEndTheData) {
    struct Case {
        const char* what;
        std::function<void(StreamBuilder&)> tail;
    };
    const Case cases[] = {
        // Match symbol, then 2 of the high part's 3 bits.
        {"high part cut off", [](StreamBuilder& b) { b.Symbol(260).Bits(0, 2); }},
        // At 4036 bytes the match needs 7 low bits; 3 arrive.
        {"low bits cut off", [](StreamBuilder& b) { b.Symbol(260).Bits(0, 3).Bits(0, 3); }},
        {"tree code cut off", [](StreamBuilder& b) { b.Bits(0, 2); }},
    };
    for (const Case& c : cases) {
        // Literals in front (3 bits each) so that the cut-off code ends on
        // the last bit of the last byte: no filling bits behind it.
        for (unsigned extra = 0; extra < 8; ++extra) {
            StreamBuilder b = SmallTree();
            for (unsigned i = 0; i < 4036 + extra; ++i) b.Literal(uint8_t('a' + i % 3));
            c.tail(b);
            if ((24 + b.TableBits() + b.StreamBits()) % 8 != 0) continue;
            const Bytes data = b.Build();
            for (const ProbedRun& e : {m11test::ExpandLikeLoop(data, 1024, 1024, 1000), BytePerCall(data)}) {
                EXPECT_TRUE(e.done) << c.what;
                EXPECT_EQ(e.output, b.Expected()) << c.what;
            }
        }
    }
}

TEST(Method11End, CutOffMemberWhoseZeroPathIsAMatchEnds) {
    // The all-zero code is a match: zeros added behind the end would decode
    // as matches for ever. Cut the member at every byte of its stream.
    StreamBuilder b({{257, 1}, {'a', 2}, {'b', 3}, {256, 3}});
    for (int i = 0; i < 200; ++i) {
        b.Literals({'a', 'b'});
        b.Match(3, 2);
    }
    b.End();
    const Bytes whole = b.Build();
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        const Bytes data(whole.begin(), whole.begin() + cut);
        const ProbedRun e = m11test::ExpandLikeLoop(data, 1024, 1024, 10000);
        EXPECT_TRUE(e.done) << cut;
        // Each byte of input holds at most 8 codes of at most 255 bytes.
        EXPECT_LE(e.output.size(), cut * 8 * 255) << cut;
        const size_t common = std::min(e.output.size(), b.Expected().size());
        EXPECT_EQ(Bytes(e.output.begin(), e.output.begin() + common),
                  Bytes(b.Expected().begin(), b.Expected().begin() + common))
            << cut;
    }
}

// A damaged member with no end symbol in its tree and a match on the
// all-zero code, past 4036 bytes (7 low bits): zeros made up behind the end
// would decode as one match after another, for ever, whatever is left of
// the last byte. The tail of 13-bit matches moves where the data ends
// within a byte.
Bytes EndlessMember(unsigned tail) {
    StreamBuilder b({{257, 2}, {300, 2}, {400, 2}, {509, 2}});
    for (int i = 0; i < 20; ++i) b.Match(255, 1);
    for (unsigned i = 0; i < tail; ++i) b.Match(3, 129);
    return b.Build();
}

TEST(Method11End, MemberWithoutAnEndSymbolEndsWithItsData) {
    for (unsigned tail = 0; tail < 8; ++tail) {
        const Bytes data = EndlessMember(tail);
        const ProbedRun e = m11test::ExpandLikeLoop(data, 1024, 1024, 100000);
        EXPECT_TRUE(e.done) << tail;
        EXPECT_LE(e.output.size(), 20 * 255 + tail * 3 + 255) << tail;
    }
}

}  // namespace
