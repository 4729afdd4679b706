/*
 * Checks what the stub does before it extracts: reading the command tail, sizing its buffers from
 * the free memory and opening its own file. The tail tests call ScanCommandTail directly and look
 * at the flags in the global Driver. The others write a small archive, run Start through RunStub
 * and compare the console text, the exit code and the files. Driver keeps its values after a run,
 * so the buffer sizes are read from it then.
 */
#include <gtest/gtest.h>

#include <string>

#include "driver/console.h"
#include "driver/driver_state.h"
#include "driver/startup.h"
#include "tests/driver_support.h"

namespace {

using namespace drivertest;

struct TailCase {
    const char* tail;  // the bytes before the CR
    uint8_t w, p, n;
    const char* dest;
};

TEST(StubCommandTail, SwitchesAndTheDestinationWord) {
    // A slash at the start of a word opens a switch. The first letter behind it counts and the
    // rest is passed over up to the next blank, so /WP and /W/P set W alone. A slash inside a word
    // belongs to it, as in OUT/W. The last directory word wins and gets a backslash unless it ends
    // in one or in a colon.
    const TailCase cases[] = {
        {"", 0, 0, 0, ""},
        {"   ", 0, 0, 0, ""},
        {" /W /P /N", 1, 1, 1, ""},
        {" /w /p /n", 1, 1, 1, ""},
        {" /WP", 1, 0, 0, ""},
        {" /W/P", 1, 0, 0, ""},
        {" /W\t/P", 1, 0, 0, ""},  // only a blank ends a switch word
        {" /X", 0, 0, 0, ""},
        {" / W", 0, 0, 0, "W\\"},   // an empty switch, then a directory word
        {" /", 0, 0, 0, ""},
        {" D:", 0, 0, 0, "D:"},
        {" D:\\OUT", 0, 0, 0, "D:\\OUT\\"},
        {" OUT\\", 0, 0, 0, "OUT\\"},
        {" LONGNAME SHORT", 0, 0, 0, "SHORT\\"},
        {" OUT/W", 0, 0, 0, "OUT/W\\"},
        {"\tOUT\t/n", 0, 0, 1, "OUT\\"},
        {" /W OUT /P", 1, 1, 0, "OUT\\"},
    };
    for (const auto& c : cases) {
        // The scan is called directly, without a program start, so flags set by the previous row
        // would still be there.
        Driver.OverwriteAll = Driver.UsePaths = Driver.NoPause = 0;
        std::string tail = std::string(c.tail) + "\r";
        char dest[DestDirSize];
        EXPECT_EQ(ScanCommandTail(reinterpret_cast<const uint8_t*>(tail.c_str()), dest), 0) << c.tail;
        EXPECT_EQ(Driver.OverwriteAll, c.w) << c.tail;
        EXPECT_EQ(Driver.UsePaths, c.p) << c.tail;
        EXPECT_EQ(Driver.NoPause, c.n) << c.tail;
        EXPECT_STREQ(dest, c.dest) << c.tail;
    }
}

TEST(StubCommandTail, DestinationLongerThan79IsRefusedButAtTheLimitFits) {
    // The limit of 79 includes the added backslash: 78 letters become 79 characters and fit, with
    // or without a backslash of their own. 79 letters and a colon are refused although nothing
    // would be added, since that is 80 already.
    const struct {
        std::string word;
        uint8_t tooLong;
    } cases[] = {
        {std::string(78, 'A'), 0},            // 78 + the backslash
        {std::string(78, 'A') + "\\", 0},
        {std::string(79, 'A'), 1},            // the backslash would be the 80th
        {std::string(79, 'A') + ":", 1},
        {std::string(100, 'A'), 1},
    };
    for (const auto& c : cases) {
        std::string tail = " " + c.word + "\r";
        char dest[DestDirSize];
        EXPECT_EQ(ScanCommandTail(reinterpret_cast<const uint8_t*>(tail.c_str()), dest), c.tooLong)
            << c.word.size();
        if (c.tooLong) EXPECT_STREQ(dest, "");
        else EXPECT_EQ(std::string(dest).size(), 79u);
    }
}

class StubStartUp : public ::testing::Test {
protected:
    // Declared before archive, which is built from its path. It also makes the scratch folder
    // current, so A.TXT is looked up there.
    ScratchDir dir;
    std::string archive = dir / "SETUP.EXE";
    void SetUp() override {
        sfx::ArchivePlan plan;
        plan.ownFileName = "SETUP.EXE";
        plan.members.push_back(Stored("A.TXT", "alpha"));
        WriteArchive(archive, plan);
    }
};

TEST_F(StubStartUp, RefusesALongDestinationBeforeExtractingAnything) {
    StubRun r = RunStub(archive, " " + std::string(90, 'D'));
    EXPECT_EQ(r.console, "Destination directory name longer than 79 characters\r\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(Exists("A.TXT"));
}

// Paragraphs at load = the program's 0x400, a control paragraph, WorkArea's
// 2514, a control paragraph, then the largest free block after WorkArea.
constexpr uint16_t LoadFor(uint16_t freeAfterWorkArea) {
    // The fixed terms add up to 3540 paragraphs, so LoadFor(878) is 4418.
    return static_cast<uint16_t>(0x400 + 1 + 2514 + 1 + freeAfterWorkArea);
}

// RunStub takes a plain function pointer, so the lambda cannot capture the row and reads the size
// from here.
uint16_t Paragraphs;

TEST_F(StubStartUp, BufferSizesFollowTheFreeMemory) {
    // The input buffer gets half the free paragraphs less 375, rounded down to a multiple of 32
    // (512 bytes). 877 gives 438 - 375 = 63, rounded to 32, which is too small; 878 gives 64, or
    // 1024 bytes; 1500 gives 375, rounded to 352, or 5632 bytes. An output of 0 in a row that
    // succeeds means no exact size is expected.
    const struct {
        uint16_t load;
        int exitCode;
        uint16_t input, output;
    } cases[] = {
        {0x8E00, 0, 65024, 65024},   // the default
        {LoadFor(877), 2, 0, 0},      // 877/2 - 375 rounds below 0x3E
        {LoadFor(878), 0, 1024, 0},   // the smallest input buffer
        {0x400 + 1 + 2513, 2, 0, 0},  // WorkArea itself does not fit
        {LoadFor(1500), 0, 5632, 0},
    };
    for (const auto& c : cases) {
        Paragraphs = c.load;
        StubRun r = RunStub(archive, "", "", [] { seam::SetProgramParagraphs(Paragraphs); });
        EXPECT_EQ(r.exitCode, c.exitCode) << c.load;
        if (c.exitCode == 2) {
            EXPECT_EQ(r.console, "Insufficient Memory\r\n") << c.load;
            EXPECT_FALSE(Exists("A.TXT"));
            continue;
        }
        EXPECT_EQ(Driver.InputBufferSize, c.input) << c.load;
        if (c.output) {
            EXPECT_EQ(Driver.OutputBufferSize, c.output) << c.load;
        }
        EXPECT_GE(Driver.OutputBufferSize, 1024) << c.load;
        EXPECT_EQ(Driver.OutputBufferSize % 512, 0) << c.load;
        EXPECT_EQ(ReadFile("A.TXT"), "alpha");
        // The next row needs a folder without A.TXT, both for its Exists check and because an
        // existing file raises the overwrite question.
        std::remove("A.TXT");
    }
}

TEST_F(StubStartUp, EveryRefusedAllocationEndsWithInsufficientMemory) {
    // Allocate calls: WorkArea (1), the size query and the block of
    // InputBuffer (2, 3), the same for OutputBuffer (4, 5).
    for (uint32_t n = 1; n <= 5; ++n) {
        static uint32_t nth;
        nth = n;
        StubRun r = RunStub(archive, "", "", [] { seam::FailCall(seam::Allocate, nth, 8); });
        EXPECT_EQ(r.console, "Insufficient Memory\r\n") << n;
        EXPECT_EQ(r.exitCode, 2) << n;
        EXPECT_FALSE(Exists("A.TXT")) << n;
    }
}

TEST_F(StubStartUp, OldDosOpensTheOwnFileNameInTheCurrentDirectory) {
    // Below DOS 3 the environment carries no path: SETUP.EXE is opened here.
    StubRun r = RunStub("/nonexistent/elsewhere", "", "", [] { seam::SetDosVersion(2); });
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(ReadFile("A.TXT"), "alpha");

    // The path given to RunStub now names an existing file, yet the open still fails: the name
    // tried is the one stored in the stub's fields.
    std::rename("SETUP.EXE", "OTHER.EXE");
    r = RunStub(dir / "OTHER.EXE", "", "", [] { seam::SetDosVersion(2); });
    EXPECT_EQ(r.console, "Could not open SETUP.EXE\r\n");
    EXPECT_EQ(r.exitCode, 1);
}

TEST_F(StubStartUp, FailedOpensOfTheOwnFile) {
    const struct {
        const char* what;
        void (*prepare)();
        const char* console;
        int exitCode;
    } cases[] = {
        {"first open, code 2", [] { seam::FailCall(seam::Open, 1, 2); }, "Could not open %s\r\n", 1},
        {"first open, code 6", [] { seam::FailCall(seam::Open, 1, 6); }, "Disk Error\r\n", 7},
        {"second open, code 4", [] { seam::FailCall(seam::Open, 2, 4); }, "Could not open %s\r\n", 1},
        {"second open, code 15", [] { seam::FailCall(seam::Open, 2, 15); }, "Invalid drive\r\n", 7},
    };
    for (const auto& c : cases) {
        StubRun r = RunStub(archive, "", "", c.prepare);
        std::string expect = c.console;
        const size_t at = expect.find("%s");
        if (at != std::string::npos) expect.replace(at, 2, archive);
        EXPECT_EQ(r.console, expect) << c.what;
        EXPECT_EQ(r.exitCode, c.exitCode) << c.what;
        EXPECT_FALSE(Exists("A.TXT")) << c.what;
    }
}

// The shrink is not tested; when it fails, the program keeps all memory and
// the first allocation finds none.
TEST_F(StubStartUp, AFailedShrinkOfTheProgramBlockLeavesNoMemory) {
    StubRun r = RunStub(archive, "", "", [] { seam::FailCall(seam::Resize, 1, 7); });
    EXPECT_EQ(r.console, "Insufficient Memory\r\n");
    EXPECT_EQ(r.exitCode, 2);
}

TEST(StubNoArchive, AStubWhoseFieldsWereNeverFilledExtractsNothing) {
    ScratchDir dir;
    // A start offset of 0 marks a stub with no archive; WriteRaw stores it in the running
    // program's fields.
    WriteRaw(dir / "BARE.EXE", FakeStub(), 0);
    StubRun r = RunStub(dir / "BARE.EXE", "");
    EXPECT_EQ(r.console, "No archive found behind this program\r\n");
    EXPECT_EQ(r.exitCode, 1);
}

}  // namespace
