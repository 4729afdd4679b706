// Self-extracting files made by create, run through the host stub: every
// file comes back byte for byte, with its date, its stored path and the
// comments on the console.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/tool_test_util.h"
#include "tools/tool_create.h"

namespace {

using namespace tooltest;

#if SFX_HAVE_HOST_STUB

TEST(WithStub, FilesMadeByCreateExtractByteExactWithDatesPathsAndComments) {
    ScratchDir d;
    std::string big;
    for (int i = 0; i < 150000; ++i) big.push_back(static_cast<char>("abcabcabd"[i % 9] + i / 20000));
    const std::pair<const char*, std::string> files[] = {
        {"top.txt", "top level\r\n"},
        {"docs/Read Me.txt", "read me"},
        {"docs/big.dat", big},
        {"docs/deeper/empty", ""},
    };
    const time_t when = LocalTime(2019, 12, 31, 23, 58, 44);
    for (const auto& [path, data] : files) {
        WriteFile(d / ("src/" + std::string(path)), data);
        SetMtime(d / ("src/" + std::string(path)), when);
    }
    WriteFile(d / "notes.tsv", (d / "src/docs/big.dat") + "\tthe big one\n");
    sfx::CreateOptions o;
    o.output = d / "setup.exe";
    o.inputs = {d / "src"};
    o.recurse = true;
    o.comment = "Welcome to the demo";
    o.memberComments = d / "notes.tsv";
    o.stub = std::string(SFX_BINARY_DIR) + "/sfxstub";
    o.quiet = true;
    std::ostringstream out, err;
    ASSERT_EQ(sfx::RunCreate(o, out, err), 0) << err.str();

    fs::create_directories(d / "run");
    const auto r = RunCommand("cd " + Quote(d / "run") + " && " + Quote(o.output) + " /N /P");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Welcome to the demo"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("the big one"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Continue?"), std::string::npos) << "/N asks nothing";
    const std::pair<const char*, const char*> back[] = {{"TOP.TXT", "top.txt"},
                                                        {"DOCS/READ_ME.TXT", "docs/Read Me.txt"},
                                                        {"DOCS/BIG.DAT", "docs/big.dat"},
                                                        {"DOCS/DEEPER/EMPTY", "docs/deeper/empty"}};
    for (const auto& [got, from] : back) {
        EXPECT_EQ(ReadFile(d / ("run/" + std::string(got))), ReadFile(d / ("src/" + std::string(from)))) << got;
        EXPECT_EQ(Mtime(d / ("run/" + std::string(got))), when) << got;
    }
    EXPECT_EQ(Tree(d / "run").size(), 6u) << "four files and two directories, nothing else";
}

#else

TEST(WithStub, DISABLED_NeedsTheHostStub) {}

#endif

}  // namespace
