/*
 * Checks the exact bytes the console routines print and what they do to Driver.ExitCode. SetUp
 * resets the seams and the exit code, a test calls the routine, and Shown() gives what was
 * captured so far. The capture accumulates, so loops that compare it case by case call
 * seam::ClearConsole first.
 */
#include <gtest/gtest.h>

#include "driver/console.h"
#include "platform/host/host_seams.h"

namespace {

class StubConsole : public ::testing::Test {
protected:
    void SetUp() override {
        seam::Reset();
        Driver.ExitCode = 0;
    }
    const std::string& Shown() { return seam::ConsoleBytes(); }
};

TEST_F(StubConsole, DecimalHasNoLeadingZerosAndAllTenDigits) {
    const std::pair<uint32_t, const char*> cases[] = {
        {0, "0"}, {7, "7"}, {10, "10"}, {100, "100"}, {65536, "65536"}, {4294967295u, "4294967295"},
    };
    for (auto [value, text] : cases) {
        // Ten digits for 4294967295 and the closing NUL make 11 bytes.
        char buffer[11];
        FormatDecimal(value, buffer);
        EXPECT_STREQ(buffer, text);
    }
    PrintDecimal(30081023);
    EXPECT_EQ(Shown(), "30081023");
}

TEST_F(StubConsole, LinesEndInCrLf) {
    PrintLine("");
    PrintLine("ab");
    EXPECT_EQ(Shown(), "\r\nab\r\n");
}

TEST_F(StubConsole, EscapeInArchiveTextIsShownAsCaretBracket) {
    // ESC becomes the two characters ^ and [, and the [ behind it stays, hence ^[[2J; bell and
    // 0xB0 pass unchanged.
    PrintShown("a\x1b[2Jb\x07\xB0");
    EXPECT_EQ(Shown(), "a^[[2Jb\x07\xB0");
}

TEST_F(StubConsole, ErrorTableMatchesTheLowByteAndSetsSeven) {
    // 0x010F has the low byte 15 and so counts as an invalid drive; 0x0100 has the low byte 0,
    // which gets the general text, as 6 and 83 do.
    const struct {
        uint16_t code;
        uint8_t before;
        const char* message;
    } cases[] = {
        {15, 0, "Invalid drive"},
        {0x010F, 0, "Invalid drive"},
        {100, 1, "Disk read error"},
        {101, 2, "Disk full or write error"},
        {6, 0, "Disk Error"},
        {83, 1, "Disk Error"},
        {0x0100, 0, "Disk Error"},
    };
    for (const auto& c : cases) {
        seam::ClearConsole();
        Driver.ExitCode = c.before;
        ReportError(c.code);
        EXPECT_EQ(Shown(), std::string(c.message) + "\r\n") << c.code;
        EXPECT_EQ(Driver.ExitCode, 7) << c.code;
    }
}

TEST_F(StubConsole, NoMemoryRaisesToTwoButNeverLowers) {
    const std::pair<uint8_t, uint8_t> cases[] = {{0, 2}, {1, 2}, {2, 2}, {7, 7}};
    for (auto [before, after] : cases) {
        Driver.ExitCode = before;
        ReportNoMemory();
        EXPECT_EQ(Driver.ExitCode, after);
    }
    // The capture is not cleared between the cases: the message appears four times, even where the
    // exit code stays as it was.
    EXPECT_EQ(Shown(), "Insufficient Memory\r\nInsufficient Memory\r\nInsufficient Memory\r\n"
                       "Insufficient Memory\r\n");
}

TEST_F(StubConsole, YesNoPromptIgnoresOtherKeysAndEndOfInputIsNo) {
    // Ignored keys are echoed too. When the keys run out, as after "ab", the answer is 0 and the
    // line is still ended.
    const struct {
        const char* keys;
        uint8_t answer;
        const char* shown;
    } cases[] = {
        {"x7y", 1, " [Y/N]:x7y\r\n"},
        {"Y", 1, " [Y/N]:Y\r\n"},
        {"n", 0, " [Y/N]:n\r\n"},
        {"qN", 0, " [Y/N]:qN\r\n"},
        {"", 0, " [Y/N]:\r\n"},
        {"ab", 0, " [Y/N]:ab\r\n"},
    };
    for (const auto& c : cases) {
        seam::ClearConsole();
        seam::SetKeys(c.keys);
        EXPECT_EQ(AskYesNo(), c.answer) << c.keys;
        EXPECT_EQ(Shown(), c.shown) << c.keys;
    }
}

TEST_F(StubConsole, OpenFailuresBelowSixNameThePathOthersGoToTheTable) {
    const struct {
        uint16_t code;
        const char* shown;
        uint8_t exitCode;
    } cases[] = {
        {2, "Could not open A:\\X.TXT\r\n", 1},
        {3, "Could not open A:\\X.TXT\r\n", 1},
        {5, "Could not open A:\\X.TXT\r\n", 1},
        {6, "Disk Error\r\n", 7},
        {15, "Invalid drive\r\n", 7},
    };
    for (const auto& c : cases) {
        seam::ClearConsole();
        Driver.ExitCode = 0;
        EXPECT_EQ(CheckOpenResult(1, c.code, "A:\\X.TXT"), -1);
        EXPECT_EQ(Shown(), c.shown) << c.code;
        EXPECT_EQ(Driver.ExitCode, c.exitCode) << c.code;
    }
    // With 0 as the first argument the second is a result, not an error code, and comes back
    // unchanged.
    EXPECT_EQ(CheckOpenResult(0, 9, "X"), 9);
}

}  // namespace
