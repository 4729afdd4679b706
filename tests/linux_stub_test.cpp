// The shipped Linux stubs as users get them: static executables with no
// needed library; self-extracting files made by sfxtool with each stub
// (the other processor's run under user-mode emulation, qemu-user) through
// stored, method-10 and method-11 members, method 14 in solid groups,
// answers from a pipe, exit statuses and a time zone with summer time; and a
// file run alone in an empty root.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/tool_test_util.h"

namespace {

using namespace tooltest;

const std::string Bin = SFX_BINARY_DIR;
const std::string Tool = Bin + "/sfxtool";

struct StubUnderTest {
    std::string word;      // the --stub word: linux-x86-64 or linux-arm64
    std::string path;      // the stub file
    std::string launcher;  // "" for this machine's own, else the emulator
};

std::string Which(const std::string& program) {
    const tooltest::Run r = RunCommand("command -v " + program);
    if (r.status != 0 || r.output.empty()) return "";
    return r.output.substr(0, r.output.find('\n'));
}

// The stub of this machine, or the other processor's with its emulator;
// false (and why) when it cannot run here.
bool Resolve(bool foreign, StubUnderTest& s, std::string& why) {
    if (!foreign) {
        s = {SFX_NATIVE_STUB, Bin + "/sfxstub", ""};
        return true;
    }
    s.word = SFX_FOREIGN_STUB;
    s.path = Bin + "/sfxstub-" + s.word;
    if (access(s.path.c_str(), X_OK) != 0) {
        why = s.path + " is not built (its cross compiler is not installed; scripts/deps.sh installs it)";
        return false;
    }
    const std::string qemu = s.word == "linux-arm64" ? "qemu-aarch64" : "qemu-x86_64";
    s.launcher = Which(qemu);
    if (s.launcher.empty()) s.launcher = Which(qemu + "-static");
    if (s.launcher.empty()) {
        why = "no " + qemu + " to run " + s.path + " (qemu-user is not installed; scripts/deps.sh installs it)";
        return false;
    }
    return true;
}

// Runs a shell command line with stdout and stderr captured.
tooltest::Run Shell(const std::string& line) { return RunCommand("(" + line + ")"); }

std::string Text() {
    std::string s;
    for (int i = 0; s.size() < 150000; ++i)
        s += "line " + std::to_string(i % 977) + ": the quick brown fox " + std::string(i % 13, '=') + "\r\n";
    return s;
}

std::string Binary() {
    std::string s(70000, 0);
    uint32_t x = 12345;
    for (size_t i = 0; i < s.size(); ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = i % 4096 < 600 ? 0 : static_cast<char>(x >> 24);
    }
    return s;
}

class EachStub : public ::testing::TestWithParam<bool> {
protected:
    StubUnderTest stub;
    ScratchDir d;
    void SetUp() override {
        std::string why;
        if (!Resolve(GetParam(), stub, why)) GTEST_SKIP() << why;
    }
    // Writes the inputs and makes OUT with the stub; returns OUT's path.
    std::string Make(const std::string& name, const std::string& options, const std::vector<std::string>& files,
                     const std::string& env = "") {
        std::string line = "cd " + Quote(d / "in") + " && " + env + " " + Quote(Tool) + " c -q -f --stub " +
                           stub.word + " " + options + " " + Quote(d / name);
        for (const auto& f : files) line += " " + f;
        const tooltest::Run r = Shell(line);
        EXPECT_EQ(r.status, 0) << line << "\n" << r.output;
        return d / name;
    }
    // Runs file in folder dir (made when missing) with the words, input
    // piped, env before the command and the shell command before first.
    tooltest::Run Extract(const std::string& file, const std::string& dir, const std::string& words,
                const std::string& input = "", const std::string& env = "", const std::string& before = "") {
        fs::create_directories(d / dir);
        return Shell("cd " + Quote(d / dir) + " && " + before + " printf %s " + Quote(input) + " | " + env + " " +
                     stub.launcher + " " + Quote(file) + " " + words);
    }
};

TEST_P(EachStub, StoredMethod10AndMethod11MembersExtractByteExactWithTheirDates) {
    const std::string text = Text(), binary = Binary();
    WriteFile(d / "in/TEXT.TXT", text);
    WriteFile(d / "in/DATA.BIN", binary);
    const time_t when = LocalTime(2021, 6, 15, 10, 20, 30);
    SetMtime(d / "in/TEXT.TXT", when);
    SetMtime(d / "in/DATA.BIN", when);
    for (const char* method : {"2", "10", "11"}) {
        SCOPED_TRACE(std::string("method ") + method);
        const std::string file = Make(std::string("M") + method + ".EXE", std::string("-m ") + method,
                                      {"TEXT.TXT", "DATA.BIN"});
        const tooltest::Run listed = RunCommand(Quote(Tool) + " list " + Quote(file));
        EXPECT_NE(listed.output.find("\nStub: " + stub.word + "\n"), std::string::npos) << listed.output;
        const std::string out = std::string("out") + method;
        const tooltest::Run r = Extract(file, out, "/N");
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find("Expanding DATA.BIN"), std::string::npos) << r.output;
        EXPECT_TRUE(ReadFile(d / (out + "/TEXT.TXT")) == text);
        EXPECT_TRUE(ReadFile(d / (out + "/DATA.BIN")) == binary);
        EXPECT_EQ(Mtime(d / (out + "/TEXT.TXT")), when);
    }
}

TEST_P(EachStub, QuestionsAreAnsweredFromAPipe) {
    WriteFile(d / "in/A.TXT", "new contents\r\n");
    const std::string file = Make("Q.EXE", "-c 'Install?'", {"A.TXT"});
    tooltest::Run r = Extract(file, "out", "", "n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "Install?\r\nContinue? [Y/N]:n\r\n");
    EXPECT_TRUE(Tree(d / "out").empty());

    WriteFile(d / "out/A.TXT", "old");
    r = Extract(file, "out", "", "yn");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.output.find("A.TXT exists.  Overwrite it? [Y/N, A yes to all, S no to all]:n\r\n"), std::string::npos) << r.output;
    EXPECT_EQ(ReadFile(d / "out/A.TXT"), "old");

    r = Extract(file, "out", "", "yy");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.output.find("Finished. "), std::string::npos) << r.output;
    EXPECT_EQ(ReadFile(d / "out/A.TXT"), "new contents\r\n");
}

TEST_P(EachStub, ExitStatusesTellWhatWentWrong) {
    WriteFile(d / "in/BIG.TXT", Text());
    WriteFile(d / "in/MARK.TXT", "a member to damage: MARK-MARK-MARK");
    const std::string file = Make("E.EXE", "-m 2", {"BIG.TXT", "MARK.TXT"});

    // A member whose data fails its CRC: 1, and the others still come out.
    std::string image = ReadFile(file);
    image[image.find("MARK-MARK")] = 'X';
    WriteFile(d / "BAD.EXE", image);
    chmod((d / "BAD.EXE").c_str(), 0755);
    tooltest::Run r = Extract(d / "BAD.EXE", "bad", "/N");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("CRC mismatch, file damaged."), std::string::npos) << r.output;
    EXPECT_EQ(Tree(d / "bad"), std::vector<std::string>{"BIG.TXT"});

    // A disk that fills up (a file-size limit of 8 KB): 7, nothing half made.
    r = Extract(file, "full", "/N", "", "", "ulimit -f 8;");
    EXPECT_EQ(r.status, 7) << r.output;
    EXPECT_TRUE(Tree(d / "full").empty()) << r.output;

    // A bad command line: 2; the stub with nothing behind it: 1.
    EXPECT_EQ(Extract(file, "words", "--frob").status, 2);
    r = Extract(stub.path, "bare", "/N");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "No archive found behind this program\r\n");
}

// The file's date goes into the archive as the tool reads local time (the
// C library's) and comes out as the stub reads it (the zone files): both
// must meet in summer and in winter.
TEST_P(EachStub, DatesFollowTheZoneThatTzNames) {
    if (access("/usr/share/zoneinfo/Europe/Berlin", R_OK) != 0) GTEST_SKIP() << "tzdata is not installed";
    WriteFile(d / "in/W.TXT", "winter");
    WriteFile(d / "in/S.TXT", "summer");
    for (const char* tz :
         {"Europe/Berlin", ":/usr/share/zoneinfo/America/New_York", "EST5", "CET-1CEST,M3.5.0,M10.5.0/3", ""}) {
        SCOPED_TRACE(std::string("TZ=") + tz);
        setenv("TZ", tz, 1);
        tzset();
        const time_t winter = LocalTime(2023, 1, 20, 23, 30, 10), summer = LocalTime(2023, 7, 1, 0, 15, 4);
        SetMtime(d / "in/W.TXT", winter);
        SetMtime(d / "in/S.TXT", summer);
        const std::string env = "TZ=" + Quote(tz);
        const std::string file = Make("T.EXE", "", {"W.TXT", "S.TXT"}, env);
        fs::remove_all(d / "out");
        const tooltest::Run r = Extract(file, "out", "/N", "", env);
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(Mtime(d / "out/W.TXT"), winter);
        EXPECT_EQ(Mtime(d / "out/S.TXT"), summer);
    }
    unsetenv("TZ");
    tzset();
}

// A source tree with a binary among its files, for method 14's groups.
void SolidTree(const std::string& top) {
    const std::string text = Text();
    for (int i = 0; i < 30; ++i)
        WriteFile(top + "/src/f" + std::to_string(i) + ".c", text.substr(i * 4000, 3000 + i * 97));
    WriteFile(top + "/bin/tool", Binary());
    WriteFile(top + "/empty", "");
}

// The members of method 14 in a file: data offset, compressed and
// expanded size, and whether each starts a group.
struct Solid {
    uint32_t data, packed, size;
    bool head;
};
std::vector<Solid> SolidMembers(const std::string& image) {
    std::vector<Solid> out;
    const auto get32 = [&](size_t at) {
        return uint32_t(uint8_t(image[at])) | uint32_t(uint8_t(image[at + 1])) << 8 |
               uint32_t(uint8_t(image[at + 2])) << 16 | uint32_t(uint8_t(image[at + 3])) << 24;
    };
    // The stub's fields: the archive's start behind the 16-byte tag.
    size_t at = get32(image.find("<SFXSTUB-FIELDS>") + 16);
    while (at + 29 <= image.size() && image[at] == 0x1A && image[at + 1] == 14) {
        const uint32_t packed = get32(at + 15);
        out.push_back({uint32_t(at + 29), packed, get32(at + 25), image[at + 29] == 1});
        at += 29 + packed;
    }
    return out;
}

// Solid groups through the stub: a tree comes back whole with /P; a member
// declined at the overwrite question leaves the later members of its group
// right; damage in one group leaves the groups around it whole.
TEST_P(EachStub, SolidGroupsComeBackAndDamageStaysInItsGroup) {
    SolidTree(d / "in/t");
    const std::string file = Make("S.EXE", "-m lzma --solid=20K -r", {"t"});
    tooltest::Run r = Extract(file, "out", "/N /P");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(RunCommand("diff -r " + Quote(d / "in/t") + " " + Quote(d / "out")).status, 0);

    // Every file there again, spoilt: no to the first question (the first
    // member of the first group), yes to the rest.
    for (const auto& f : Tree(d / "out"))
        if (f.back() != '/') WriteFile(d / ("out/" + f), "spoilt");
    const std::string first = Tree(d / "in/t")[1];  // bin/tool
    r = Extract(file, "out", "/P", "n" + std::string(40, 'y'));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(ReadFile(d / ("out/" + first)), "spoilt");
    for (const auto& f : Tree(d / "in/t")) {
        if (f.back() == '/' || f == first) continue;
        EXPECT_TRUE(ReadFile(d / ("out/" + f)) == ReadFile(d / ("in/t/" + f))) << f;
    }

    std::string image = ReadFile(file);
    const std::vector<Solid> members = SolidMembers(image);
    std::vector<size_t> heads;
    for (size_t i = 0; i < members.size(); ++i)
        if (members[i].head) heads.push_back(i);
    ASSERT_GE(heads.size(), 3u);
    image[members[heads[1]].data + members[heads[1]].packed / 2] ^= 0x5A;
    WriteFile(d / "BAD.EXE", image);
    chmod((d / "BAD.EXE").c_str(), 0755);
    r = Extract(d / "BAD.EXE", "bad", "/N /P");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("CRC mismatch, file damaged."), std::string::npos) << r.output;
    // The first and the third group are whole.
    size_t whole = 0;
    for (const auto& f : Tree(d / "bad"))
        if (f.back() != '/' && ReadFile(d / ("bad/" + f)) == ReadFile(d / ("in/t/" + f))) ++whole;
    EXPECT_GE(whole, heads[1] + (members.size() - heads[2]));
    EXPECT_LT(whole, members.size());
}

// A dictionary the system will not give is refused by name, the member is
// not made, and the walk goes on: the head's fields are set to ask for
// 256 MiB, and the stub runs with 100 MB of address space.
TEST_P(EachStub, ADictionaryTheSystemRefusesIsSaidAndTheNextGroupComesOut) {
    if (GetParam()) GTEST_SKIP() << "the emulator itself needs more address space than the limit leaves";
    WriteFile(d / "in/a.txt", Text());
    WriteFile(d / "in/b.txt", Text().substr(1000));
    const std::string file = Make("M.EXE", "-m lzma --solid=0", {"a.txt", "b.txt"});
    std::string image = ReadFile(file);
    const std::vector<Solid> members = SolidMembers(image);
    ASSERT_EQ(members.size(), 2u);
    for (size_t at : {members[0].data + 2, members[0].data + 6}) image.replace(at, 4, std::string("\0\0\0\x10", 4));
    WriteFile(d / "BIG.EXE", image);
    chmod((d / "BIG.EXE").c_str(), 0755);
    // Without the limit the lying sizes cost nothing but address space.
    tooltest::Run r = Extract(d / "BIG.EXE", "free", "/N");
    EXPECT_EQ(r.status, 0) << r.output;
    r = Extract(d / "BIG.EXE", "tight", "/N", "", "", "ulimit -v 100000;");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("Insufficient Memory for a dictionary of 262144 KB"), std::string::npos) << r.output;
    EXPECT_EQ(Tree(d / "tight"), std::vector<std::string>{"b.txt"});
    EXPECT_TRUE(ReadFile(d / "tight/b.txt") == Text().substr(1000));
}

INSTANTIATE_TEST_SUITE_P(Processors, EachStub, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "Foreign" : "Native"); });

TEST(LinuxStubs, AreStaticExecutablesWithNoNeededLibrary) {
    if (Which("file").empty() || Which("readelf").empty()) GTEST_SKIP() << "file or readelf is not installed";
    for (bool foreign : {false, true}) {
        StubUnderTest s;
        std::string why;
        if (foreign && access((Bin + "/sfxstub-" SFX_FOREIGN_STUB).c_str(), R_OK) != 0) continue;
        Resolve(foreign, s, why);
        const tooltest::Run kind = RunCommand("file -b " + Quote(s.path));
        EXPECT_NE(kind.output.find(s.word == "linux-arm64" ? "ARM aarch64" : "x86-64"), std::string::npos)
            << kind.output;
        EXPECT_NE(kind.output.find("statically linked"), std::string::npos) << kind.output;
        EXPECT_EQ(kind.output.find("not stripped"), std::string::npos) << kind.output;
        const tooltest::Run dynamic = RunCommand("readelf -d " + Quote(s.path));
        EXPECT_NE(dynamic.output.find("There is no dynamic section in this file."), std::string::npos)
            << dynamic.output;
        EXPECT_EQ(dynamic.output.find("NEEDED"), std::string::npos) << dynamic.output;
        const tooltest::Run headers = RunCommand("readelf -lW " + Quote(s.path));
        EXPECT_EQ(headers.output.find("INTERP"), std::string::npos) << headers.output;
        struct stat st;
        ASSERT_EQ(stat(s.path.c_str(), &st), 0);
        std::printf("%s: %lld bytes\n", s.path.c_str(), static_cast<long long>(st.st_size));
    }
}

// Nothing but the self-extracting file in the root: no C library, no
// /proc, no /dev, no zone data (its dates are then UTC).
TEST(LinuxStubs, ExtractInAnEmptyRoot) {
    ScratchDir d;
    WriteFile(d / "in/TEXT.TXT", Text());
    WriteFile(d / "in/SUB/DATA.BIN", Binary());
    const tooltest::Run made =
        Shell(Quote(Tool) + " c -q -r -m auto " + Quote(d / "SETUP.EXE") + " " + Quote(d / "in"));
    ASSERT_EQ(made.status, 0) << made.output;
    const std::string root = d / "root";
    fs::create_directories(root);
    fs::copy_file(d / "SETUP.EXE", root + "/SETUP.EXE");
    chmod((root + "/SETUP.EXE").c_str(), 0755);
    const std::string chroot = Which("chroot"), unshare = Which("unshare");
    if (chroot.empty()) GTEST_SKIP() << "no chroot";
    std::string enter = chroot + " " + Quote(root);
    if (Shell(enter + " /SETUP.EXE --version").status != 0) {
        enter = unshare + " --map-root-user " + chroot + " " + Quote(root);
        const tooltest::Run probe = Shell(enter + " /SETUP.EXE --version");
        if (probe.status != 0) GTEST_SKIP() << "neither chroot nor unshare can make a root here: " << probe.output;
    }
    const tooltest::Run r = Shell("cd / && printf '' | env -i " + enter + " /SETUP.EXE /N /P");
    EXPECT_EQ(r.status, 0) << r.output;
    // The name as it was packed, from the member's extension record.
    EXPECT_NE(r.output.find("Expanding SUB/DATA.BIN"), std::string::npos) << r.output;
    EXPECT_EQ(Tree(root), (std::vector<std::string>{"SETUP.EXE", "SUB/", "SUB/DATA.BIN", "TEXT.TXT"}));
    EXPECT_TRUE(ReadFile(root + "/TEXT.TXT") == Text());
    EXPECT_TRUE(ReadFile(root + "/SUB/DATA.BIN") == Binary());

    // Started as ./SETUP.EXE in the folder it unpacks into: the path the
    // system gave is the program's own, not a stored path to be judged.
    fs::remove_all(root + "/SUB");
    fs::remove(root + "/TEXT.TXT");
    const tooltest::Run dotted = Shell("cd / && printf '' | env -i " + enter + " ./SETUP.EXE /N");
    EXPECT_EQ(dotted.status, 0) << dotted.output;
    EXPECT_TRUE(ReadFile(root + "/TEXT.TXT") == Text()) << dotted.output;
}

}  // namespace
