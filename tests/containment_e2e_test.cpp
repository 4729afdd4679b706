// The containment promises of the real program, broken as an attacker or a
// careless user would try: a member that expands far beyond its header, the
// program started with standard input closed, every terminating signal in
// the middle of a member, a file-size limit, and the exit status when
// members are lost. Nothing outside the destination may change, no partial
// or unverified file may stay, and the status must tell.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "format/crc16.h"
#include "archive/sfx_writer.h"
#include "encoders/method10_encoder.h"
#include "tests/support/outside_sandbox.h"
#include "tests/support/process_run.h"
#include "tests/support/stored_member.h"

namespace {

namespace fs = std::filesystem;
using sfx::Bytes;

const std::string Stub = std::string(SFX_BINARY_DIR) + "/sfxstub";

uint16_t Crc(const Bytes& data) { return sfxtest::Crc16Of(data); }

sfx::MemberPlan Stored(const std::string& name, const Bytes& data) {
    sfx::MemberPlan m = sfxtest::StoredMember(name, data);
    m.fileDate = sfx::PackDosDate(2001, 2, 3);
    return m;
}

Bytes Read(const fs::path& p) { return sfxtest::ReadFileBytes(p); }
void Write(const fs::path& p, const Bytes& b) { sfxtest::WriteFileBytes(p, b); }
Bytes Text(const std::string& s) { return sfxtest::TextBytes(s); }
std::map<std::string, Bytes> Tree(const fs::path& dir) { return sfxtest::FilesBelow(dir); }

class Containment : public sfxtest::OutsideSandbox {
protected:
    fs::path Make(const sfx::ArchivePlan& base) {
        sfx::ArchivePlan plan = base;
        plan.stub = Read(Stub);
        plan.ownFileName = "SETUP.EXE";
        return Place(sfx::BuildSelfExtractor(plan));
    }
    static sfxtest::Outcome Run(const fs::path& program, const std::vector<std::string>& args,
                                const sfxtest::RunOptions& o) {
        return sfxtest::RunProgram(program, args, o);
    }
    void ExpectOutsideUnchanged() { ExpectOutsideUntouched({"SETUP.EXE"}); }
    // 200 stored members of about 70 KB each, and what each must hold.
    static sfx::ArchivePlan ManyMembers(std::map<std::string, Bytes>* members) {
        sfx::ArchivePlan plan;
        for (int i = 0; i < 200; ++i) {
            const std::string name = "M" + std::to_string(i) + ".TXT";
            (*members)[name] = Bytes(70000 + i, static_cast<uint8_t>('a' + i % 26));
            plan.members.push_back(Stored(name, (*members)[name]));
        }
        return plan;
    }
    // With the bar, the output outgrows the stub's buffer and the pipe,
    // which is left unread until sig has been sent, 300 ms into the run.
    sfxtest::RunOptions SignalMidRun(int sig, bool* sent) const {
        sfxtest::RunOptions o = InDest();
        o.outputPipeSize = 4096;
        const auto started = std::chrono::steady_clock::now();
        *sent = false;
        o.watch = [sig, sent, started](sfxtest::Running& run) {
            if (*sent) return;
            run.ReadOutput(false);
            if (std::chrono::steady_clock::now() - started < std::chrono::milliseconds(300)) return;
            run.Signal(sig);
            *sent = true;
            run.ReadOutput(true);
        };
        return o;
    }
};

// 12 KB of method-10 data whose header says 100 bytes: with a file-size
// limit of 4 KB, a single write past the header's size would end the run
// with a disk error; the member must end as damaged before that.
TEST_F(Containment, AMemberNeverGrowsBeyondItsHeader) {
    const Bytes huge(1 << 22, 'B');
    sfx::MemberPlan bomb;
    bomb.name = "BOMB.TXT";
    bomb.method = 10;
    bomb.data = sfx::CompressMethod10(huge.data(), huge.size());
    bomb.expandedSize = 100;
    bomb.crc = Crc(Bytes(huge.begin(), huge.begin() + 100));
    sfx::ArchivePlan plan;
    plan.members = {bomb, Stored("NEXT.TXT", Text("next"))};
    const fs::path file = Make(plan);
    sfxtest::RunOptions o = InDest();
    o.limits.push_back({RLIMIT_FSIZE, 4096});
    const sfxtest::Outcome r = Run(file, {}, o);
    const std::string& said = r.out;
    ASSERT_EQ(r.signal, 0) << said;
    EXPECT_EQ(r.status, 1) << said;
    EXPECT_NE(said.find("CRC mismatch, file damaged."), std::string::npos) << said;
    EXPECT_EQ(said.find("Disk full"), std::string::npos) << said;
    const auto files = Tree(dest);
    EXPECT_EQ(files.size(), 1u);
    EXPECT_EQ(files.count("NEXT.TXT") ? files.at("NEXT.TXT") : Bytes{}, Text("next"));
    ExpectOutsideUnchanged();
}

// Started with descriptor 0 closed, the program's own file must not become
// the keyboard: every question is answered No, and bytes of the archive
// never reach the terminal as keys.
TEST_F(Containment, ClosedStandardInputAnswersNo) {
    sfx::ArchivePlan plan;
    const Bytes answers = Text("yyyyYYYY\x1B[2Jyyyy");
    for (const char* name : {"A.TXT", "B.TXT", "C.TXT"}) {
        plan.members.push_back(Stored(name, answers));
        Write(dest / name, Text("old"));
    }
    plan.comment = "yes to all";
    const fs::path file = Make(plan);
    sfxtest::RunOptions o = InDest();
    o.inputClosed = true;
    const sfxtest::Outcome r = Run(file, {"/N"}, o);
    const std::string& said = r.out;
    ASSERT_EQ(r.signal, 0) << said;
    // No one answered: nothing replaced, and the status says it was not done.
    EXPECT_EQ(r.status, 1) << said;
    for (const char* name : {"A.TXT", "B.TXT", "C.TXT"}) EXPECT_EQ(Read(dest / name), Text("old")) << name;
    EXPECT_EQ(said.find('\x1B'), std::string::npos) << said;
    EXPECT_NE(said.find("A.TXT exists.  Overwrite it? [Y/N, A yes to all, S no to all]:\r\n"), std::string::npos) << said;
    ExpectOutsideUnchanged();
}

// A real signal, sent while a member is being written: the program is held
// there by an output pipe that nobody reads. Whatever it was writing goes,
// every file that stood before stays as it was, and only complete members
// are left.
TEST_F(Containment, EveryTerminatingSignalLeavesOnlyCompleteFiles) {
    // Every signal whose default ends the process, the real-time ones too:
    // each leaves a half-written file or a scratch file unless handled.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGPWR, SIGIO,
                    SIGRTMIN + 3, SIGRTMAX}) {
        SCOPED_TRACE(strsignal(sig));
        for (auto& e : fs::directory_iterator(dest)) fs::remove_all(e.path());
        std::map<std::string, Bytes> members;
        const sfx::ArchivePlan plan = ManyMembers(&members);
        // Replaced through a scratch file: the old one must survive.
        for (int i = 0; i < 200; i += 7) Write(dest / ("M" + std::to_string(i) + ".TXT"), Text("old"));
        const fs::path file = Make(plan);
        bool sent = false;
        const sfxtest::Outcome r = Run(file, {"/W", "--progress"}, SignalMidRun(sig, &sent));
        ASSERT_NE(r.signal, 0) << "the run ended before the signal came; status " << r.status;
        EXPECT_EQ(r.signal, sig);
        size_t complete = 0;
        for (const auto& [name, bytes] : Tree(dest)) {
            ASSERT_TRUE(members.count(name)) << name << " is no member (a scratch file left?)";
            if (bytes == Text("old")) continue;
            EXPECT_EQ(bytes, members[name]) << name << " is left half written";
            ++complete;
        }
        EXPECT_LT(complete, members.size()) << "the signal came after the last member";
        for (int i = 0; i < 200; i += 7) EXPECT_TRUE(fs::exists(dest / ("M" + std::to_string(i) + ".TXT"))) << i;
        ExpectOutsideUnchanged();
    }
}

// A hangup that whoever started the stub ignores (nohup) stays ignored: the
// run goes on to its end and every member comes out whole.
TEST_F(Containment, AHangupIgnoredByTheCallerDoesNotEndTheRun) {
    std::map<std::string, Bytes> members;
    const fs::path file = Make(ManyMembers(&members));
    bool sent = false;
    const sfxtest::Outcome r = Run("/bin/sh", {"-c", "trap '' HUP; exec \"$0\" \"$@\"", file.string(), "/W", "--progress"},
                                   SignalMidRun(SIGHUP, &sent));
    ASSERT_TRUE(sent);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 0) << r.out.substr(0, 400);
    EXPECT_TRUE(Tree(dest) == members) << "not every member came out whole";
    ExpectOutsideUnchanged();
}

// Past a file-size limit the write fails as on a full disk: the member is
// removed (and an old file of its name kept), the run ends with 7.
TEST_F(Containment, AFileSizeLimitFailsTheWriteAndLeavesNothing) {
    sfx::ArchivePlan plan;
    plan.members = {Stored("BIG.BIN", Bytes(300000, 'z')), Stored("OLD.BIN", Bytes(300000, 'y'))};
    Write(dest / "OLD.BIN", Text("previous"));
    const fs::path file = Make(plan);
    sfxtest::RunOptions o = InDest();
    o.limits.push_back({RLIMIT_FSIZE, 100000});
    const sfxtest::Outcome r = Run(file, {"/W"}, o);
    const std::string& said = r.out;
    ASSERT_EQ(r.signal, 0) << "signal " << r.signal << "\n" << said;
    EXPECT_EQ(r.status, 7) << said;
    EXPECT_NE(said.find("Disk full or write error"), std::string::npos) << said;
    EXPECT_EQ(Tree(dest), (std::map<std::string, Bytes>{{"OLD.BIN", Text("previous")}}));
    ExpectOutsideUnchanged();
}

// Members lost for any reason but the user's answer end with status 1; a
// declined overwrite does not.
TEST_F(Containment, LostMembersAreNeverReportedAsSuccess) {
    struct Case {
        const char* what;
        sfx::MemberPlan member;
        void (*prepare)(const fs::path& dest);
        int status;
        std::vector<std::string> args = {};
    };
    auto unsupported = Stored("ODD.BIN", Text("odd"));
    unsupported.method = 5;
    const Case cases[] = {
        {"an unsupported method", unsupported, [](const fs::path&) {}, 1},
        {"a folder in the member's place", Stored("A.TXT", Text("a")),
         [](const fs::path& d) { fs::create_directory(d / "A.TXT"); }, 1},
        {"an unsafe name", Stored("..", Text("a")), [](const fs::path&) {}, 1},
        {"a name that cannot be replaced (a FIFO)", Stored("A.TXT", Text("a")),
         [](const fs::path& d) { mkfifo((d / "A.TXT").c_str(), 0644); }, 1, {"/W"}},
        {"an overwrite question that no one answered", Stored("A.TXT", Text("a")),
         [](const fs::path& d) { Write(d / "A.TXT", Text("mine")); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (auto& e : fs::directory_iterator(dest)) fs::remove_all(e.path());
        c.prepare(dest);
        sfx::ArchivePlan plan;
        plan.members = {c.member, Stored("B.TXT", Text("b"))};
        const fs::path file = Make(plan);
        const sfxtest::Outcome r = Run(file, c.args, InDest());
        ASSERT_EQ(r.signal, 0) << r.out;
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_EQ(Read(dest / "B.TXT"), Text("b")) << "the walk went on";
        chmod((dest / "A.TXT").c_str(), 0644);
        ExpectOutsideUnchanged();
    }
}

}  // namespace
