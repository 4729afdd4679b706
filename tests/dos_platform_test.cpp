// The DOS services of the 16-bit image, under DOSBox, through the probe
// program dosprobe.exe: each service's result as the probe prints it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "tests/support/dos_harness.h"

namespace fs = std::filesystem;
using dostest::DosDrive;
using dostest::DosOutcome;
using dostest::DosRun;

namespace {

const fs::path ProbeImage = fs::path(SFX_BINARY_DIR) / "dosprobe.exe";

// "name value" lines into a map; the value is the rest of the line.
std::map<std::string, std::string> Lines(const std::string& console) {
    std::map<std::string, std::string> lines;
    std::istringstream in(console);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        auto blank = line.find(' ');
        if (blank == std::string::npos) lines[line] = "";
        else lines[line.substr(0, blank)] = line.substr(blank + 1);
    }
    return lines;
}

class DosPlatform : public ::testing::Test {
protected:
    void SetUp() override {
        if (dostest::DosboxProgram().empty()) GTEST_SKIP() << "dosbox is not installed";
        ASSERT_TRUE(fs::exists(ProbeImage));
        fs::copy_file(ProbeImage, drive.Root() / "PROBE.EXE");
    }
    DosOutcome Run(const DosRun& run) {
        DosOutcome outcome = drive.Run(run);
        EXPECT_TRUE(outcome.finished) << "DOSBox did not finish";
        return outcome;
    }
    DosDrive drive;
};

TEST_F(DosPlatform, EveryServiceGivesItsResult) {
    DosOutcome out = Run({"PROBE.EXE /w  Out\\Dir/P\tX", "", "", 0, {}});
    EXPECT_EQ(out.exitCode, 42);
    auto lines = Lines(out.console);
    // The tail as typed, from the blank behind the name to the CR.
    EXPECT_EQ(lines["tail"], "[ /w  Out\\Dir/P\tX]");
    EXPECT_EQ(lines["version"], "5");
    EXPECT_EQ(lines["path"], "C:\\PROBE.EXE");

    // Memory: DOS's own blocks. The program's block keeps at least the
    // prefix, the code, data and stack; the first block behind it (WorkArea's size)
    // still lies in the data segment, one control block further on.
    EXPECT_EQ(lines["allocate-all"], "fail 8");
    const int largest = std::stoi(lines["largest"]);
    EXPECT_GT(largest, 0x8000);  // DOSBox's conventional memory, given back
    // The 0x400 paragraphs asked for, or what the image needs if that is more.
    EXPECT_EQ(std::stoi(lines["block"]), std::max(0x400, std::stoi(lines["block-needed"])));
    EXPECT_EQ(lines["allocate-work"], "ok");
    EXPECT_EQ(lines["apart"], std::to_string(2515 * 16));
    EXPECT_EQ(lines["work-sum"], "5124711");  // 40214 bytes i & 0xFF, untouched by the next block
    EXPECT_EQ(lines["largest-after"], std::to_string(largest - 2514 - 64 - 2));
    EXPECT_EQ(lines["allocate-too-much"], "fail 8");
    EXPECT_EQ(lines["shrink-newest"], "ok");
    EXPECT_EQ(lines["after-shrunk"], std::to_string(33 * 16));
    EXPECT_EQ(lines["grow-newest"], "ok");
    EXPECT_EQ(lines["grow-older"], "fail 8");
    EXPECT_EQ(lines["shrink-older"], "ok");

    // A 65,024-byte buffer lies beyond the data segment: DOS reads into it,
    // the views copy out of it (at most 1,024 bytes at a time) and into it,
    // and DOS writes from it.
    EXPECT_EQ(lines["allocate-buffer"], "ok");
    EXPECT_EQ(lines["buffer-near"], "0");
    EXPECT_EQ(lines["buffer-read"], std::to_string(std::min<uintmax_t>(65024, fs::file_size(drive.Root() / "PROBE.EXE"))));
    EXPECT_EQ(lines["view-mz"], "1");
    EXPECT_EQ(lines["view-count"], "1024");
    EXPECT_EQ(lines["view-stored"], "abcdefghijklmnopqrstuvwx");
    EXPECT_EQ(lines["buffer-write"], "24");
    EXPECT_EQ(dostest::ReadBytes(drive.Root() / "FAR.BIN"), dostest::ToBytes("abcdefghijklmnopqrstuvwx"));

    // Files: the own file, 32-bit positions, error codes.
    EXPECT_EQ(lines["open-own"], "ok");
    EXPECT_EQ(lines["read-own"], "2");
    EXPECT_EQ(lines.count("MZ"), 1u);
    EXPECT_EQ(lines["seek-current"], "100002");
    EXPECT_EQ(lines["seek-start"], std::to_string(0x12345));
    EXPECT_EQ(lines["read-past-end"], "0");
    EXPECT_EQ(lines["open-missing"], "fail 2");
    EXPECT_EQ(lines["mkdir"], "ok");
    EXPECT_EQ(lines["mkdir-again"].substr(0, 4), "fail");
    EXPECT_EQ(lines["create"], "ok");
    EXPECT_EQ(lines["write"], "7");
    EXPECT_EQ(lines["date"], "ok");
    EXPECT_EQ(lines["close"], "ok");
    EXPECT_EQ(lines["close-again"], "fail 6");
    EXPECT_EQ(lines["create-missing-dir"], "fail 3");
    EXPECT_EQ(lines["create-over-dir"].substr(0, 4), "fail");
    EXPECT_EQ(lines["find"], "ok");
    EXPECT_EQ(lines["found"], "NEW.TXT");
    EXPECT_EQ(lines["find-dir"].substr(0, 4), "fail");  // attributes 7 leave directories out
    EXPECT_EQ(lines["find-missing"].substr(0, 4), "fail");
    EXPECT_EQ(lines["area-kept"], "1");
    EXPECT_EQ(lines["area-restored"], "1");
    EXPECT_EQ(lines["delete"], "ok");
    EXPECT_EQ(lines["delete-missing"], "fail 2");
    EXPECT_TRUE(fs::is_directory(drive.Root() / "SUB"));
    EXPECT_EQ(dostest::ReadBytes(drive.Root() / "SUB" / "NEW.TXT"), dostest::ToBytes("hello\r\n"));
    EXPECT_FALSE(fs::exists(drive.Root() / "DEL.TXT"));

    // The console passes bytes through untranslated.
    EXPECT_NE(out.console.find("bytes \xB0\xDB\x08\x09|\r\n"), std::string::npos);
}

// Redirected key input: every byte comes back, echoed, CR and LF as they
// are; at the end of the input the reads report the end instead of
// returning junk or waiting, so the probe ends.
TEST_F(DosPlatform, RedirectedKeysEndWithTheInput) {
    struct Case {
        std::string keys;
        std::string echoed;
    };
    for (const Case& c : {Case{"", ""}, Case{"y", "y"}, Case{"x7\r\nN\x1A", "x7\r\nN\x1A"}}) {
        DosDrive own;
        fs::copy_file(ProbeImage, own.Root() / "PROBE.EXE");
        DosOutcome out = own.Run({"PROBE.EXE K", c.keys, "", 0, {}});
        EXPECT_TRUE(out.finished);
        EXPECT_EQ(out.exitCode, 3);
        EXPECT_NE(out.console.find("keys [" + c.echoed + "]\r\n"), std::string::npos)
            << "keys " << testing::PrintToString(c.keys) << ": " << out.console;
    }
}

// Below DOS 3 the environment carries no program path: the copy the
// program sees ends with an empty one, and the version says 2.
TEST_F(DosPlatform, OldDosGivesNoPath) {
    DosOutcome out = Run({"PROBE.EXE K", "", "", 2, {}});
    auto lines = Lines(out.console);
    EXPECT_EQ(lines["version"], "2");
    EXPECT_EQ(lines["path"], "");
}

// An environment larger than the program's copy of it: variables are left
// out, the program's path is kept whole.
TEST_F(DosPlatform, CrowdedEnvironmentKeepsThePath) {
    DosRun run{"PROBE.EXE K", "", "", 0, {}};
    for (char c = 'A'; c <= 'L'; ++c) run.setup.push_back(std::string("set VAR") + c + "=" + std::string(60, c));
    DosOutcome out = Run(run);
    EXPECT_EQ(Lines(out.console)["path"], "C:\\PROBE.EXE");
}

}  // namespace
