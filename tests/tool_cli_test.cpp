#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <set>

#include "tests/support/process_run.h"
#include "tests/tool_test_util.h"

namespace {

using namespace tooltest;

const std::string Tool = std::string(SFX_BINARY_DIR) + "/sfxtool";

// A listing or a test whose output never arrived is not a success: into a
// full device every command that prints ends with 3.
TEST(Cli, OutputIntoAFullDeviceEndsWithThree) {
    if (!std::ifstream("/dev/full")) GTEST_SKIP() << "no /dev/full";
    ScratchDir d;
    WriteFile(d / "a.txt", "alpha");
    const std::string out = Quote(d / "a.sfx");
    ASSERT_EQ(RunCommand(Tool + " c -q --stub none " + out + " " + Quote(d / "a.txt")).status, 0);
    for (const std::string& command : {"list", "list --json", "test -v", "extract -p"}) {
        const auto r = RunCommand("(" + Tool + " " + command + " " + out + " > /dev/full)");
        EXPECT_EQ(r.status, 3) << command << "\n" << r.output;
        EXPECT_NE(r.output.find("write failed"), std::string::npos) << command << "\n" << r.output;
    }
}

// A FIFO where a file is read held the open for ever: refused, as create
// refuses one among its inputs. Each run has a guard, so that a hang fails
// the test instead of holding up the suite.
TEST(Cli, AFifoGivenAsAFileIsRefusedAtOnce) {
    ScratchDir d;
    WriteFile(d / "a.txt", "alpha");
    const std::string fifo = d / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const std::string out = Quote(d / "o.sfx"), in = Quote(d / "a.txt");
    for (const std::string& args : {"list " + Quote(fifo), "test " + Quote(fifo), "extract -p " + Quote(fifo),
                                    "create --stub " + Quote(fifo) + " " + out + " " + in,
                                    "create --comment-file " + Quote(fifo) + " " + out + " " + in,
                                    "create --member-comments " + Quote(fifo) + " " + out + " " + in}) {
        const auto r = RunCommand("timeout -s KILL 60 " + Tool + " " + args);
        EXPECT_EQ(r.status, 3) << args << "\n" << r.output;
        EXPECT_NE(r.output.find("not a regular file"), std::string::npos) << args << "\n" << r.output;
    }
}

TEST(Cli, SubcommandsAliasesHelpVersionAndExitStatuses) {
    ScratchDir d;
    WriteFile(d / "a.txt", "alpha");
    const std::string out = Quote(d / "a.sfx");
    struct Case {
        std::string args;
        int status;
        std::string shows;
    };
    const Case cases[] = {
        {"--version", 0, "sfxtool 0."},
        {"--help", 0, "Exit status"},
        {"create --help", 0, "--member-comments"},
        {"x --help", 0, "--skip-existing"},
        {"c --best -m 11 --stub none " + Quote(d / "b.sfx") + " " + Quote(d / "a.txt"), 0, "1 member"},
        {"c -q --stub none " + out + " " + Quote(d / "a.txt"), 0, ""},
        {"l " + out, 0, "A.TXT"},
        {"t " + out, 0, "1 member tested, 0 failed"},
        {"x -q " + out + " -d " + Quote(d / "dest"), 0, ""},
        // Every error line begins with "sfxtool: " and says what is wrong.
        {"", 2, "sfxtool: a command is required: create, list, test or extract\n(see 'sfxtool --help')"},
        {"frobnicate", 2, "sfxtool: unknown command 'frobnicate'; the commands are create, list, test and extract"},
        {"list --frob " + out, 2, "sfxtool: The following argument was not expected: --frob"},
        {"create " + out, 2, "sfxtool: PATH is required"},
        {"c -m 7 --stub none " + out + " " + Quote(d / "a.txt"), 2, "sfxtool: --method: 7 not in {auto,2,10,11,lzma,14}"},
        {"extract " + out + " --overwrite --skip-existing", 2, "sfxtool: --overwrite excludes --skip-existing"},
        {"x " + out + " -d " + Quote(d / "dest"), 1, "sfxtool: a.txt: exists; not replaced"},
        {"x " + out + " NOPE.TXT -d " + Quote(d / "none"), 1, "sfxtool: NOPE.TXT: no member matches"},
        {"l " + Quote(d / "a.txt"), 3, "sfxtool: list: "},
        {"l " + Quote(d / "missing.sfx"), 3, "sfxtool: list: " + std::string(d / "missing.sfx") + ": No such file"},
        {"t " + Quote(d / "missing.sfx"), 3, "sfxtool: test: " + std::string(d / "missing.sfx") + ": No such file"},
        {"x " + Quote(d / "missing.sfx"), 3, "sfxtool: extract: " + std::string(d / "missing.sfx") + ": No such file"},
    };
    for (const auto& c : cases) {
        const auto r = RunCommand(Tool + " " + c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.output;
        EXPECT_NE(r.output.find(c.shows), std::string::npos) << c.args << "\n" << r.output;
    }
    // The member's extension record gives the file back under its own name.
    EXPECT_EQ(ReadFile(d / "dest/a.txt"), "alpha");
}

TEST(Cli, OutputToAPipeHasNoProgressBar) {
    ScratchDir d;
    WriteFile(d / "a.txt", std::string(200000, 'a'));
    const auto r = RunCommand(Tool + " c --stub none " + Quote(d / "a.sfx") + " " + Quote(d / "a.txt"));
    ASSERT_EQ(r.status, 0) << r.output;
    // A bar redrawn in place needs carriage returns and shows a rate, so the absence of both shows
    // that none was drawn.
    EXPECT_EQ(r.output.find('\r'), std::string::npos);
    EXPECT_EQ(r.output.find("B/s"), std::string::npos);
}

// Every long option that a command's --help names is in the man page.
TEST(Cli, TheManPageNamesEveryOption) {
    std::ifstream in(std::string(SFX_SOURCE_DIR) + "/docs/sfxtool.1");
    const std::string page((std::istreambuf_iterator<char>(in)), {});
    std::string plain;  // roff's escaped dashes as dashes
    // Only a backslash directly before a dash is dropped: "\-\-best" becomes "--best", while other
    // roff escapes stay as they are.
    for (size_t i = 0; i < page.size(); ++i)
        if (!(page[i] == '\\' && i + 1 < page.size() && page[i + 1] == '-')) plain += page[i];
    for (const char* command : {"create", "list", "test", "extract"}) {
        const auto r = RunCommand(Tool + " " + command + " --help");
        ASSERT_EQ(r.status, 0);
        // Takes each "--" in the help and extends it over letters, digits and dashes, so
        // "--member-comments" is read whole and stops at the following space or comma. A bare "--"
        // is too short to be an option and is skipped below.
        for (size_t at = r.output.find("--"); at != std::string::npos; at = r.output.find("--", at + 2)) {
            size_t end = at + 2;
            while (end < r.output.size() && (std::isalnum(static_cast<unsigned char>(r.output[end])) || r.output[end] == '-'))
                ++end;
            const std::string option = r.output.substr(at, end - at);
            if (option == "--help" || option.size() < 4) continue;
            EXPECT_NE(plain.find(option), std::string::npos) << command << " " << option << " is not in the man page";
        }
    }
}

// On a terminal the bar moves while one large member is compressed, not only
// when it is done.
TEST(Cli, OnATerminalTheBarMovesWithinAMember) {
    ScratchDir d;
    std::string text;
    uint32_t x = 1;
    while (text.size() < 24000000) {
        x = x * 1103515245u + 12345u;
        text.push_back(static_cast<char>('a' + (x >> 16) % 26));
        if ((x >> 8) % 61 == 0) text.push_back('\n');
    }
    WriteFile(d / "big.txt", text);
    sfxtest::RunOptions o;
    o.terminal = true;
    o.timeoutSeconds = 600;  // 24 MB at one thread, under the sanitizers too
    const sfxtest::Outcome r = sfxtest::RunProgram(
        Tool, {"create", "-j1", "-m", "11", "--stub", "none", d / "big.sfx", d / "big.txt"}, o);
    if (!r.modes) GTEST_SKIP() << "no pseudo-terminal on this machine";
    const std::string& shown = r.out;
    ASSERT_EQ(r.status, 0) << shown;
    std::set<int> percents;  // the shares drawn before the member was done
    for (size_t at = shown.find("] "); at != std::string::npos; at = shown.find("] ", at + 2)) {
        const int p = std::atoi(shown.c_str() + at + 2);
        if (p > 0 && p < 100) percents.insert(p);
    }
    EXPECT_GE(percents.size(), 2u) << shown;
}

}  // namespace
