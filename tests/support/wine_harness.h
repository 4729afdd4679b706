// Runs Windows programs under Wine, headless: one fresh prefix in a
// temporary folder per test program (booted once, on first use, served by
// one server kept running until the prefix is removed at exit), DISPLAY
// unset, Wine's own messages off. Drives
// T: and A: stand for one folder of the prefix's, emptied before each run
// (it is never moved or made anew, so that no drive mapping Wine may hold
// goes stale), for the scenario rows that name a drive.
#ifndef SFX_TESTS_SUPPORT_WINE_HARNESS_H
#define SFX_TESTS_SUPPORT_WINE_HARNESS_H

#include <filesystem>
#include <string>
#include <vector>

namespace winetest {

// The wine program, or empty when it is not installed.
std::string WineProgram();

struct WineOutcome {
    bool ran = false;       // the wine launcher ended normally
    std::string console;    // the program's standard output, bytes as written
    int exitCode = -1;      // the process's exit status, 0 to 255
    std::string errors;     // what the program and Wine wrote to standard error
};

// The prefix of this test program; booted on the first call. Empty when it
// could not be made (the reason is in *why).
const std::filesystem::path& Prefix(std::string* why);

// The words that put a shell command into this test program's Wine: the
// prefix, Wine's messages off, UTF-8 words; DISPLAY unset, or display when
// one is named (an X server the caller started, for windowed programs).
std::string WineEnvironment(const std::string& display = "");

// The folder that T: and A: stand for, emptied; the prefix must exist.
const std::filesystem::path& FreshDrive();

// Runs program (a Windows path such as T:\TEST.EXE) with --progress and
// args in cwd, with keys as standard input and standard output to a file
// (both through pipes when pipes is set). A run that has not ended within
// deadlineSeconds is killed with everything of the prefix's (its server
// started again for the runs behind) and fails the test that made it
// ("... killed after N s under Wine"; ran false), so a hanging program
// never holds the suite until its own timeout.
WineOutcome RunUnderWine(const std::string& program, const std::vector<std::string>& args,
                         const std::filesystem::path& cwd, const std::string& keys, bool pipes = false,
                         unsigned deadlineSeconds = 300);

}  // namespace winetest

#endif
