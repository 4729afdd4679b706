// sfxtool as users of unzip and tar expect it: stored folders restored by
// default (-j flattens), members chosen by patterns and left out with -x, a
// pattern that takes nothing reported, -p writing the bytes alone to
// standard output, and no temporary file left by an interrupt or a
// file-size limit.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>

#include <sstream>

#include "tests/support/process_run.h"
#include "tests/tool_test_util.h"
#include "tools/tool_extract.h"

namespace {

using namespace tooltest;

const std::string Tool = std::string(SFX_BINARY_DIR) + "/sfxtool";

// A bare archive with a small tree: README.TXT, DOCS\GUIDE.TXT,
// DOCS\NOTES.TXT, SRC\MAIN.C; returns its path.
std::string SmallTree(const ScratchDir& d) {
    sfx::ArchivePlan plan;
    const uint16_t date = sfx::PackDosDate(2001, 2, 3);
    plan.members = {StoredMember("README.TXT", "readme", "", date, 0),
                    StoredMember("GUIDE.TXT", "guide", "DOCS\\", date, 0),
                    StoredMember("NOTES.TXT", "notes", "DOCS\\", date, 0),
                    StoredMember("MAIN.C", "main", "SRC\\", date, 0)};
    const std::string file = d / "tree.sfx";
    WriteBytes(file, sfx::BuildSelfExtractor(plan));
    return file;
}

TEST(ToolSelection, PatternsChooseTheMembersOfEveryCommand) {
    ScratchDir d;
    const std::string file = Quote(SmallTree(d));
    const struct {
        const char* what;
        std::string args;  // behind FILE
        std::vector<std::string> extracted;
        int status;
        std::string says;
    } cases[] = {
        {"no pattern: every member, below its folder", "", {"DOCS/", "DOCS/GUIDE.TXT", "DOCS/NOTES.TXT", "README.TXT", "SRC/", "SRC/MAIN.C"}, 0, ""},
        {"a pattern crosses folders", "'*.TXT'", {"DOCS/", "DOCS/GUIDE.TXT", "DOCS/NOTES.TXT", "README.TXT"}, 0, ""},
        {"any case, / for the backslash", "'docs/g*'", {"DOCS/", "DOCS/GUIDE.TXT"}, 0, ""},
        {"a backslash works too", "'DOCS\\N*'", {"DOCS/", "DOCS/NOTES.TXT"}, 0, ""},
        {"exclusions win", "'*.TXT' -x 'DOCS/*'", {"README.TXT"}, 0, ""},
        {"two patterns", "MAIN.C SRC/MAIN.C README.TXT", {"README.TXT", "SRC/", "SRC/MAIN.C"}, 1,
         "sfxtool: MAIN.C: no member matches"},
        {"-j flattens", "-j 'DOCS/*'", {"GUIDE.TXT", "NOTES.TXT"}, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dest = d / ("x" + std::to_string(&c - cases));
        const auto r = RunCommand(Tool + " extract -q " + file + " " + c.args + " -d " + Quote(dest));
        EXPECT_EQ(r.status, c.status) << r.output;
        EXPECT_EQ(Tree(dest), c.extracted) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    }
    // list and test take the same patterns; their totals are the chosen members'.
    auto r = RunCommand(Tool + " list " + file + " 'docs/*'");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.output.find("2 members"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("README"), std::string::npos) << r.output;
    r = RunCommand(Tool + " test " + file + " -x '*.TXT'");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.output.find("1 member tested, 0 failed"), std::string::npos) << r.output;
    r = RunCommand(Tool + " test " + file + " NONE");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("sfxtool: NONE: no member matches"), std::string::npos) << r.output;
}

TEST(ToolSelection, PipeWritesTheBytesAloneToStandardOutput) {
    ScratchDir d;
    const std::string file = Quote(SmallTree(d));
    const std::string got = d / "got";
    // The group's stderr reaches the check; only stdout goes to the file.
    auto r = RunCommand("(" + Tool + " extract -p " + file + " 'docs/*' README.TXT > " + Quote(got) + ")");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(ReadFile(got), "readmeguidenotes");  // in archive order
    EXPECT_EQ(Tree(d.path()), (std::vector<std::string>{"got", "tree.sfx"})) << "no file was made";
    // A damaged member: its bytes have gone out, the status and stderr say so.
    std::string bytes = ReadFile(std::string(d / "tree.sfx"));
    bytes[bytes.find("readme")] = 'R';
    WriteFile(d / "bad.sfx", bytes);
    r = RunCommand("(" + Tool + " x -p " + Quote(d / "bad.sfx") + " README.TXT > " + Quote(got) + ")");
    EXPECT_EQ(ReadFile(got), "Readme");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("sfxtool: README.TXT: CRC mismatch"), std::string::npos) << r.output;
}

// Four members of 29 MB: long enough to be caught in the middle of one.
std::string LargeArchive(const ScratchDir& d) {
    const std::vector<uint8_t> zeros(29000000, 0);
    uint16_t crc = 0;
    for (size_t at = 0; at < zeros.size(); at += 0x8000)
        crc = Crc16Update(crc, static_cast<uint16_t>(std::min<size_t>(0x8000, zeros.size() - at)), zeros.data() + at);
    sfx::ArchivePlan plan;
    for (const char* name : {"A.BIN", "B.BIN", "C.BIN", "D.BIN"}) {
        sfx::MemberPlan m;
        m.name = name;
        m.data = zeros;
        m.expandedSize = static_cast<uint32_t>(zeros.size());
        m.crc = crc;
        plan.members.push_back(m);
    }
    const std::string file = d / "large.sfx";
    WriteBytes(file, sfx::BuildSelfExtractor(plan));
    return file;
}

// A temporary file of the tool's below dir, or "".
std::string TemporaryIn(const std::string& dir) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.path().filename().string().rfind(".sfxtool-", 0) == 0) return e.path().string();
    return "";
}

TEST(ToolSelection, AnInterruptLeavesNoTemporaryFile) {
    ScratchDir d;
    const std::string file = LargeArchive(d);
    // Every signal whose default ends the process without a fault.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGPWR, SIGIO}) {
        SCOPED_TRACE(strsignal(sig));
        const std::string dest = d / ("dest" + std::to_string(sig));
        fs::create_directories(dest);
        WriteFile(dest + "/A.BIN", "old");
        // Caught while the first member is being written.
        sfxtest::RunOptions o;
        o.limits = {{RLIMIT_CORE, 0}};
        bool sent = false;
        o.watch = [&](sfxtest::Running& run) {
            if (!sent && !TemporaryIn(dest).empty()) {
                run.Signal(sig);
                sent = true;
            }
        };
        const sfxtest::Outcome r = sfxtest::RunProgram(Tool, {"extract", "-q", "--overwrite", file, "-d", dest}, o);
        ASSERT_TRUE(sent) << "no temporary file was seen";
        if (r.signal == 0) GTEST_SKIP() << "the extraction ended before the signal came";
        EXPECT_EQ(r.signal, sig);
        EXPECT_EQ(TemporaryIn(dest), "") << "a temporary file survived";
        EXPECT_EQ(ReadFile(dest + "/A.BIN"), "old");
    }
}

// A signal that whoever started the tool ignores (nohup's hangup) stays
// ignored while it extracts: the run goes on to its end.
TEST(ToolSelection, AHangupIgnoredByTheCallerDoesNotEndTheExtraction) {
    ScratchDir d;
    const std::string file = LargeArchive(d);
    const std::string dest = d / "dest";
    fs::create_directories(dest);
    sfxtest::RunOptions o;
    bool sent = false;
    o.watch = [&](sfxtest::Running& run) {
        if (!sent && !TemporaryIn(dest).empty()) {
            run.Signal(SIGHUP);
            sent = true;
        }
    };
    const sfxtest::Outcome r = sfxtest::RunProgram(
        "/bin/sh", {"-c", "trap '' HUP; exec \"$0\" \"$@\"", Tool, "extract", "-q", file, "-d", dest}, o);
    ASSERT_TRUE(sent) << "no temporary file was seen";
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Tree(dest), (std::vector<std::string>{"A.BIN", "B.BIN", "C.BIN", "D.BIN"}));
}

// A handler the calling program set (a fuzzer's watchdog on SIGALRM) stays
// its own while an extraction runs in the same process.
int AlarmsSeen = 0;
TEST(ToolSelection, AHandlerOfTheCallingProgramIsKept) {
    ScratchDir d;
    const std::string file = LargeArchive(d);
    struct sigaction sa {}, old {};
    sa.sa_handler = [](int) { ++AlarmsSeen; };
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ASSERT_EQ(sigaction(SIGALRM, &sa, &old), 0);
    const itimerval every{{0, 1000}, {0, 1000}};
    setitimer(ITIMER_REAL, &every, nullptr);
    sfx::ExtractOptions x;
    x.archive = file;
    x.dir = d / "dest";
    x.quiet = true;
    std::ostringstream out, err;
    const int status = sfx::RunExtract(x, out, err);
    const itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &old, nullptr);
    EXPECT_EQ(status, 0) << err.str();
    EXPECT_GT(AlarmsSeen, 0);
    EXPECT_EQ(Tree(d / "dest"), (std::vector<std::string>{"A.BIN", "B.BIN", "C.BIN", "D.BIN"}));
}

TEST(ToolSelection, AFileSizeLimitLeavesNoTemporaryFile) {
    ScratchDir d;
    const std::string file = LargeArchive(d);
    const std::string dest = d / "dest";
    const auto r = RunCommand("ulimit -f 10000 && " + Tool + " extract -q " + Quote(file) + " -d " + Quote(dest));
    EXPECT_EQ(r.status, 3) << r.output;
    EXPECT_NE(r.output.find("sfxtool: A.BIN: write failed"), std::string::npos) << r.output;
    EXPECT_EQ(Tree(dest), std::vector<std::string>{});
}

}  // namespace
