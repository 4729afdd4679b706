// Installers through the real programs: sfxtool create --run/--temp, then
// the shipped Linux stubs (the other processor's under user-mode emulation)
// running the maker's program. What the program sees (its words, its
// environment, its working folder), the statuses that come back (its own,
// 128 + N after a signal, 126 and 127), when it must not run (a member
// declined, damaged or refused; a file planted in its place), the private
// temporary folder (gone after success, failure and a signal to the stub
// while the program runs; a noexec one), and the words --no-run, --keep
// and --. Attacks are archives made as an attacker would make them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "format/archive_record.h"
#include "format/crc16.h"
#include "format/extension_record.h"
#include "archive/sfx_writer.h"
#include "tests/support/dos_harness.h"
#include "tests/support/process_run.h"
#include "tests/tool_test_util.h"

namespace {

using namespace tooltest;

const std::string Bin = SFX_BINARY_DIR;
const std::string Tool = Bin + "/sfxtool";

// The program of most cases: its words one a line in brackets, then where
// it ran and what it was told, then the status it is asked for.
const char* const EchoProgram =
    "#!/bin/sh\n"
    "echo \"argv0=$0\"\n"
    "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n"
    "echo \"pwd=$(pwd)\"\n"
    "echo \"dest=$SFX_DEST\"\n"
    "echo \"archive=$SFX_ARCHIVE\"\n"
    "echo \"home=$HOME\"\n"
    "exit ${STATUS:-0}\n";

std::string Which(const std::string& program) {
    const tooltest::Run r = RunCommand("command -v " + program);
    if (r.status != 0 || r.output.empty()) return "";
    return r.output.substr(0, r.output.find('\n'));
}

struct StubUnderTest {
    std::string word;      // the --stub word
    std::string launcher;  // "" for this machine's own, else the emulator
};

bool Resolve(bool foreign, StubUnderTest& s, std::string& why) {
    if (!foreign) {
        s = {SFX_NATIVE_STUB, ""};
        return true;
    }
    s.word = SFX_FOREIGN_STUB;
    if (access((Bin + "/sfxstub-" + s.word).c_str(), X_OK) != 0) {
        why = "the " + s.word + " stub is not built (its cross compiler is not installed)";
        return false;
    }
    const std::string qemu = s.word == "linux-arm64" ? "qemu-aarch64" : "qemu-x86_64";
    s.launcher = Which(qemu);
    if (s.launcher.empty()) s.launcher = Which(qemu + "-static");
    if (s.launcher.empty()) {
        why = "no " + qemu + " to run the " + s.word + " stub";
        return false;
    }
    return true;
}

// The console without the progress bar.
std::string Plain(const std::string& console) {
    std::string out;
    for (size_t i = 0; i < console.size(); ++i) {
        if (console[i] == '\b' || console[i] == '\r') continue;
        if (console.compare(i, 3, "\xE2\x96\x91") == 0 || console.compare(i, 3, "\xE2\x96\x88") == 0) {
            i += 2;
            continue;
        }
        out += console[i];
    }
    return out;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class Installer : public ::testing::TestWithParam<bool> {
protected:
    StubUnderTest stub;
    ScratchDir d;
    std::string tmp;  // TMPDIR of every run

    void SetUp() override {
        std::string why;
        if (!Resolve(GetParam(), stub, why)) GTEST_SKIP() << why;
        tmp = d / "tmp";
        fs::create_directories(tmp);
    }
    // Writes files (name, text, mode) below in/ and makes OUT with options.
    std::string Make(const std::string& options, const std::vector<std::tuple<std::string, std::string, int>>& files,
                     int expect = 0) {
        std::string names;
        for (const auto& [name, text, mode] : files) {
            WriteFile(d / ("in/" + name), text);
            chmod((d / ("in/" + name)).c_str(), static_cast<mode_t>(mode));
            names += " " + Quote(name);
        }
        const std::string out = d / "setup.run";
        const tooltest::Run r = RunCommand("cd " + Quote(d / "in") + " && " + Quote(Tool) + " create -q -f --stub " +
                                           stub.word + " " + options + " " + Quote(out) + names);
        EXPECT_EQ(r.status, expect) << r.output;
        made = r.output;
        return out;
    }
    std::string made;  // what create said
    // Runs file in folder dir (made when missing) with the words; env
    // before the command; the keys piped in.
    tooltest::Run Start(const std::string& file, const std::string& dir, const std::string& words,
                        const std::string& env = "", const std::string& keys = "") {
        fs::create_directories(d / dir);
        tooltest::Run r = RunCommand("cd " + Quote(d / dir) + " && printf %s " + Quote(keys) + " | env TMPDIR=" +
                                     Quote(tmp) + " " + env + " " + stub.launcher + " " + Quote(file) + " " + words);
        r.output = Plain(r.output);
        return r;
    }
    bool TmpEmpty() { return fs::is_empty(tmp); }
};

INSTANTIATE_TEST_SUITE_P(Stubs, Installer, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Foreign" : "Native"; });

TEST_P(Installer, TheProgramGetsItsWordsTheUsersWordsItsFolderAndTheTwoVariables) {
    const std::string file =
        Make("--run 'setup.sh \"a b\" \"'\\''\" \"\" ünï --flag=\"q\\\"uote\"'", {{"setup.sh", EchoProgram, 0755}});
    const tooltest::Run r = Start(file, "out", "-n -- 'user word' '' ĉ", "HOME=/home/someone");
    EXPECT_EQ(r.status, 0) << r.output;
    const std::string dest = fs::canonical(d / "out").string();
    EXPECT_TRUE(Has(r.output, "argv0=./setup.sh\n[a b]\n[']\n[]\n[ünï]\n[--flag=q\"uote]\n[user word]\n[]\n[ĉ]\n"
                              "pwd=" + dest + "\ndest=" + dest + "\narchive=" + fs::canonical(file).string() +
                              "\nhome=/home/someone\n"))
        << r.output;
    // What the stub wrote comes before what the program writes.
    EXPECT_LT(r.output.find("Finished."), r.output.find("argv0=")) << r.output;
    // The file the program ran from is the one written, with its mode.
    EXPECT_EQ(ReadFile(d / "out/setup.sh"), EchoProgram);
}

TEST_P(Installer, TheProgramsStatusIsTheMadeFilesAndADeathBySignalIs128PlusN) {
    const std::string program = "#!/bin/sh\n"
                                "[ \"$1\" = kill ] && kill -\"$2\" $$\n"
                                "exit \"$1\"\n";
    const struct {
        std::string words;
        int status;
    } cases[] = {{"0", 0}, {"3", 3}, {"255", 255}, {"kill TERM", 128 + SIGTERM}, {"kill KILL", 128 + SIGKILL}};
    const std::string file = Make("--run 'bin/end.sh'", {{"bin/end.sh", program, 0755}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        const tooltest::Run r = Start(file, "out-" + std::to_string(c.status), "-n -p -- " + c.words);
        EXPECT_EQ(r.status, c.status) << r.output;
    }
}

TEST_P(Installer, AProgramThatCannotBeStartedIsNamedWithTheCauseAnd126) {
    const struct {
        const char* what;
        std::string text;
        int mode;
        std::string says;
    } cases[] = {
        {"no execute permission", EchoProgram, 0644, "cannot run setup.sh: it may not be run"},
        {"a #! line whose program is not there", "#!/no/such/shell\necho ran\n", 0755,
         "cannot run setup.sh: what runs it (its #! line's program, or a loader) is not there"},
        {"no #! line and not a program", "echo ran\n", 0755, "cannot run setup.sh: it is not a program this system runs"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = Make("--run setup.sh", {{"setup.sh", c.text, c.mode}});
        const tooltest::Run r = Start(file, "out" + std::to_string(++n), "-n");
        EXPECT_EQ(r.status, 126) << r.output;
        EXPECT_TRUE(Has(r.output, c.says)) << r.output;
        EXPECT_FALSE(Has(r.output, "ran\n")) << r.output;
    }
    // create warned about the first one.
    Make("--run setup.sh", {{"setup.sh", EchoProgram, 0644}});
    EXPECT_TRUE(Has(made, "not executable")) << made;
}

TEST_P(Installer, ADeclinedOverwriteLeavesTheOldFileUnrunAndTheStatusAt1) {
    const std::string file = Make("--run setup.sh", {{"setup.sh", EchoProgram, 0755}, {"data.txt", "new", 0644}});
    // A file planted at the program's name: declined, so the old one stays.
    const std::string planted = "#!/bin/sh\necho PLANTED\n";
    WriteFile(d / "out/setup.sh", planted);
    chmod((d / "out/setup.sh").c_str(), 0755);
    tooltest::Run r = Start(file, "out", "", "", "n");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_FALSE(Has(r.output, "PLANTED")) << r.output;
    EXPECT_TRUE(Has(r.output, "Not running setup.sh: 1 member was not extracted")) << r.output;
    EXPECT_EQ(ReadFile(d / "out/setup.sh"), planted);
    // Any other member declined holds the program back as well.
    WriteFile(d / "out2/data.txt", "old");
    r = Start(file, "out2", "", "", "n");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_FALSE(Has(r.output, "argv0=")) << r.output;
    // --list and --test run nothing; --no-run shows what would have run.
    for (const char* word : {"--list", "--test"}) {
        r = Start(file, "out3", word);
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_FALSE(Has(r.output, "argv0=")) << r.output;
        EXPECT_FALSE(fs::exists(d / "out3/setup.sh"));
    }
    r = Start(file, "out4", "--no-run -- 'a b'");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Has(r.output, "Not running setup.sh (--no-run): ./setup.sh 'a b'\n")) << r.output;
    EXPECT_FALSE(Has(r.output, "argv0=")) << r.output;
    EXPECT_TRUE(fs::exists(d / "out4/setup.sh"));
    // No at "Continue?" is a declined extraction as well.
    const std::string commented = Make("-c Welcome --run setup.sh", {{"setup.sh", EchoProgram, 0755}});
    r = Start(commented, "out5", "", "", "n");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_TRUE(Has(r.output, "Not running setup.sh: the extraction was declined")) << r.output;
    EXPECT_FALSE(fs::exists(d / "out5/setup.sh"));
}

TEST_P(Installer, TheTemporaryFolderIsPrivateAndGoneAfterSuccessAndFailure) {
    const std::string program = "#!/bin/sh\n"
                                "stat -c %a . > \"$MARK\"\n"
                                "echo \"$SFX_DEST\" >> \"$MARK\"\n"
                                "mkdir -p made/deep && echo x > made/deep/f && chmod 0 made/deep\n"
                                "ln -s \"$KEEP\" link\n"
                                "exit \"$1\"\n";
    const std::string file = Make("--temp --run 'setup.sh'", {{"setup.sh", program, 0755}});
    WriteFile(d / "keep/file", "keep");
    const std::string env = "MARK=" + Quote(d / "mark") + " KEEP=" + Quote(d / "keep");
    for (const char* status : {"0", "5"}) {
        SCOPED_TRACE(status);
        const tooltest::Run r = Start(file, "here", std::string("-- ") + status, env);
        EXPECT_EQ(r.status, std::atoi(status)) << r.output;
        const std::string mark = ReadFile(d / "mark");
        EXPECT_EQ(mark.substr(0, 4), "700\n") << mark;
        EXPECT_EQ(mark.substr(4, tmp.size() + 5), tmp + "/sfx-") << mark;
        EXPECT_TRUE(TmpEmpty());
        EXPECT_TRUE(fs::is_empty(d / "here"));  // the current folder is not the destination
        EXPECT_EQ(ReadFile(d / "keep/file"), "keep");  // the link was removed, not followed
    }
    // --keep keeps it and says where; a destination given is used instead.
    tooltest::Run r = Start(file, "here", "--keep -- 0", env);
    EXPECT_EQ(r.status, 0) << r.output;
    const std::string folder = ReadFile(d / "mark").substr(4);
    EXPECT_TRUE(Has(r.output, "Kept the temporary folder " + folder)) << r.output;
    EXPECT_TRUE(fs::exists(folder.substr(0, folder.size() - 1) + "/setup.sh"));
    fs::permissions(folder.substr(0, folder.size() - 1) + "/made/deep", fs::perms::owner_all);
    fs::remove_all(tmp);
    fs::create_directories(tmp);
    r = Start(file, "here", "given -- 0", env);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(fs::exists(d / "here/given/setup.sh"));
    EXPECT_TRUE(TmpEmpty());
}

// The stub is sent the signal while the program runs: the program gets
// it, the stub waits for it, removes the folder and ends with its status.
// The program's trap ends its sleeper with KILL, which the sleeper cannot
// miss at any moment of its start (a TERM could be lost before the sleeper
// has set its own handling, and it would outlive the run).
TEST_P(Installer, ASignalToTheStubWhileTheProgramRunsGoesToTheProgramAndTheFolderGoes) {
    const std::string program = "#!/bin/sh\n"
                                "if [ \"$1\" = trap ]; then\n"
                                "  trap 'echo trapped > \"$MARK\"; kill -KILL $child; exit 7' TERM\n"
                                "  sleep 600 & child=$!\n"
                                "  echo ready > \"$READY\"\n"
                                "  wait $child\n"
                                "fi\n"
                                "echo ready > \"$READY\"\n"
                                "exec sleep 600\n";
    const std::string file = Make("--temp --run 'setup.sh'", {{"setup.sh", program, 0755}});
    const std::string ready = d / "ready";
    const struct {
        int sig;
        const char* word;
        int status;
    } cases[] = {{SIGTERM, "trap", 7}, {SIGINT, "plain", 128 + SIGINT}, {SIGHUP, "plain", 128 + SIGHUP},
                 {SIGTERM, "plain", 128 + SIGTERM}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.sig)) + " " + c.word);
        fs::remove(d / "mark");
        fs::remove(ready);
        sfxtest::RunOptions o;
        o.env = {"TMPDIR=" + tmp, "READY=" + ready, "MARK=" + d / "mark"};
        // Sent once the program says it is running.
        bool sent = false, folderWhileRunning = false;
        o.watch = [&](sfxtest::Running& run) {
            if (sent || ReadFile(ready) != "ready\n") return;
            folderWhileRunning = !TmpEmpty();
            run.Signal(c.sig);
            sent = true;
        };
        std::vector<std::string> args = {"--", c.word};
        if (!stub.launcher.empty()) args.insert(args.begin(), file);
        const sfxtest::Outcome r = sfxtest::RunProgram(stub.launcher.empty() ? file : stub.launcher, args, o);
        ASSERT_TRUE(sent) << r.out << r.err;
        EXPECT_TRUE(folderWhileRunning);
        ASSERT_EQ(r.signal, 0) << "the stub died of signal " << r.signal;
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(TmpEmpty());
        if (c.status == 7) EXPECT_EQ(ReadFile(d / "mark"), "trapped\n");
    }
}

// Ctrl-C at a terminal reaches the stub and the program alike (one
// foreground group): the stub passes on only what is sent to it alone, so
// the program gets the interrupt once, and the stub ends with its status.
TEST_P(Installer, CtrlCAtATerminalReachesTheProgramOnce) {
    const std::string program = "#!/bin/sh\n"
                                "trap 'echo int >> \"$MARK\"; kill -KILL $child; exit 9' INT\n"
                                "sleep 600 & child=$!\n"
                                "echo ready > \"$READY\"\n"
                                "wait $child\n";
    const std::string file = Make("--temp --run setup.sh", {{"setup.sh", program, 0755}});
    const std::string ready = d / "ready";
    fs::remove(ready);
    sfxtest::RunOptions o;
    o.terminal = true;
    o.env = {"TMPDIR=" + tmp, "READY=" + ready, "MARK=" + d / "mark"};
    // The terminal's interrupt character, as a user types it once the
    // program says it is running.
    bool typed = false;
    o.watch = [&](sfxtest::Running& run) {
        if (typed || ReadFile(ready) != "ready\n") return;
        run.Type("\x03");
        typed = true;
    };
    std::vector<std::string> args;
    if (!stub.launcher.empty()) args.push_back(file);
    const sfxtest::Outcome r = sfxtest::RunProgram(stub.launcher.empty() ? file : stub.launcher, args, o);
    ASSERT_TRUE(r.modes) << r.err;  // the run had its terminal
    ASSERT_TRUE(typed) << r.out;
    ASSERT_EQ(r.signal, 0) << "the stub died of signal " << r.signal << "\n" << r.out;
    EXPECT_EQ(r.status, 9) << r.out;
    EXPECT_EQ(ReadFile(d / "mark"), "int\n");
    EXPECT_TRUE(TmpEmpty());
}

TEST_P(Installer, ANoexecTemporaryFolderSaysHowOutAnd126) {
    const std::string file = Make("--temp --run setup.sh", {{"setup.sh", EchoProgram, 0755}});
    const std::string noexec = d / "noexec";
    fs::create_directories(noexec);
    if (mount("tmpfs", noexec.c_str(), "tmpfs", MS_NOEXEC, "size=4m") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted noexec here (" << std::strerror(errno) << ")";
    const tooltest::Run r = RunCommand("cd " + Quote(d.path().string()) + " && TMPDIR=" + Quote(noexec) + " " +
                                       stub.launcher + " " + Quote(file));
    const bool empty = fs::is_empty(noexec);
    umount(noexec.c_str());
    EXPECT_EQ(r.status, 126) << r.output;
    EXPECT_TRUE(Has(r.output, "cannot run setup.sh: the folder does not allow programs to run; give a destination "
                              "folder or set TMPDIR"))
        << r.output;
    EXPECT_TRUE(empty);
}

TEST(InstallerCreate, RunMustNameAMemberAndNeedsTheRecords) {
    ScratchDir d;
    WriteFile(d / "in/setup.sh", EchoProgram);
    WriteFile(d / "in/sub/tool", EchoProgram);
    chmod((d / "in/setup.sh").c_str(), 0755);
    WriteFile(d / "outside", EchoProgram);
    const struct {
        std::string options;
        int status;
        std::string says;  // on the console, or (status 0) the Runs: line of list
    } cases[] = {
        {"--run ./setup.sh", 0, "Runs: setup.sh\n"},
        {"--run 'SUB/TOOL -x'", 0, "Runs: sub/tool -x\n"},
        {"--run ../outside", 3, "--run ../outside: no member of this archive has that name"},
        {"--run " + Quote(d / "outside"), 3, "no member of this archive has that name"},
        {"--run sub", 3, "--run sub: no member"},
        {"--run 'setup.sh > log'", 3, "a shell would act on '>'"},
        {"--run 'setup.sh $HOME'", 3, "a shell would act on '$'"},
        {"--run \"setup.sh 'open\"", 3, "a single quote that is not closed"},
        {"--run ''", 3, "--run names no program"},
        {"--dos-only --run setup.sh", 3, "which --dos-only leaves out"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const tooltest::Run r = RunCommand("cd " + Quote(d / "in") + " && " + Quote(Tool) + " create -q -f -r " +
                                           c.options + " " + Quote(d / "x.run") + " .");
        EXPECT_EQ(r.status, c.status) << r.output;
        if (c.status != 0) {
            EXPECT_TRUE(Has(r.output, c.says)) << r.output;
            continue;
        }
        const tooltest::Run listed = RunCommand(Quote(Tool) + " list " + Quote(d / "x.run"));
        EXPECT_TRUE(Has(listed.output, c.says)) << listed.output;
    }
    // The listing for scripts has the words as stored.
    const tooltest::Run made = RunCommand("cd " + Quote(d / "in") + " && " + Quote(Tool) +
                                          " create -q -f -r --temp --run \"setup.sh 'a b' ''\" " + Quote(d / "x.run") + " .");
    ASSERT_EQ(made.status, 0) << made.output;
    const tooltest::Run json = RunCommand(Quote(Tool) + " list --json " + Quote(d / "x.run"));
    EXPECT_TRUE(Has(json.output, "\"temp\": true, \"run\": [\"setup.sh\", \"a b\", \"\"]")) << json.output;
    const tooltest::Run text = RunCommand(Quote(Tool) + " list " + Quote(d / "x.run"));
    EXPECT_TRUE(Has(text.output, "Runs: setup.sh 'a b' ''\nUnpacks into: a private temporary folder")) << text.output;
}

// sfxtool extract never runs anything, and the DOS stub passes the field
// over: it extracts the installer's archive as any other.
TEST(InstallerElsewhere, ExtractAndTheDosStubRunNothing) {
    ScratchDir d;
    WriteFile(d / "in/SETUP.BAT", "@echo RAN\r\n");
    WriteFile(d / "in/setup.sh", "#!/bin/sh\necho RAN\n");
    chmod((d / "in/setup.sh").c_str(), 0755);
    tooltest::Run r = RunCommand("cd " + Quote(d / "in") + " && " + Quote(Tool) + " create -q --run setup.sh " +
                                 Quote(d / "x.run") + " setup.sh && " + Quote(Tool) + " extract -q " +
                                 Quote(d / "x.run") + " -d " + Quote(d / "out"));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_FALSE(Has(r.output, "RAN")) << r.output;
    EXPECT_TRUE(fs::exists(d / "out/setup.sh"));

    const fs::path dosStub = fs::path(Bin) / "sfxstub.exe";
    if (!fs::exists(dosStub)) GTEST_SKIP() << "sfxstub.exe is not built";
    if (dostest::DosboxProgram().empty()) GTEST_SKIP() << "dosbox is not installed";
    dostest::DosDrive drive;
    r = RunCommand("cd " + Quote(d / "in") + " && " + Quote(Tool) + " create -q --stub dos --temp --run SETUP.BAT " +
                   Quote((drive.Root() / "SETUP.EXE").string()) + " SETUP.BAT");
    ASSERT_EQ(r.status, 0) << r.output;
    const dostest::DosOutcome out = drive.Run({"SETUP.EXE /N", "", "", 0, {}});
    ASSERT_TRUE(out.finished);
    EXPECT_EQ(out.exitCode, 0) << out.console;
    EXPECT_FALSE(Has(out.console, "RAN")) << out.console;
    EXPECT_FALSE(Has(out.console, "Not running")) << out.console;
    EXPECT_EQ(ReadFile((drive.Root() / "SETUP.BAT").string()), "@echo RAN\r\n");
}

// In an empty root (no /proc, no shell) the stub knows itself by the
// relative path it was started by; the temporary folder it enters does not
// keep it from opening itself again. The program is a static one: a stub.
TEST(InstallerElsewhere, AnEmptyRootStartedByARelativePath) {
    ScratchDir d;
    fs::create_directories(d / "in");
    fs::copy_file(Bin + "/sfxstub", d / "in/prog");
    tooltest::Run r = RunCommand("cd " + Quote(d / "in") + " && " + Quote(Tool) +
                                 " create -q --temp --run 'prog --version' " + Quote(d / "SETUP.EXE") + " prog");
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string root = d / "root";
    fs::create_directories(root + "/t");
    fs::copy_file(d / "SETUP.EXE", root + "/SETUP.EXE");
    chmod((root + "/SETUP.EXE").c_str(), 0755);
    const std::string chroot = Which("chroot"), unshare = Which("unshare");
    if (chroot.empty()) GTEST_SKIP() << "no chroot";
    std::string enter = chroot + " " + Quote(root);
    if (RunCommand(enter + " /SETUP.EXE --version").status != 0) {
        enter = unshare + " --map-root-user " + chroot + " " + Quote(root);
        const tooltest::Run probe = RunCommand(enter + " /SETUP.EXE --version");
        if (probe.status != 0) GTEST_SKIP() << "neither chroot nor unshare can make a root here: " << probe.output;
    }
    r = RunCommand("env -i TMPDIR=/t " + enter + " ./SETUP.EXE");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Has(r.output, "Expanding prog")) << r.output;
    EXPECT_TRUE(Has(r.output, "\nsfxstub ")) << r.output;
    EXPECT_TRUE(fs::is_empty(root + "/t"));
}

// ---- archives made as an attacker makes them --------------------------------

uint16_t Crc16Of(const std::string& s) {
    return Crc16Update(0, static_cast<uint16_t>(s.size()), reinterpret_cast<const uint8_t*>(s.data()));
}

struct Crafted {
    std::string shortName;
    std::string longName;
    std::string data;
    bool badCrc = false;
};

// A symbolic link among the archive's entries: its name and target.
struct Link {
    std::string name, target;
};

sfx::Bytes Build(const std::vector<Crafted>& members, const std::vector<std::string>& run,
                 const std::vector<Link>& links = {}) {
    sfx::ArchivePlan plan;
    for (const auto& l : links) {
        MemberExtension e{};
        e.has = HasName | FieldBit(FieldKind) | FieldBit(FieldTarget);
        e.kind = EntrySymlink;
        e.name = reinterpret_cast<const uint8_t*>(l.name.data());
        e.nameLength = static_cast<uint16_t>(l.name.size());
        e.target = reinterpret_cast<const uint8_t*>(l.target.data());
        e.targetLength = static_cast<uint16_t>(l.target.size());
        uint8_t record[ExtensionRecordMax];
        const uint32_t n = BuildExtension(e, record, sizeof record);
        EXPECT_GT(n, 0u) << l.name;
        plan.entries.push_back(sfx::Bytes(record, record + n));
    }
    const std::string stub = ReadFile(Bin + "/sfxstub");
    plan.stub.assign(stub.begin(), stub.end());
    plan.ownFileName = "SETUP.RUN";
    for (const auto& c : members) {
        sfx::MemberPlan m;
        m.name = c.shortName;
        m.data.assign(c.data.begin(), c.data.end());
        m.expandedSize = static_cast<uint32_t>(c.data.size());
        m.crc = static_cast<uint16_t>(Crc16Of(c.data) ^ (c.badCrc ? 1 : 0));
        MemberExtension e{};
        e.has = HasName | HasMode;
        e.name = reinterpret_cast<const uint8_t*>(c.longName.data());
        e.nameLength = static_cast<uint16_t>(c.longName.size());
        e.mode = 0755;
        uint8_t record[ExtensionRecordMax];
        const uint32_t n = BuildExtension(e, record, sizeof record);
        EXPECT_GT(n, 0u) << c.longName;
        m.extension = sfx::Bytes(record, record + n);
        plan.members.push_back(m);
    }
    std::string words;
    for (const auto& w : run) words += w + '\0';
    ArchiveExtension a{};
    a.has = HasArchiveRun;
    a.run = reinterpret_cast<const uint8_t*>(words.data());
    a.runLength = static_cast<uint16_t>(words.size());
    a.runWords = static_cast<uint16_t>(run.size());
    uint8_t record[ExtensionRecordMax];
    const uint32_t n = BuildArchiveRecord(a, record, sizeof record);
    EXPECT_GT(n, 0u);
    plan.archiveRecord = sfx::Bytes(record, record + n);
    return sfx::BuildSelfExtractor(plan);
}

TEST(InstallerAttack, ARunThatNamesNoFileThisRunWroteNeverRuns) {
    const std::string evil = "#!/bin/sh\necho RAN > \"$0.ran\"; echo RAN\n";
    const struct {
        const char* what;
        std::vector<Crafted> members;
        std::vector<std::string> run;
        std::string words;
        std::string says;
        int status;  // -1: any status but 0
        std::vector<Link> links = {};
    } cases[] = {
        {"a run naming ../x, a member refused as unsafe", {{"X", "../x", evil}}, {"../x"}, "-w -p",
         "Unsafe path refused", 1},
        {"a run naming an absolute path", {{"X", "x", evil}}, {"/bin/sh"}, "-w -p", "it is not a file of this archive", 1},
        {"a run naming a folder of the archive", {{"X", "bin/x", evil}}, {"bin"}, "-w -p",
         "it is not a file of this archive", 1},
        {"a program whose CRC fails", {{"X", "x", evil, true}}, {"x"}, "-w -p", "1 member was not extracted", 1},
        {"two members of the program's name", {{"X", "x", evil}, {"Y", "x", evil}}, {"x"}, "-w -p",
         "the archive holds more than one member of that name", 1},
        // Without /P a later member lands on the program's file: the file
        // there is not the one written for the program.
        {"the program's file replaced by a later member", {{"X", "x", evil}, {"Y", "sub/x", "#!/bin/sh\necho OTHER\n"}},
         {"x"}, "-w", "the file in its place is not the one this run wrote", 126},
        {"a run naming a link of the archive", {{"X", "x", evil}}, {"go"}, "-w -p", "it is not a file of this archive",
         1, {{"go", "x"}}},
        // A link of the archive at the program's name, to another member:
        // whatever is made of it, that file is not run.
        {"a link at the program's name", {{"X", "x", evil}, {"Y", "y", "#!/bin/sh\necho OTHER\n"}}, {"x"}, "-w -p", "",
         -1, {{"x", "y"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir d;
        const std::string file = d / "setup.run";
        WriteBytes(file, Build(c.members, c.run, c.links));
        chmod(file.c_str(), 0755);
        WriteFile(d / "outside/keep", "keep");
        // An old file at the program's name, which must not run either.
        WriteFile(d / "dest/x", evil);
        chmod((d / "dest/x").c_str(), 0755);
        const tooltest::Run r = RunCommand("cd " + Quote(d / "dest") + " && " + Quote(file) + " " + c.words);
        EXPECT_TRUE(Has(r.output, c.says)) << r.output;
        EXPECT_FALSE(Has(r.output, "RAN")) << r.output;
        EXPECT_FALSE(Has(r.output, "OTHER")) << r.output;
        if (c.status < 0)
            EXPECT_NE(r.status, 0) << r.output;
        else
            EXPECT_EQ(r.status, c.status) << r.output;
        EXPECT_EQ(ReadFile(d / "outside/keep"), "keep");
        for (const auto& f : Tree(d.path())) {
            EXPECT_TRUE(f.rfind("dest/", 0) == 0 || f == "outside/" || f == "outside/keep" || f == "setup.run") << f;
            EXPECT_EQ(f.find(".ran"), std::string::npos) << f;
        }
    }
}

}  // namespace
