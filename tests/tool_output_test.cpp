// What sfxtool create may write over, and how it takes comments: the cases
// a wrong argument order or a careless path would hurt, each through the
// real program; and the one rule for comment escapes and line ends.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "archive/sfx_reader.h"
#include "tests/tool_test_util.h"

namespace {

using namespace tooltest;

const std::string Tool = std::string(SFX_BINARY_DIR) + "/sfxtool";

// The refused runs share one scratch folder, so the checks after the loop speak for the six of
// them together. They must stay ahead of the two -f runs, which replace notes.txt and the link on
// purpose. The input b.txt is valid in each case, which leaves the output path as the reason for a
// refusal.
TEST(CreateOutput, NothingIsLostToAWrongOutput) {
    ScratchDir d;
    WriteFile(d / "notes.txt", "my notes");
    WriteFile(d / "b.txt", "bee");
    WriteFile(d / "target.txt", "target");
    fs::create_directories(d / "folder");
    ::mkfifo((d / "fifo").c_str(), 0644);
    // The link's target has known text, so a write that went through the link would show up as a
    // changed target.txt.
    fs::create_symlink(d / "target.txt", d / "link");
    // Starts with a space because it is appended straight after the quoted output path.
    const std::string in = " " + Quote(d / "b.txt");
    const struct {
        const char* what;
        std::string args;
        int status;
        // Searched for anywhere in the output, so a case may give just the telling end of a
        // message.
        std::string says;
    } cases[] = {
        {"the arguments swapped: an existing file", "create --stub none " + Quote(d / "notes.txt") + in, 3,
         "sfxtool: create: " + std::string(d / "notes.txt") + ": exists; use -f to replace it"},
        {"a folder, even with -f", "create -f --stub none " + Quote(d / "folder") + in, 3, ": is a directory"},
        {"a FIFO, even with -f", "create -f --stub none " + Quote(d / "fifo") + in, 3, ": is a FIFO; not written"},
        {"a device, even with -f", "create -f --stub none /dev/null" + in, 3, "/dev/null: is a device; not written"},
        {"a link without -f", "create --stub none " + Quote(d / "link") + in, 3, "exists (a symbolic link)"},
        {"a folder that is not there", "create --stub none " + Quote(d / "nodir/out.exe") + in, 3,
         "its folder " + std::string(d / "nodir") + ": No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = RunCommand(Tool + " " + c.args);
        EXPECT_EQ(r.status, c.status) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    }
    EXPECT_EQ(ReadFile(d / "notes.txt"), "my notes");
    EXPECT_EQ(ReadFile(d / "target.txt"), "target");
    EXPECT_TRUE(fs::is_symlink(d / "link"));
    EXPECT_TRUE(fs::is_fifo(d / "fifo"));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    // A refused output path must not leave a newly made folder behind.
    EXPECT_FALSE(fs::exists(d / "nodir"));

    // With -f: a file is replaced, and a link itself, never its target.
    auto r = RunCommand(Tool + " create -q -f --stub none " + Quote(d / "notes.txt") + in);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(ReadFile(d / "notes.txt"), "my notes");
    r = RunCommand(Tool + " create -q -f --stub none " + Quote(d / "link") + in);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_FALSE(fs::is_symlink(d / "link"));
    EXPECT_EQ(ReadFile(d / "target.txt"), "target");
}

std::string StoredComment(const std::string& file) {
    const std::string bytes = ReadFile(file);
    const std::vector<uint8_t> data(bytes.begin(), bytes.end());
    const sfx::Archive a = sfx::ReadArchive(data, sfx::FindArchiveStart(data));
    return a.comments.empty() ? "<none>" : a.comments[0];
}

TEST(CreateComments, OneRuleForEscapesAndLineEnds) {
    ScratchDir d;
    WriteFile(d / "a.txt", "a");
    // Mixes bare LF with CR LF: the first must become CR LF, the second must not gain another CR,
    // and --raw-comment must leave both alone.
    WriteFile(d / "lf.txt", "one\ntwo\r\nthree\n");
    const struct {
        const char* what;
        std::string options;
        std::string stored;
    } cases[] = {
        {"typed, with escapes", "-c 'one\\ntwo\\\\n'", "one\r\ntwo\\n"},
        {"typed, a CR LF escape stays one line end", "-c 'a\\r\\nb'", "a\r\nb"},
        {"typed, raw", "--raw-comment -c 'one\\ntwo'", "one\ntwo"},
        {"a file, as it stands but for LF", "--comment-file " + Quote(d / "lf.txt"), "one\r\ntwo\r\nthree\r\n"},
        {"a file, raw", "--raw-comment --comment-file " + Quote(d / "lf.txt"), "one\ntwo\r\nthree\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // c is a reference into cases, so the pointer difference is its index: the first case
        // writes c0.sfx, the second c1.sfx.
        const std::string out = d / ("c" + std::to_string(&c - cases) + ".sfx");
        const auto r = RunCommand(Tool + " create -q --stub none " + c.options + " " + Quote(out) + " " +
                                  Quote(d / "a.txt"));
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(StoredComment(out), c.stored);
    }
    const auto r = RunCommand(Tool + " create -q --stub none -c 'a\\q' " + Quote(d / "x.sfx") + " " +
                              Quote(d / "a.txt"));
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.output.find("sfxtool: create: -c: unknown escape \\q"), std::string::npos) << r.output;
}

}  // namespace
