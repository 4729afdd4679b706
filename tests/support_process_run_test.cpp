// The runner every test starts programs with: input larger than a pipe holds
// goes in while output comes out (no deadlock), the two streams stay apart
// unless merged, the folder and environment reach the child, and a run that
// would not end is killed instead of hanging the test.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>

#include "tests/support/process_run.h"
#include "tests/support/temp_folder.h"

namespace {

TEST(ProcessRun, InputOutputFolderAndEnvironmentReachTheChild) {
    const std::string big(1 << 20, 'x');  // far beyond a pipe's 64 KB
    sfxtest::RunOptions o;
    o.input = big;
    auto r = sfxtest::RunProgram("/bin/cat", {}, o);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.size(), big.size());
    EXPECT_EQ(r.out, big);

    sfxtest::TempFolder folder("sfx-run");
    sfxtest::RunOptions there;
    there.cwd = folder / "made";
    there.env = {"SFX_RUN_WORD=word"};
    r = sfxtest::RunProgram("/bin/sh", {"-c", "pwd; echo $SFX_RUN_WORD; echo apart >&2; exit 3"}, there);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, (folder / "made").string() + "\nword\n");
    EXPECT_EQ(r.err, "apart\n");

    there.errIntoOut = true;
    r = sfxtest::RunProgram("/bin/sh", {"-c", "echo one; echo two >&2"}, there);
    EXPECT_EQ(r.out, "one\ntwo\n");
    EXPECT_EQ(r.err, "");

    r = sfxtest::RunProgram("/bin/sh", {"-c", "read line; echo \"[$line]\""});
    EXPECT_EQ(r.out, "[]\n") << "no input reads as the end of it";
}

TEST(ProcessRun, ARunThatWouldNotEndIsKilled) {
    sfxtest::RunOptions o;
    o.timeoutSeconds = 1;
    const auto r = sfxtest::RunProgram("/bin/sleep", {"600"}, o);
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.signal, SIGKILL);
}

}  // namespace
