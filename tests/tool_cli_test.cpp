#include <gtest/gtest.h>

#include "tests/tool_test_util.h"

namespace {

using namespace tooltest;

const std::string Tool = std::string(SFX_BINARY_DIR) + "/sfxtool";

TEST(Cli, SubcommandsAliasesHelpVersionAndExitStatuses) {
    ScratchDir d;
    WriteFile(d / "a.txt", "alpha");
    const std::string out = Quote(d / "a.sfx");
    struct Case {
        std::string args;
        int status;
        const char* shows;
    };
    const Case cases[] = {
        {"--version", 0, "sfxtool 0."},
        {"--help", 0, "Exit status"},
        {"create --help", 0, "--member-comments"},
        {"x --help", 0, "--skip-existing"},
        {"", 2, "subcommand"},
        {"create " + out, 2, "PATH"},
        {"frobnicate", 2, ""},
        {"c -m 7 --stub none " + out + " " + Quote(d / "a.txt"), 2, "auto"},
        {"c --best -m 11 --stub none " + Quote(d / "b.sfx") + " " + Quote(d / "a.txt"), 0, "1 member"},
        {"c -q --stub none " + out + " " + Quote(d / "a.txt"), 0, ""},
        {"extract " + out + " --overwrite --skip-existing", 2, "excludes"},
        {"l " + out, 0, "A.TXT"},
        {"t " + out, 0, "1 member tested, 0 failed"},
        {"x -q " + out + " -d " + Quote(d / "dest"), 0, ""},
        {"x " + out + " -d " + Quote(d / "dest"), 1, "exists"},
        {"l " + Quote(d / "a.txt"), 3, "not a self-extracting file"},
        {"t " + Quote(d / "missing.sfx"), 2, "missing.sfx"},
    };
    for (const auto& c : cases) {
        const auto r = RunCommand(Tool + " " + c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.output;
        EXPECT_NE(r.output.find(c.shows), std::string::npos) << c.args << "\n" << r.output;
    }
    EXPECT_EQ(ReadFile(d / "dest/A.TXT"), "alpha");
}

TEST(Cli, OutputToAPipeHasNoProgressBar) {
    ScratchDir d;
    WriteFile(d / "a.txt", std::string(200000, 'a'));
    const auto r = RunCommand(Tool + " c --stub none " + Quote(d / "a.sfx") + " " + Quote(d / "a.txt"));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find('\r'), std::string::npos);
    EXPECT_EQ(r.output.find("B/s"), std::string::npos);
}

}  // namespace
