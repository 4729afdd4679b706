/*
 * Runs ExpandMember on a small data file, with fake decoders for methods 10 and 11 and with seams
 * that count or fail the DOS calls. Prepare fills the global Driver and opens both files, RunLoop
 * expands, counts and closes them, and Written() reads the result back. Faults, decoder modes and
 * a starting exit code must be set between Prepare and RunLoop, since Prepare resets them. The
 * last test calls DrawProgress directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/crc16.h"
#include "driver/console.h"
#include "driver/driver_state.h"
#include "driver/expand_member.h"
#include "platform/dos_services.h"
#include "tests/driver_fake_decoders.h"
#include "tests/driver_support.h"

namespace {

using drivertest::Bar;

// Crc16Update takes a 16-bit length, so longer data goes through in pieces of 32,768 bytes with
// the CRC carried along: 70,000 bytes are two such pieces and one of 4,464. An empty string gives
// 0.
uint16_t Crc(const std::string& s) {
    uint16_t crc = 0;
    for (size_t i = 0; i < s.size(); i += 0x8000)
        crc = Crc16Update(crc, static_cast<uint16_t>(std::min<size_t>(0x8000, s.size() - i)),
                          reinterpret_cast<const uint8_t*>(s.data()) + i);
    return crc;
}

// The fake decoders write each input byte twice, so this is the output expected for a compressed
// member.
std::string Doubled(const std::string& s) {
    std::string d;
    for (char c : s) d += std::string(2, c);
    return d;
}

// The i / 251 term keeps blocks from looking alike: byte 0 is 0 and byte 1024 is 7168 + 4, which
// leaves 4. A block that is repeated or out of place therefore shows up in the comparison.
std::string Pattern(size_t n) {
    std::string s(n, 0);
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return s;
}

// The member's data stands in a file of its own; the loop reads it from
// MemberHandle and writes OUT.BIN through OutputHandle.
class StubExpand : public ::testing::Test {
protected:
    drivertest::ScratchDir dir;
    // Driver holds plain pointers into these vectors, so they must live through ExpandMember, and
    // Prepare sets the pointers only after assign, which may move the storage.
    std::vector<uint8_t> input, output, work;

    // The header's sizes and CRC are passed separately from the data so that a test can make them
    // disagree with it, as with a member cut short or a wrong CRC.
    void Prepare(uint8_t method, const std::string& data, uint32_t compressedSize, uint16_t crc,
                 uint32_t expandedSize, uint16_t inputSize, uint16_t outputSize) {
        seam::Reset();
        fake::Reset();
        Driver.ExitCode = 0;
        drivertest::WriteFile("DATA.BIN", data);
        input.assign(inputSize, 0);
        output.assign(outputSize, 0);
        work.assign(40214, 0);
        Driver.InputBuffer = input.data();
        Driver.InputBufferSize = inputSize;
        Driver.OutputBuffer = output.data();
        Driver.OutputBufferSize = outputSize;
        Driver.WorkArea = work.data();
        Driver.CurrentHeader = MemberHeader{};
        Driver.CurrentHeader.marker = MemberMarker;
        Driver.CurrentHeader.method = method;
        Driver.CurrentHeader.compressedSize = compressedSize;
        Driver.CurrentHeader.crc = crc;
        Driver.CurrentHeader.expandedSize = expandedSize;
        Driver.MemberHandle = DosOpenFile("DATA.BIN", 0).value;
        Driver.OutputHandle = DosCreateFile("OUT.BIN", 0).value;
    }
    // Counts are taken as differences around ExpandMember, so calls made earlier do not enter into
    // them. Both files are closed here, before Written() reads the output or another Prepare
    // creates it again.
    uint8_t RunLoop() {
        const uint32_t reads = seam::CallCount(seam::Read);
        const uint32_t writes = seam::CallCount(seam::Write);
        const uint8_t result = ExpandMember();
        readCalls = seam::CallCount(seam::Read) - reads;
        writeCalls = seam::CallCount(seam::Write) - writes;
        DosClose(Driver.OutputHandle);
        DosClose(Driver.MemberHandle);
        return result;
    }
    std::string Written() { return drivertest::ReadFile("OUT.BIN"); }
    uint32_t readCalls = 0, writeCalls = 0;
};

// The ten backspaces return to the start of the ten blocks, and the verdict is printed over them;
// "Finished. " has its trailing blank to cover all ten.
std::string FullBar(const std::string& verdict) {
    return std::string(Bar) + std::string(10, '\xDB') + std::string(10, '\b') + verdict + "\r\n";
}

TEST_F(StubExpand, StoredMembersAreCopiedBlockByBlock) {
    const struct {
        size_t size;
        uint16_t buffer;
        uint32_t reads;
        uint32_t writes;
    } cases[] = {
        {0, 1024, 1, 0},       // one read of 0 bytes, nothing written
        {100, 1024, 1, 1},
        {2048, 1024, 2, 2},    // an exact multiple needs no further empty read
        {2500, 1024, 3, 3},
        {70000, 65024, 3, 3},  // the hosts copy in steps of 32 KB: 32,768 twice, then 4,464
    };
    for (const auto& c : cases) {
        const std::string data = Pattern(c.size);
        Prepare(MethodStored, data, static_cast<uint32_t>(c.size), Crc(data), static_cast<uint32_t>(c.size),
                c.buffer, c.buffer);
        EXPECT_EQ(RunLoop(), 1) << c.size;
        EXPECT_EQ(readCalls, c.reads) << c.size;
        EXPECT_EQ(writeCalls, c.writes) << c.size;
        EXPECT_EQ(Written(), data) << c.size;
        // The bar is full for the empty member too, because DrawProgress treats a total of 0 as
        // complete.
        EXPECT_EQ(seam::ConsoleBytes(), FullBar("Finished. ")) << c.size;
        EXPECT_EQ(Driver.ExitCode, 0);
    }
}

TEST_F(StubExpand, DecoderIsOfferedTheRestOfTheBlockAndRoomAboveFiveHundred) {
    const std::string data = Pattern(3000);
    const std::string expanded = Doubled(data);
    Prepare(Method10, data, 3000, Crc(expanded), 6000, 1024, 1024);
    // With 100 bytes taken per call, a block of 1024 needs ten calls and an eleventh for the last
    // 24, so the shrinking offer can be followed.
    fake::ConsumeLimit = 100;
    ASSERT_EQ(RunLoop(), 1);
    EXPECT_EQ(Written(), expanded);
    EXPECT_EQ(fake::Inits10, 1);
    ASSERT_FALSE(fake::Calls.empty());
    // Within one block the offer shrinks by what was consumed; a new block
    // starts at its full size; the last block is flagged.
    uint32_t remaining = 3000;
    uint16_t expectInput = 0;
    uint8_t blockIsLast = 0;
    uint32_t fill = 0;
    for (size_t i = 0; i < fake::Calls.size(); ++i) {
        const auto& call = fake::Calls[i];
        if (expectInput == 0) {
            expectInput = static_cast<uint16_t>(std::min<uint32_t>(1024, remaining));
            remaining -= expectInput;
            blockIsLast = remaining == 0;
        }
        // Fill goes 200, 400, 600; the room left is then 424, so the buffer is written out and the
        // next call is offered 1024 again.
        if (1024 - fill <= 500) fill = 0;  // written out before the call
        EXPECT_EQ(call.roomOffered, 1024 - fill) << i;
        EXPECT_EQ(call.inputOffered, expectInput) << i;
        EXPECT_EQ(call.lastInput, blockIsLast) << i;
        // This must match what the fake consumes: half the room at most, as each byte taken yields
        // two.
        const uint16_t took = std::min<uint16_t>(std::min<uint16_t>(call.inputOffered, 100), call.roomOffered / 2);
        expectInput = static_cast<uint16_t>(expectInput - took);
        fill += 2u * took;
    }
    // The last block is known from the compressed size, so no further read is needed to find the
    // end.
    EXPECT_EQ(readCalls, 3u);
}

TEST_F(StubExpand, LargeOutputBufferCapsTheRoomAndWritesNearlyFullBuffers) {
    const std::string data = Pattern(40000);
    const std::string expanded = Doubled(data);
    Prepare(Method11, data, 40000, Crc(expanded), 80000, 65024, 65024);
    ASSERT_EQ(RunLoop(), 1);
    EXPECT_EQ(Written(), expanded);
    EXPECT_EQ(fake::Inits11, 1);
    for (const auto& call : fake::Calls) {
        EXPECT_LE(call.roomOffered, 4096);
        EXPECT_GT(call.roomOffered, 500);
    }
    // 80000 bytes: one write-out once fill reached 64524 or more, one at the end.
    EXPECT_EQ(writeCalls, 2u);
}

TEST_F(StubExpand, DataCutShortIsReadAgainAndTheDecoderFinishesOnEmptyInput) {
    const std::string data = Pattern(300);
    const std::string expanded = Doubled(data);
    // The header announces 1000 bytes but the file holds 300. The first block is not flagged as
    // last, as 700 are still due; the second read returns nothing, and that empty input is. The
    // member still succeeds with 600 bytes instead of 2000, since the CRC decides and not the
    // expanded size.
    Prepare(Method10, data, 1000, Crc(expanded), 2000, 1024, 1024);
    ASSERT_EQ(RunLoop(), 1);
    ASSERT_GE(fake::Calls.size(), 2u);
    EXPECT_EQ(fake::Calls.front().lastInput, 0);
    EXPECT_EQ(fake::Calls.back().inputOffered, 0);
    EXPECT_EQ(fake::Calls.back().lastInput, 1);
    EXPECT_EQ(readCalls, 2u);
}

TEST_F(StubExpand, DecoderThatEndsEarlyOrStallsEndsTheMember) {
    const std::string data = Pattern(5000);
    Prepare(Method11, data, 5000, 0, 5000, 1024, 1024);
    fake::Behaviour = fake::Mode::DoneAtOnce;
    EXPECT_EQ(RunLoop(), 1);  // nothing produced: CRC 0 matches
    EXPECT_EQ(readCalls, 1u);
    EXPECT_EQ(fake::Calls.size(), 1u);

    Prepare(Method11, data, 5000, 0x1234, 5000, 1024, 1024);
    fake::Behaviour = fake::Mode::NeverDone;
    EXPECT_EQ(RunLoop(), 0);
    // A decoder that makes no progress must not keep the loop turning; the bound only proves that
    // it stops soon.
    EXPECT_LT(fake::Calls.size(), 10u);
    EXPECT_EQ(Driver.ExitCode, 1);
}

TEST_F(StubExpand, CrcMismatchRaisesToOneOnlyFromZeroAndLeavesTheLastBytesUnwritten) {
    const std::string data = Pattern(1500);
    const std::pair<uint8_t, uint8_t> cases[] = {{0, 1}, {1, 1}, {7, 7}};
    for (auto [before, after] : cases) {
        // Flipping one bit of the right CRC guarantees a mismatch.
        Prepare(Method10, data, 1500, static_cast<uint16_t>(Crc(Doubled(data)) ^ 1), 3000, 1024, 1024);
        Driver.ExitCode = before;
        EXPECT_EQ(RunLoop(), 0);
        EXPECT_EQ(Driver.ExitCode, after);
        EXPECT_EQ(seam::ConsoleBytes(), FullBar("CRC mismatch, file damaged."));
        const std::string written = Written();
        // The CRC is checked before the final write-out, so what was still in the output buffer is
        // missing, while earlier write-outs stay in the file as a correct beginning.
        EXPECT_LT(written.size(), 3000u);
        EXPECT_EQ(written, Doubled(data).substr(0, written.size()));
    }
}

TEST_F(StubExpand, ReadAndWriteFailuresReportTheCodeAndSetSeven) {
    const std::string data = Pattern(3000);
    const std::string expanded = Doubled(data);
    // After the first block 1024 of 3000 bytes are done, which is 3.4 tenths and draws three
    // blocks. A failing second write shows the same bar, so progress is drawn after the write.
    const std::string partBar = std::string(Bar) + std::string(3, '\xDB');
    // Code 15 has its own message and 29 falls to the general one; a short write carries no code
    // from DOS and is reported as a full disk. For Method10 the 6000 bytes are five buffers of
    // 1024 and 880 more, so the sixth write is the final one, made when the bar is already full
    // and the backspaces are out.
    const struct {
        const char* what;
        uint8_t method;
        void (*inject)(uint32_t reads, uint32_t writes);
        std::string shown;
    } cases[] = {
        {"second read fails", MethodStored,
         [](uint32_t r, uint32_t) { seam::FailCall(seam::Read, r + 2, 15); }, partBar + "Invalid drive\r\n"},
        {"second write fails", MethodStored,
         [](uint32_t, uint32_t w) { seam::FailCall(seam::Write, w + 2, 29); }, partBar + "Disk Error\r\n"},
        {"second write is short", MethodStored,
         [](uint32_t, uint32_t w) { seam::ShortWrite(w + 2, 10); }, partBar + "Disk full or write error\r\n"},
        {"final write-out is short", Method10,
         [](uint32_t, uint32_t w) { seam::ShortWrite(w + 6, 3); },
         std::string(Bar) + std::string(10, '\xDB') + std::string(10, '\b') + "Disk full or write error\r\n"},
    };
    for (const auto& c : cases) {
        Prepare(c.method, data, 3000, c.method == MethodStored ? Crc(data) : Crc(expanded),
                c.method == MethodStored ? 3000 : 6000, 1024, 1024);
        // Call numbers are absolute, so the current counts are passed in and r + 2 means the
        // second read of the run.
        c.inject(seam::CallCount(seam::Read), seam::CallCount(seam::Write));
        EXPECT_EQ(RunLoop(), 0) << c.what;
        EXPECT_EQ(Driver.ExitCode, 7) << c.what;
        EXPECT_EQ(seam::ConsoleBytes(), c.shown) << c.what;
    }
}

TEST(StubDrawProgress, ScalesBothValuesAndNeverPassesTheWidth) {
    // Only the blocks still lacking are printed: after minus before. Tenths are cut off, not
    // rounded: 99 of 100 gives 9, and 15040511 of 30081023, just under half, gives 4, so two are
    // added to the two already drawn.
    const struct {
        uint32_t done, total;
        uint16_t before, after, printed;
    } cases[] = {
        {50000, 100000, 0, 5, 5},        // both halved once
        {0, 0, 0, 10, 10},               // nothing to expand: full at once
        {0, 100, 0, 0, 0},
        {99, 100, 0, 9, 9},
        {100, 100, 9, 10, 1},
        {300, 100, 10, 10, 0},           // more than announced stays full
        {4000000000u, 30081023, 3, 10, 7},
        {15040511, 30081023, 2, 4, 2},
    };
    for (const auto& c : cases) {
        seam::Reset();
        uint16_t drawn = c.before;
        DrawProgress(c.done, c.total, 10, drawn);
        EXPECT_EQ(drawn, c.after) << c.done << "/" << c.total;
        EXPECT_EQ(seam::ConsoleBytes(), std::string(c.printed, '\xDB')) << c.done << "/" << c.total;
    }
}

}  // namespace
