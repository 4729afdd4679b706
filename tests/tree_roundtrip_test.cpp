// A tree out and back as a program tree is (tests/support/program_tree.h):
// links to files and to folders, relative links into other folders, a
// dangling link, empty folders, folders of modes 0700 and 0555 with their
// times, a file with two names, a path 200 folders deep, names with blanks
// and UTF-8. sfxtool create packs it as it stands; the Linux stub (/P) and sfxtool extract must give back the same
// tree: every entry's type, mode, link target and time, and the same bytes
// (diff -r --no-dereference). The archive asks for its folders, so the stub
// needs no /P; -j, or an archive made with --flat, leaves them out.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "tests/support/program_tree.h"
#include "tests/support/temp_folder.h"
#include "tests/tool_test_util.h"

namespace {

namespace fs = std::filesystem;
using tooltest::Quote;
using sfxtest::PutFile;
using tooltest::RunCommand;

const std::string Tool = std::string(SFX_BINARY_DIR) + "/sfxtool";

// Type, mode, link target and time of every entry below root, links not
// followed; the bytes are diff's to compare.
std::map<std::string, std::string> Listing(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        struct stat st {};
        EXPECT_EQ(lstat(it->path().c_str(), &st), 0);
        std::string line;
        if (S_ISLNK(st.st_mode)) {
            line = "link -> " + fs::read_symlink(it->path()).string();
        } else {
            line = std::string(S_ISDIR(st.st_mode) ? "folder " : "file ") + std::to_string(st.st_mode & 07777) +
                   " links " + std::to_string(S_ISDIR(st.st_mode) ? 0 : st.st_nlink);
        }
        line += " at " + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
        out[it->path().lexically_relative(root).string()] = line;
    }
    return out;
}

class TreeRoundTrip : public ::testing::Test {
protected:
    // Below $TMPDIR; read-only folders of the tree do not keep it alive.
    sfxtest::TempFolder folder{"sfxtree"};
    const fs::path root = folder.Path();
    mode_t savedMask = 0;
    void SetUp() override { savedMask = umask(022); }
    void TearDown() override { umask(savedMask); }

    void ExpectSame(const fs::path& src, const fs::path& got, const std::string& how) {
        EXPECT_EQ(Listing(got), Listing(src)) << how;
        const auto diff = RunCommand("diff -r --no-dereference " + Quote(src.string()) + " " + Quote(got.string()));
        EXPECT_EQ(diff.status, 0) << how << "\n" << diff.output;
    }
};

TEST_F(TreeRoundTrip, LinksFoldersModesTimesAndDepthComeBack) {
    const fs::path src = root / "src";
    sfxtest::MakeProgramTree(src);
    const fs::path program = root / "setup";
    const auto made = RunCommand(Quote(Tool) + " create -q -r " + Quote(program.string()) + " " + Quote(src.string()));
    ASSERT_EQ(made.status, 0) << made.output;

    // A destination with blanks, longer than 200 bytes.
    const fs::path dest = root / ("a destination with blanks " + std::string(200, 'x'));
    fs::create_directories(dest / "tool");
    const auto byTool =
        RunCommand(Quote(Tool) + " extract -q " + Quote(program.string()) + " -d " + Quote((dest / "tool").string()));
    EXPECT_EQ(byTool.status, 0) << byTool.output;
    ExpectSame(src, dest / "tool", "sfxtool extract");

    // The archive says it is a tree: its folders come back without /P; the
    // destination, which the DOS command tail could not carry, is entered.
    const auto byStub = RunCommand("cd " + Quote(root.string()) + " && " + Quote(program.string()) + " /N " +
                                   Quote((dest / "stub").string()));
    EXPECT_EQ(byStub.status, 0) << byStub.output;
    ExpectSame(src, dest / "stub", "the Linux stub");
    EXPECT_NE(byStub.output.find("Linking lib/libfoo.so -> libfoo.so.1"), std::string::npos) << byStub.output;
}

TEST_F(TreeRoundTrip, JunkPathsOrAFlatArchiveLeaveTheFoldersOut) {
    const fs::path src = root / "src";
    PutFile(src / "top.txt", "top\n");
    PutFile(src / "sub/inner.txt", "inner\n");
    struct Case {
        const char* what;
        const char* createWords;
        const char* stubWords;
        bool tree;
    };
    const Case cases[] = {
        {"a tree", "", "/N", true},
        {"a tree, -j", "", "/N -j", false},
        {"a tree, --junk-paths with /P", "", "/N /P --junk-paths", false},
        {"--flat", "--flat", "/N", false},
        {"--flat, /P", "--flat", "/N /P", true},
    };
    for (const Case& c : cases) {
        const fs::path program = root / "setup";
        fs::remove(program);
        ASSERT_EQ(RunCommand(Quote(Tool) + " create -q -r " + c.createWords + " " + Quote(program.string()) + " " +
                             Quote(src.string()))
                      .status,
                  0);
        const fs::path out = root / "out";
        fs::remove_all(out);
        fs::create_directories(out);
        const auto run = RunCommand("cd " + Quote(out.string()) + " && " + Quote(program.string()) + " " + c.stubWords);
        EXPECT_EQ(run.status, 0) << c.what << "\n" << run.output;
        EXPECT_EQ(fs::exists(out / "sub/inner.txt"), c.tree) << c.what;
        EXPECT_EQ(fs::exists(out / "inner.txt"), !c.tree) << c.what;
        EXPECT_TRUE(fs::exists(out / "top.txt")) << c.what;
    }
}

// The stub's --list shows the folders and links as sfxtool list does, and
// --test judges them as extraction does: one answer for one archive. An
// unsafe link fails both the run and the test; the test makes nothing.
TEST_F(TreeRoundTrip, ListAndTestShowAndJudgeFoldersAndLinks) {
    const fs::path src = root / "src";
    PutFile(src / "lib/libfoo.so.1", "ELF, as it were\n");
    fs::create_symlink("libfoo.so.1", src / "lib/libfoo.so");
    fs::create_hard_link(src / "lib/libfoo.so.1", src / "lib/second");
    fs::create_directories(src / "empty");
    const fs::path safe = root / "safe", unsafe = root / "unsafe";
    ASSERT_EQ(RunCommand(Quote(Tool) + " create -q -r " + Quote(safe.string()) + " " + Quote(src.string())).status, 0);
    fs::create_symlink("/etc/passwd", src / "lib/passwd");
    ASSERT_EQ(RunCommand(Quote(Tool) + " create -q -r " + Quote(unsafe.string()) + " " + Quote(src.string())).status, 0);
    const fs::path out = root / "out";
    fs::create_directories(out);
    auto run = [&](const fs::path& program, const std::string& words) {
        return RunCommand("cd " + Quote(out.string()) + " && " + Quote(program.string()) + " " + words);
    };

    const auto listed = run(unsafe, "--list");
    EXPECT_EQ(listed.status, 0) << listed.output;
    for (const char* line : {"folder   empty", "symlink  lib/libfoo.so -> libfoo.so.1",
                             "hardlink lib/second => lib/libfoo.so.1", "symlink  lib/passwd -> /etc/passwd (unsafe: refused)"})
        EXPECT_NE(listed.output.find(line), std::string::npos) << line << "\n" << listed.output;

    const auto good = run(safe, "--test");
    EXPECT_EQ(good.status, 0) << good.output;
    EXPECT_NE(good.output.find("Testing lib/libfoo.so -> libfoo.so.1"), std::string::npos) << good.output;
    const auto bad = run(unsafe, "--test");
    EXPECT_EQ(bad.status, 1) << bad.output;
    EXPECT_NE(bad.output.find("Unsafe link refused: lib/passwd -> /etc/passwd"), std::string::npos) << bad.output;
    EXPECT_TRUE(fs::is_empty(out)) << "--test makes nothing";
    EXPECT_EQ(run(unsafe, "/N").status, 1) << "extraction gives the same answer";
}

// What DOS sees of the same tree: files alone under 8.3 names, a path DOS
// cannot hold cut back to a folder that fits, nothing of the links.
TEST_F(TreeRoundTrip, TheDosSideHoldsFilesAloneInPathsItCanHold) {
    const fs::path src = root / "src";
    sfxtest::MakeProgramTree(src);
    const fs::path program = root / "setup.exe";
    ASSERT_EQ(RunCommand(Quote(Tool) + " create -q -r --stub none " + Quote(program.string()) + " " +
                         Quote(src.string()))
                  .status,
              0);
    const auto listed = RunCommand(Quote(Tool) + " list --json " + Quote(program.string()));
    ASSERT_EQ(listed.status, 0) << listed.output;
    size_t members = 0;
    for (size_t at = listed.output.find("\"path\": \""); at != std::string::npos;
         at = listed.output.find("\"path\": \"", at + 1)) {
        const size_t end = listed.output.find('"', at + 9);
        std::string path = listed.output.substr(at + 9, end - (at + 9));
        for (size_t b = path.find("\\\\"); b != std::string::npos; b = path.find("\\\\", b + 1)) path.erase(b, 1);
        EXPECT_LE(path.size(), 79u) << path;
        ++members;
    }
    // bin/tool, lib/libfoo.so.1, the two text files, bottom.txt, inside.txt.
    EXPECT_EQ(members, 6u) << listed.output;
    EXPECT_NE(listed.output.find("\"kind\": \"hardlink\""), std::string::npos);
    EXPECT_NE(listed.output.find("\"kind\": \"symlink\", \"name\": \"lib64\", \"target\": \"lib\""), std::string::npos);
}

}  // namespace
