// The console that waits, under Wine in a virtual display (xvfb-run): a
// console window of the stub's own, as Windows opens one for a program
// started from Explorer, waits for a key with "Press any key to close this
// window." after a run that needed the user (a damaged member, a declined
// one) and closes at once after a clean run; a console shared with the
// program that started the stub, as a shell shares its own, never waits.
// tests/windows_console_owner.cpp opens the console, keeps the keys, reads
// the window and presses the key. Wine makes consoles with usable handles
// only for a prefix booted with a display, so this program boots its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/tool_test_util.h"

namespace {

namespace fs = std::filesystem;
using tooltest::Quote;
using tooltest::RunCommand;

const fs::path Owner = fs::path(SFX_BINARY_DIR) / "tests" / "console-owner.exe";
const fs::path Tool = fs::path(SFX_BINARY_DIR) / "sfxtool";

class WinePrefix {
public:
    WinePrefix() {
        if (!std::getenv("DISPLAY")) {
            why_ = "no display (ctest runs this under xvfb-run)";
            return;
        }
        if (RunCommand("command -v wine").status != 0) {
            why_ = "wine is not installed";
            return;
        }
        base_ = dir_.path();
        // Wine's server and services outlive the commands that start them:
        // their output goes to files, never to a pipe that would stay open.
        if (std::system((Env() + "wineboot -i >/dev/null 2>&1 && " + Env() + "wineserver -w >/dev/null 2>&1").c_str()) != 0) {
            why_ = "wineboot could not make a prefix";
            return;
        }
        std::system((Env() + "wineserver -p >/dev/null 2>&1").c_str());
        ready_ = true;
    }
    ~WinePrefix() {
        if (ready_) std::system((Env() + "wineserver -k >/dev/null 2>&1").c_str());
    }
    const std::string& Why() const { return why_; }
    std::string Env() const {
        return "env WINEPREFIX=" + Quote((base_ / "prefix").string()) +
               " WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' ";
    }
    // console-owner's report of one run in folder.
    std::string Run(const fs::path& folder, const std::string& mode, const std::string& keys,
                    const std::string& command) const {
        const fs::path report = base_ / "report.txt";
        std::system(("cd " + Quote(folder.string()) + " && " + Env() + "wine " + Quote(Owner.string()) + " " + mode +
                     " " + Quote(keys) + " " + Quote(command) + " </dev/null >" + Quote(report.string()) + " 2>&1")
                        .c_str());
        std::string text = tooltest::ReadFile(report.string());
        text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());  // the C run-time's line ends
        return text;
    }

private:
    tooltest::ScratchDir dir_;
    fs::path base_;
    std::string why_;
    bool ready_ = false;
};

TEST(ConsoleWindow, WaitsOnlyInAConsoleOfItsOwnAfterARunThatNeededTheUser) {
    const fs::path stub = fs::path(SFX_BINARY_DIR) / "sfxstub-win64.exe";
    if (!fs::exists(stub) || !fs::exists(Owner)) GTEST_SKIP() << "the Windows stub or console-owner.exe is not built";
    const WinePrefix wine;
    if (!wine.Why().empty()) GTEST_SKIP() << wine.Why();

    const tooltest::ScratchDir dir;
    tooltest::WriteFile(dir / "in/A.TXT", std::string(3000, 'a'));
    ASSERT_EQ(RunCommand(Quote(Tool.string()) + " create -q --dos-only -m 2 --stub windows-x64 " + Quote(dir / "GOOD.EXE") +
                         " " + Quote(dir / "in/A.TXT"))
                  .status,
              0);
    // The same file with a byte of the member's data changed: a CRC mismatch.
    std::string bad = tooltest::ReadFile(dir / "GOOD.EXE");
    bad[bad.find(std::string(100, 'a'))] = 'b';
    tooltest::WriteFile(dir / "BAD.EXE", bad);

    struct Case {
        const char* name;
        const char* mode;
        const char* keys;
        const char* command;
        bool existing;  // OUT\A.TXT is there before the run
        const char* report;
    };
    const Case cases[] = {
        {"own console, a damaged member", "own", "", "BAD.EXE /n OUT", false, "prompt\nexit=1\n"},
        {"own console, a clean run", "own", "", "GOOD.EXE /n OUT", false, "no prompt\nexit=0\n"},
        {"own console, an overwrite declined", "own", "n", "GOOD.EXE /n OUT", true, "prompt\nexit=0\n"},
        {"own console, an overwrite accepted", "own", "y", "GOOD.EXE /n OUT", true, "no prompt\nexit=0\n"},
        {"own console, a destination refused", "own", "", "GOOD.EXE /n OUT\\a|b", false, "prompt\nexit=1\n"},
        {"a shared console, a damaged member", "shared", "", "BAD.EXE /n OUT", false, "no prompt\nexit=1\n"},
        {"a shared console, an overwrite declined", "shared", "n", "GOOD.EXE /n OUT", true, "no prompt\nexit=0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "OUT");
        if (c.existing) tooltest::WriteFile(dir / "OUT/A.TXT", "old");
        const std::string report = wine.Run(dir.path(), c.mode, c.keys, c.command);
        EXPECT_NE(report.find(c.report), std::string::npos) << report;
    }
}

}  // namespace
