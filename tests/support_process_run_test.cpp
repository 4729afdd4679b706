// The runner every test starts programs with: input larger than a pipe holds
// goes in while output comes out (no deadlock), the two streams stay apart
// unless merged, the folder, environment, limits and umask reach the child,
// a watcher acts on the run at the moment it chooses, and neither a run that
// would not end nor a process it leaves behind hangs the test.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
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

TEST(ProcessRun, LimitsUmaskAndAClosedInputReachTheChild) {
    sfxtest::TempFolder folder("sfx-run");
    sfxtest::RunOptions o;
    o.cwd = folder.Path();
    o.limits = {{RLIMIT_FSIZE, 1000}};
    o.umask = 027;
    o.inputClosed = true;
    // Past the limit the write fails (the size signal is not ignored in the
    // child, so dd ends by it); 0 has no descriptor behind it.
    auto r = sfxtest::RunProgram("/bin/sh", {"-c", "umask; ulimit -f; [ -e /proc/self/fd/0 ] || echo closed; "
                                                   "exec dd if=/dev/zero of=big bs=600 count=2 2>/dev/null"}, o);
    EXPECT_EQ(r.out, "0027\n1\nclosed\n");  // ulimit -f counts blocks of 512 bytes
    EXPECT_EQ(r.signal, SIGXFSZ);
    EXPECT_EQ(std::filesystem::file_size(folder / "big"), 1000u);
}

TEST(ProcessRun, TheWatcherActsOnTheRunAtItsMoment) {
    // Keys typed in answer to what the child said, then the end of input.
    sfxtest::RunOptions asked;
    asked.keepInputOpen = true;
    asked.watch = [answered = false](sfxtest::Running& run) mutable {
        if (answered || run.Out().find("name? ") == std::string::npos) return;
        run.Type("one\n");
        run.EndInput();
        answered = true;
    };
    auto r = sfxtest::RunProgram("/bin/sh", {"-c", "printf 'name? '; read a; echo \"[$a]\"; cat"}, asked);
    EXPECT_EQ(r.out, "name? [one]\n");
    EXPECT_EQ(r.status, 0);

    // Output left unread holds the child at a full pipe until the signal
    // comes: the signal ends it, not the end of its work.
    sfxtest::RunOptions held;
    held.outputPipeSize = 4096;
    int calls = 0;
    held.watch = [&calls](sfxtest::Running& run) {
        if (++calls < 200) {
            run.ReadOutput(false);
        } else if (calls == 200) {
            run.Signal(SIGTERM);
            run.ReadOutput(true);
        }
    };
    r = sfxtest::RunProgram("/usr/bin/head", {"-c", "10000000", "/dev/zero"}, held);
    EXPECT_EQ(r.signal, SIGTERM);
    EXPECT_LT(r.out.size(), 1000000u);

    // The reader goes away: the next write ends the child as a shell's
    // pipe would.
    sfxtest::RunOptions gone;
    gone.watch = [](sfxtest::Running& run) { run.CloseOutput(); };
    r = sfxtest::RunProgram("/usr/bin/yes", {}, gone);
    EXPECT_EQ(r.signal, SIGPIPE);
}

// On a terminal the child has it on all three descriptors at the size
// asked; keys typed reach it, the interrupt character reaches its group, and
// the modes it sets are seen while it runs and once it has ended.
TEST(ProcessRun, OnATerminalTheChildHasATerminalOfItsOwn) {
    sfxtest::RunOptions o;
    o.terminal = true;
    o.terminalRows = 30;
    o.terminalColumns = 100;
    o.watch = [answered = false](sfxtest::Running& run) mutable {
        if (answered || run.Out().find("name? ") == std::string::npos) return;
        run.Type("one\r");
        answered = true;
    };
    auto r = sfxtest::RunProgram(
        "/bin/sh", {"-c", "test -t 0 && test -t 1 && test -t 2 && stty size && printf 'name? ' && read a && "
                          "echo \"[$a]\" >&2 && stty -echo"},
        o);
    if (!r.modes) GTEST_SKIP() << "no pseudo-terminal on this machine";
    EXPECT_EQ(r.out, "30 100\r\nname? one\r\n[one]\r\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.modes->c_lflag & ECHO, 0u) << "the modes as the child left them";

    sfxtest::RunOptions interrupted;
    interrupted.terminal = true;
    bool readKeysOneByOne = false;
    interrupted.watch = [&readKeysOneByOne, typed = false](sfxtest::Running& run) mutable {
        if (typed || run.Out().find("ready") == std::string::npos) return;
        const std::optional<termios> modes = run.Modes();
        readKeysOneByOne = modes && (modes->c_lflag & ICANON) == 0;
        run.Type("\x03");
        typed = true;
    };
    r = sfxtest::RunProgram("/bin/sh", {"-c", "stty -icanon && printf ready && exec sleep 60"}, interrupted);
    EXPECT_TRUE(readKeysOneByOne);
    EXPECT_EQ(r.signal, SIGINT);
    ASSERT_TRUE(r.modes);
    EXPECT_EQ(r.modes->c_lflag & ICANON, 0u);
}

// Whether pid has ended (gone, or a zombie yet to be reaped), waiting up to
// five seconds for it.
bool Ended(int pid) {
    for (int i = 0; i < 5000; ++i) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) return true;
        const size_t paren = line.rfind(')');
        if (paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'Z') return true;
        poll(nullptr, 0, 1);
    }
    return false;
}

// A process the child leaves behind keeps the pipes open: the run still
// ends soon after the child, with what the child wrote, and the process
// goes with it; so does one that let go of the pipes, and one of a run
// killed at its deadline.
TEST(ProcessRun, NothingTheRunLeavesBehindOutlivesIt) {
    auto r = sfxtest::RunProgram("/bin/sh", {"-c", "sleep 60 & echo $!; exit 4"});
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.err.find("left behind"), std::string::npos) << r.err;
    int leftBehind = std::atoi(r.out.c_str());
    ASSERT_GT(leftBehind, 0) << r.out;
    EXPECT_TRUE(Ended(leftBehind));

    r = sfxtest::RunProgram("/bin/sh", {"-c", "sleep 60 >/dev/null 2>&1 & echo $!"});
    EXPECT_EQ(r.status, 0);
    leftBehind = std::atoi(r.out.c_str());
    ASSERT_GT(leftBehind, 0) << r.out;
    EXPECT_TRUE(Ended(leftBehind));

    sfxtest::RunOptions o;
    o.timeoutSeconds = 1;
    r = sfxtest::RunProgram("/bin/sh", {"-c", "sleep 60 & echo $!; wait"}, o);
    EXPECT_EQ(r.signal, SIGKILL);
    leftBehind = std::atoi(r.out.c_str());
    ASSERT_GT(leftBehind, 0) << r.out;
    EXPECT_TRUE(Ended(leftBehind));
}

// The scratch folder's cleanup opens read-only leftovers to remove them; a
// link left inside to a read-only file and folder outside must not open
// those as well.
TEST(TempFolder, ALinkLeftInsideDoesNotOpenWhatItPointsAt) {
    namespace fs = std::filesystem;
    sfxtest::TempFolder outside("sfx-outside");
    std::ofstream(outside / "kept.txt") << "kept";
    fs::create_directory(outside / "kept");
    fs::permissions(outside / "kept.txt", fs::perms::owner_read);
    fs::permissions(outside / "kept", fs::perms::owner_read | fs::perms::owner_exec);
    fs::path removed;
    {
        sfxtest::TempFolder inside("sfx-inside");
        removed = inside.Path();
        fs::create_directory(inside / "locked");
        fs::create_symlink(outside / "kept.txt", inside / "locked" / "file");
        fs::create_directory_symlink(outside / "kept", inside / "locked" / "folder");
        fs::permissions(inside / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    }
    EXPECT_FALSE(fs::exists(removed));
    EXPECT_EQ(fs::status(outside / "kept.txt").permissions(), fs::perms::owner_read);
    EXPECT_EQ(fs::status(outside / "kept").permissions(), fs::perms::owner_read | fs::perms::owner_exec);
}

TEST(ProcessRun, ARunThatWouldNotEndIsKilled) {
    sfxtest::RunOptions o;
    o.timeoutSeconds = 1;
    const auto r = sfxtest::RunProgram("/bin/sleep", {"600"}, o);
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.signal, SIGKILL);
}

}  // namespace
