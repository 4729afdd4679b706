// The method-10 decoder on hand-built streams: the bit layout, the run-length
// layer, the ends of a call, the two coding modes, undefined entries, the
// replacement scan and damaged chains.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <string>
#include <vector>

#include "decoders/method10.h"
#include "decoders/work_area.h"
#include "encoders/method10_model.h"
#include "tests/method10_driver.h"

namespace {

using m10test::Bytes;
using namespace method10;
using sfx::LiteralCode;
using sfx::Method10Model;

// Bits are written from bit 0 of each byte upward, values low bit first.
class BitStream {
public:
    void Put(uint32_t value, int bits) {
        for (int i = 0; i < bits; ++i) {
            if (count_ % 8 == 0) bytes_.push_back(0);
            if (value >> i & 1) bytes_.back() |= static_cast<uint8_t>(1 << (count_ % 8));
            ++count_;
        }
    }
    void FlagLiteral(uint8_t b) { Put(0, 1), Put(b, 8); }
    void FlagReference(uint16_t n, int width) { Put(1, 1), Put(n, width); }
    void PlainLiteral(uint8_t b, int width) { Put(255u - b, width); }
    void PlainReference(uint16_t n, int width) { Put(n + 256u, width); }
    const Bytes& bytes() const { return bytes_; }

private:
    Bytes bytes_;
    int count_ = 0;
};

// The width of a flag-mode code while the member has stayed in flag mode.
int FlagWidth(int highestEntry) { return highestEntry < 2 ? 1 : std::bit_width(unsigned(highestEntry)); }

uint16_t Field(const std::vector<uint8_t>& wa, uint16_t offset) {
    return static_cast<uint16_t>(wa[offset] | wa[offset + 1] << 8);
}

struct Call {
    uint8_t result;
    uint16_t consumed;
    Bytes output;
};

Call CallOnce(const Bytes& input, uint8_t lastInput, uint16_t room, std::vector<uint8_t>& wa) {
    Bytes out(room);
    uint16_t inputCount = static_cast<uint16_t>(input.size());
    uint16_t outputCount = room;
    const uint8_t r = ExpandMethod10(input.data(), inputCount, out.data(), outputCount, wa.data(), lastInput);
    out.resize(outputCount);
    return {r, inputCount, out};
}

Bytes Literals(const Bytes& bytes, bool endCode = true) {
    BitStream s;
    for (size_t i = 0; i < bytes.size(); ++i) s.FlagLiteral(bytes[i]);
    if (endCode) s.FlagReference(0, FlagWidth(bytes.empty() ? 0 : int(bytes.size()) - 1));
    return s.bytes();
}

// The layout's own sums are checked where it is declared; here the size the
// stub allocates by.
TEST(Method10Decoder, WorkAreaLayoutFillsTheWholeArea) {
    EXPECT_EQ(WorkAreaSize(), 40214);
    EXPECT_EQ(WorkAreaSize(), LayoutEnd);
}

// One call with the whole input and ample room.
TEST(Method10Decoder, SingleCallCases) {
    const uint8_t X = 'x';
    const uint16_t All = 0xFFFF;  // every byte given
    struct Case {
        const char* what;
        Bytes input;
        uint8_t lastInput;
        uint8_t result;
        uint16_t consumed;
        Bytes output;
    } cases[] = {
        {"no input, last", {}, 1, 1, 0, {}},
        {"no input, more to come", {}, 0, 0, 0, {}},
        {"end code alone", {0x01}, 0, 1, All, {}},
        {"end code alone, last", {0x01}, 1, 1, All, {}},
        {"end code, then bytes that are not read", {0x01, 0xAA, 0xBB}, 0, 1, All, {}},
        {"entry 1 before it exists", {0x03}, 1, 1, 1, {0xFF}},
        {"two literals and a 1-bit end code", {0x82, 0x08, 0x05}, 0, 1, All, {0x41, 0x42}},
        {"entry 1, then a 2-bit end code", {0x82, 0x08, 0x1D}, 0, 1, All, {0x41, 0x42, 0x41, 0x42}},
        {"marker 0x00 writes 0x90, then a run of the byte before it",
         Literals({X, 0x90, 0x00, 0x90, 0x05}), 0, 1, All, {X, 0x90, X, X, X, X}},
        {"count 1 adds nothing", Literals({X, 0x90, 0x01, 'y'}), 0, 1, All, {X, 'y'}},
        {"count 0x90 is a run of 144", Literals({X, 0x90, 0x90}), 0, 1, All, Bytes(144, X)},
        {"marker without its count at the end is dropped", Literals({X, 0x90}, false), 1, 1, All, {X}},
        {"input ends inside a code", {0x82}, 1, 1, 1, {}},
        {"input ends inside a code, more to come", {0x82}, 0, 0, 1, {}},
    };
    for (const auto& c : cases) {
        auto wa = m10test::NewWorkArea();
        InitMethod10(wa.data());
        const Call r = CallOnce(c.input, c.lastInput, 4096, wa);
        EXPECT_EQ(r.result, c.result) << c.what;
        EXPECT_EQ(r.consumed, c.consumed == All ? c.input.size() : c.consumed) << c.what;
        EXPECT_EQ(r.output, c.output) << c.what;
    }
}

// Well-formed data never begin with a run; when damaged data do, the run
// repeats the byte 0x00, whatever member came before in the same WorkArea.
TEST(Method10Decoder, MemberThatBeginsWithARunRepeatsZero) {
    auto wa = m10test::NewWorkArea();
    for (const Bytes& before : {Bytes{}, Bytes{'z'}, Bytes{'z', 0x90, 0x05}}) {
        InitMethod10(wa.data());
        CallOnce(Literals(before), 0, 4096, wa);
        InitMethod10(wa.data());
        const Call r = CallOnce(Literals({0x90, 0x04, 'y'}), 0, 4096, wa);
        EXPECT_EQ(r.output, Bytes({0, 0, 0, 'y'})) << before.size() << " bytes before";
    }
}

TEST(Method10Decoder, NoInputWaitsBeforeTheFlag) {
    auto wa = m10test::NewWorkArea();
    InitMethod10(wa.data());
    EXPECT_EQ(CallOnce({}, 0, 4096, wa).result, 0);
    EXPECT_EQ(Field(wa, ResumePointAt), 1);
}

// Eight literals fill exactly nine bytes; a tenth byte holds a further code.
// Room ends the call between codes; consumed counts whole bytes only.
TEST(Method10Decoder, RoomEndsTheCallBetweenCodes) {
    const Bytes eight = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        uint16_t room;
        bool tail;  // the ninth literal follows
        uint8_t lastInput;
        uint8_t result;
        uint16_t consumed;
        uint16_t bitPosition;
    } cases[] = {
        {1, true, 0, 0, 1, 1},   // 9 bits: one byte used, one bit of the next
        {3, true, 0, 0, 3, 3},
        {8, true, 0, 0, 9, 0},   // ends exactly at a byte's end: that byte is consumed
        {8, false, 1, 1, 9, 0},  // room and input end together with lastInput: complete, no end code
        {8, false, 0, 0, 9, 0},
    };
    for (const auto& c : cases) {
        Bytes data = eight;
        if (c.tail) data.push_back(9);
        Bytes stream = Literals(data, false);
        auto wa = m10test::NewWorkArea();
        InitMethod10(wa.data());
        const Call r = CallOnce(stream, c.lastInput, c.room, wa);
        EXPECT_EQ(r.result, c.result) << c.room;
        EXPECT_EQ(r.consumed, c.consumed) << c.room;
        EXPECT_EQ(r.output, Bytes(eight.begin(), eight.begin() + c.room)) << c.room;
        if (r.result == 0) {
            EXPECT_EQ(Field(wa, ResumePointAt), 0) << c.room;
            EXPECT_EQ(Field(wa, BitPositionAt), c.bitPosition) << c.room;
        }
    }
}

TEST(Method10Decoder, RunLongerThanTheRoomGoesOnInTheNextCall) {
    const Bytes stream = Literals({'x', 0x90, 0x90, 'y'});
    auto wa = m10test::NewWorkArea();
    InitMethod10(wa.data());
    Call first = CallOnce(stream, 1, 100, wa);
    EXPECT_EQ(first.result, 0);
    EXPECT_EQ(first.output, Bytes(100, 'x'));
    EXPECT_EQ(Field(wa, ResumePointAt), 4);
    const Bytes rest(stream.begin() + first.consumed, stream.end());
    Call second = CallOnce(rest, 1, 100, wa);
    Bytes expected(44, 'x');
    expected.push_back('y');
    EXPECT_EQ(second.result, 1);
    EXPECT_EQ(second.output, expected);
}

// Given one byte per call, or one byte of room per call, a long member passes
// through every resume point and still comes out whole.
TEST(Method10Decoder, EveryResumePointIsReachedAndResumed) {
    Method10Model model;
    // A run, then references up to 13-bit codes.
    model.Emit(LiteralCode('a'));
    model.Emit(LiteralCode(0x90));
    model.Emit(LiteralCode(7));
    for (int i = 0; i < 5000; ++i) model.Emit(static_cast<int16_t>(1 + i % std::min(model.HighestEntry(), 64)));
    model.Finish();
    const Bytes stream = model.Bytes();
    // Reference output: the expansion loop with its usual buffers.
    const Bytes whole = m10test::ExpandLikeLoop(stream);
    ASSERT_GT(whole.size(), 20000u);
    auto wa = m10test::NewWorkArea();

    bool seen[7] = {};
    for (int mode = 0; mode < 2; ++mode) {
        InitMethod10(wa.data());
        Bytes out;
        size_t pos = 0;
        uint8_t done = 0;
        while (!done) {
            uint16_t available = mode == 0 ? static_cast<uint16_t>(pos < stream.size()) 
                                           : static_cast<uint16_t>(stream.size() - pos);
            uint16_t room = mode == 0 ? 4096 : 1;
            Bytes buf(room);
            done = ExpandMethod10(stream.data() + pos, available, buf.data(), room, wa.data(),
                                  pos + available == stream.size());
            pos += available;
            out.insert(out.end(), buf.begin(), buf.begin() + room);
            if (!done) seen[Field(wa, ResumePointAt)] = true;
        }
        EXPECT_EQ(out, whole) << (mode == 0 ? "one input byte per call" : "one byte of room per call");
    }
    for (int p = 0; p < 7; ++p) EXPECT_TRUE(seen[p]) << "resume point " << p;
}

// a, b, then references to entry 1 ("ab"): the 375th reference among the
// recorded codes switches to plain mode for the very next code; literals that
// push references out of the 500-code history switch back at 374.
TEST(Method10Decoder, ModeChangesAtTheThresholdBothWays) {
    BitStream s;
    Bytes expected = {'a', 'b'};
    s.FlagLiteral('a');
    s.FlagLiteral('b');
    int highest = 1;  // entries after code 2
    // Codes 3 to 377: flag-mode references; code k is read with highest k - 2.
    for (int k = 3; k <= 377; ++k) {
        s.FlagReference(1, FlagWidth(highest));
        ++highest;
        expected.push_back('a'), expected.push_back('b');
    }
    // 375 references: plain mode. The update that switched set the limit to
    // 512 - 256 = 256, so its new entry (376) raised the width to 10.
    ASSERT_EQ(highest, 376);
    for (int k = 378; k <= 501; ++k) {  // more references fill the history: 499 of 500
        s.PlainReference(1, 10);
        expected.push_back('a'), expected.push_back('b');
    }
    s.PlainLiteral('c', 10);  // code 502 takes the slot of code 2, a literal: still 499
    expected.push_back('c');
    for (int k = 503; k <= 627; ++k) {  // each literal pushes out one reference
        s.PlainLiteral('d', 10);
        expected.push_back('d');
    }
    // Code 627 brought the count to 374: flag mode, width still 10.
    s.FlagLiteral('e');
    s.FlagReference(1, 10);
    s.FlagReference(0, 10);
    expected.push_back('e'), expected.push_back('a'), expected.push_back('b');

    auto wa = m10test::NewWorkArea();
    InitMethod10(wa.data());
    Call r = CallOnce(s.bytes(), 0, 4096, wa);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.consumed, s.bytes().size());
    EXPECT_EQ(r.output, expected);
    EXPECT_EQ(wa[FlagModeAt], 1);
    EXPECT_EQ(wa[CodeWidthAt], 10);
}

// An entry number above the highest in use stands for 0xFF, counts as a
// reference and becomes the prefix of the next entry.
TEST(Method10Decoder, UndefinedEntries) {
    BitStream s;
    s.FlagLiteral('a');     // code 1
    s.FlagReference(1, 1);  // code 2: entry 1 not in use yet: 0xFF; adds entry 1 = a, 0xFF
    s.FlagLiteral('b');     // code 3: adds entry 2 = (code value 1), b; width 2
    s.FlagReference(2, 2);  // code 4: a, 0xFF, b; adds entry 3 = b, a
    s.FlagReference(3, 2);  // code 5: b, a; adds entry 4: width 3
    s.FlagReference(0, 3);
    auto wa = m10test::NewWorkArea();
    InitMethod10(wa.data());
    Call r = CallOnce(s.bytes(), 0, 4096, wa);
    EXPECT_EQ(r.result, 1);
    const Bytes expected = {'a', 0xFF, 'b', 'a', 0xFF, 'b', 'b', 'a'};
    EXPECT_EQ(r.output, expected);
    EXPECT_EQ(Field(wa, HistoryReferencesAt), 3);
}

// a, b and references to entry 1 until all 7935 entries are in use: the next
// code runs the first replacement scan, a full pass from entry 2 to 7935 and
// then 1; the one after stops at the first count of 1.
TEST(Method10Decoder, FirstReplacementScanIsAFullPass) {
    Method10Model model;
    model.Emit(LiteralCode('a'));
    model.Emit(LiteralCode('b'));
    while (model.HighestEntry() < LastEntry) model.Emit(1);
    model.Emit(1);  // the first scan
    model.Emit(1);  // the second
    model.Finish();

    auto wa = m10test::NewWorkArea();
    InitMethod10(wa.data());
    const Bytes& stream = model.Bytes();
    // Decode up to and including the first scan only: room for its string.
    // a, b and "ab" for each of the 7934 codes that added entries 2 to 7935
    // and for the code that runs the scan.
    Call first = CallOnce(stream, 1, static_cast<uint16_t>(2 + 2 * LastEntry), wa);
    ASSERT_EQ(first.result, 0);
    EXPECT_EQ(Field(wa, HighestEntryAt), LastEntry);
    EXPECT_EQ(Field(wa, ScanPositionAt), 1);
    EXPECT_EQ(wa[UsageCountAt + 1], 3);  // 4, used by every code, less 1
    EXPECT_EQ(wa[UsageCountAt + 2], 2);  // the replaced entry
    EXPECT_EQ(Field(wa, PrefixTableAt + 4), 1);
    EXPECT_EQ(wa[SuffixTableAt + 2], 'a');
    int othersAtOne = 0;
    for (int e = 3; e <= LastEntry; ++e) othersAtOne += wa[UsageCountAt + e] == 1;
    EXPECT_EQ(othersAtOne, LastEntry - 2);

    const Bytes rest(stream.begin() + first.consumed, stream.end());
    Call second = CallOnce(rest, 1, 4096, wa);
    EXPECT_EQ(second.result, 1);
    EXPECT_EQ(second.output, Bytes({'a', 'b'}));
    EXPECT_EQ(Field(wa, ScanPositionAt), 3);  // entry 2 at 2 -> 1, entry 3 at 1 -> 0: replaced
}

// Damaged chains: a prefix above 7935 and a chain that loops are cut, the
// string gets 0xFF as its first byte, and decoding goes on.
TEST(Method10Decoder, DamagedChainsStayInsideTheWorkArea) {
    struct Case {
        const char* what;
        bool selfLoop;
        size_t stringLength;
    } cases[] = {{"prefix above 7935", false, 2}, {"chain that loops", true, DecodeStackBytes}};
    for (const auto& c : cases) {
        Method10Model model;
        model.Emit(LiteralCode('a'));
        model.Emit(LiteralCode('b'));
        // Half of the codes literals: flag mode, where 13-bit numbers reach 8191.
        while (model.HighestEntry() < 4096) model.Emit(1), model.Emit(LiteralCode('c'));
        ASSERT_TRUE(model.FlagMode());
        ASSERT_EQ(model.Width(), 13);
        const int h = model.HighestEntry();
        int16_t bad;
        if (c.selfLoop) {
            // Read while h is highest, entry h + 2 is undefined; the next code
            // then gives entry h + 2 itself as its prefix.
            model.Emit(static_cast<int16_t>(h + 2));  // adds h + 1
            model.Emit(LiteralCode('z'));              // adds h + 2 = (h + 2, 'z')
            bad = static_cast<int16_t>(h + 2);
        } else {
            model.Emit(8000);                          // 0xFF
            model.Emit(LiteralCode('z'));              // adds h + 2 = (8000, 'z')
            bad = static_cast<int16_t>(h + 2);
        }
        model.Emit(bad);
        model.Emit(LiteralCode('q'));
        model.Finish();
        Bytes out = m10test::ExpandLikeLoop(model.Bytes(), 1024, 1024);
        ASSERT_GE(out.size(), c.stringLength + 1) << c.what;
        // ... 'z', then the damaged string, then 'q'.
        Bytes damaged(out.end() - 1 - c.stringLength, out.end() - 1);
        EXPECT_EQ(damaged[0], 0xFF) << c.what;
        for (size_t i = 1; i < damaged.size(); ++i) ASSERT_EQ(damaged[i], 'z') << c.what << " " << i;
        EXPECT_EQ(out.back(), 'q') << c.what;
    }
}

}  // namespace
