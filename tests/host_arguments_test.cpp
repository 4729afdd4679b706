// The Linux stub's words, run through the real program: where files land,
// what is printed (and where) and the exit status. The DOS rules for the
// same words stay the DOS build's (its scenario table).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "format/crc16.h"
#include "archive/sfx_writer.h"
#include "tests/support/process_run.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using sfx::Bytes;

// Builds a small self-extracting archive around the Linux stub, runs it as a child process with
// different command-line words, and checks exit status, both output streams and the files left
// behind. The fixture writes the program once per test; each run then gets a fresh working folder
// with an old B.TXT in it, so both overwriting and leaving alone show up in the contents. Later
// tests compare the stub's list with sfxtool's, damage one byte of the program, and hold the usage
// text against the man page.
const std::string Stub = std::string(SFX_BINARY_DIR) + "/sfxstub";

// Makes a member whose packed data is the plain text itself, so packed and expanded sizes agree.
// The length goes to the CRC as 16 bits, so the text must stay below 65536 bytes. A path is given
// in DOS form with its closing backslash, as in SUB\.
sfx::MemberPlan Member(const std::string& name, const std::string& data, const std::string& path = "") {
    sfx::MemberPlan m;
    m.name = name;
    m.data.assign(data.begin(), data.end());
    m.expandedSize = static_cast<uint32_t>(data.size());
    m.crc = Crc16Update(0, static_cast<uint16_t>(data.size()), m.data.data());
    m.fileDate = sfx::PackDosDate(2020, 2, 29);
    m.fileTime = sfx::PackDosTime(8, 7, 6);
    m.storedPath = path;
    return m;
}

std::string ReadText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

using Names = std::vector<std::string>;

using sfxtest::Outcome;

class HostWords : public ::testing::Test {
protected:
    sfxtest::TempFolder folder{"sfxwords"};
    fs::path root = folder.Path(), cwd, program;
    void SetUp() override {
        cwd = root / "cwd";
        sfx::ArchivePlan plan;
        plan.comment = "words";
        plan.members = {Member("A.TXT", "a", "SUB\\"), Member("B.TXT", "b")};
        plan.stub.clear();
        std::ifstream in(Stub, std::ios::binary);
        plan.stub.assign(std::istreambuf_iterator<char>(in), {});
        plan.ownFileName = "SETUP.EXE";
        const Bytes image = sfx::BuildSelfExtractor(plan);
        program = root / "SETUP.EXE";
        std::ofstream(program, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        chmod(program.c_str(), 0755);
    }
    Outcome Run(const std::vector<std::string>& args) {
        fs::remove_all(cwd);
        fs::create_directories(cwd);
        std::ofstream(cwd / "B.TXT") << "old";  // answered No unless /W
        sfxtest::RunOptions o;
        o.cwd = cwd;
        return sfxtest::RunProgram(program, args, o);
    }
    // Every file below cwd, '/' between folders.
    std::vector<std::string> Below() {
        std::vector<std::string> out;
        for (auto& e : fs::recursive_directory_iterator(cwd))
            if (!e.is_directory()) out.push_back(fs::relative(e.path(), cwd).string());
        std::sort(out.begin(), out.end());
        return out;
    }
};


const std::string Long = std::string(150, 'd') + "/" + std::string(145, 'e');

TEST_F(HostWords, SwitchesAndDestinations) {
    const struct {
        const char* what;
        std::vector<std::string> args;
        int status;
        Names files;   // below cwd afterwards
        bool bReplaced;  // the old B.TXT replaced (/W took effect)
    } cases[] = {
        {"no word", {"/N"}, 0, {"A.TXT", "B.TXT"}, false},
        {"DOS switches in either case", {"/n", "/W", "/p"}, 0, {"B.TXT", "SUB/A.TXT"}, true},
        {"dash switches", {"-n", "-w", "-p"}, 0, {"B.TXT", "SUB/A.TXT"}, true},
        {"a relative destination", {"/N", "OUT"}, 0, {"B.TXT", "OUT/A.TXT", "OUT/B.TXT"}, false},
        {"a slash inside the destination", {"/N", "/P", "out/sub"}, 0,
         {"B.TXT", "out/sub/B.TXT", "out/sub/SUB/A.TXT"}, false},
        // Begins with /p, as a switch would: it is a folder, and /P stays off.
        {"an absolute destination", {"/N", "/proc/self/cwd/abs"}, 0, {"B.TXT", "abs/A.TXT", "abs/B.TXT"}, false},
        {"a destination that begins with -, as ./-dash", {"/N", "./-dash"}, 0,
         {"-dash/A.TXT", "-dash/B.TXT", "B.TXT"}, false},
        // Words after -- are the program's, of which this archive has none:
        // refused, rather than extract where the user may not have meant.
        {"words after --", {"/N", "--", "-dash"}, 1, {"B.TXT"}, false},
        // What the DOS command tail cannot carry is entered before the walk.
        {"a destination with a blank", {"/N", "my dir"}, 0, {"B.TXT", "my dir/A.TXT", "my dir/B.TXT"}, false},
        {"a destination of 300 characters, made three deep", {"/N", "/P", "d e/" + Long}, 0,
         {"B.TXT", "d e/" + Long + "/B.TXT", "d e/" + Long + "/SUB/A.TXT"}, false},
        {"a destination in UTF-8 with a blank", {"/N", "d\xC3\xA9j\xC3\xA0 vu"}, 0,
         {"B.TXT", "d\xC3\xA9j\xC3\xA0 vu/A.TXT", "d\xC3\xA9j\xC3\xA0 vu/B.TXT"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome r = Run(c.args);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_EQ(Below(), c.files) << r.out;
        EXPECT_EQ(ReadText(cwd / "B.TXT"), c.bReplaced ? "b" : "old");
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(HostWords, WordsThatExtractNothing) {
    const struct {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::string outBegins;  // stdout
        std::string errBegins;  // stderr
    } cases[] = {
        {"--help", {"--help"}, 0, "Usage: SETUP.EXE [/W] [/P] [/N] [--no-run] [--keep] [DIR] [-- WORD...]\n", ""},
        {"-h", {"/W", "-h"}, 0, "Usage: SETUP.EXE [/W] [/P] [/N] [--no-run] [--keep] [DIR] [-- WORD...]\n", ""},
        {"--version", {"--version"}, 0, "sfxstub ", ""},
        {"an unknown option", {"--frob"}, 2, "", "sfxstub: unknown option '--frob'\n\nUsage: "},
        {"an unknown dash switch", {"-x", "OUT"}, 2, "", "sfxstub: unknown option '-x'\n"},
        {"two destinations", {"ONE", "TWO"}, 2, "", "sfxstub: one destination only, not also 'TWO'\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome r = Run(c.args);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_EQ(r.out.substr(0, c.outBegins.size()), c.outBegins) << r.out;
        EXPECT_EQ(r.err.substr(0, c.errBegins.size()), c.errBegins) << r.err;
        EXPECT_EQ(Below(), Names{"B.TXT"});
        EXPECT_EQ(ReadText(cwd / "B.TXT"), "old");
    }
    // 78 characters and the backslash the stub adds still fit.
    const Outcome fits = Run({"/N", std::string(78, 'd')});
    EXPECT_EQ(fits.status, 0) << fits.out;
    EXPECT_TRUE(fs::exists(cwd / std::string(78, 'd') / "B.TXT"));
}

// From the table's heading on, the stub's list is sfxtool list's, line for
// line (with the console's CR LF).
std::string FromHeading(const std::string& text) {
    std::string out;
    // find gives npos when the heading is absent, and substr would throw on that; capping it at
    // the size yields an empty text instead.
    for (char c : text.substr(std::min(text.find("    #  Method"), text.size())))
        if (c != '\r') out += c;
    return out;
}

TEST_F(HostWords, ListAndTestWriteNothing) {
    Outcome r = Run({"--list", "/W", "/P"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.substr(0, 7), "words\r\n") << "the comment, and no question";
    EXPECT_EQ(Below(), Names{"B.TXT"});
    const fs::path listed = root / "list.txt";
    const std::string tool = std::string(SFX_BINARY_DIR) + "/sfxtool list '" + program.string() + "' > '" +
                             listed.string() + "'";
    ASSERT_EQ(std::system(tool.c_str()), 0);
    EXPECT_EQ(FromHeading(r.out), FromHeading(ReadText(listed)));

    r = Run({"--test"});
    EXPECT_EQ(r.status, 0) << r.out;
    // The name extraction would write: without /P the stored folder is not.
    EXPECT_NE(r.out.find("Testing A.TXT "), std::string::npos) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), 'F'), 2) << "two members Finished: " << r.out;
    EXPECT_EQ(Below(), Names{"B.TXT"});
    EXPECT_EQ(ReadText(cwd / "B.TXT"), "old");
}

// A damaged member fails --test with the status extraction would give.
TEST_F(HostWords, TestFailsOnADamagedMember) {
    // Opening for both input and output keeps the contents, so a single byte can be replaced in
    // place.
    std::fstream f(program, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(0, std::ios::end);
    const auto size = static_cast<long>(f.tellg());
    // The data byte of B.TXT: the second member's header ends 1 byte before
    // the end marker, the records (a comment, two paths, the list's end) behind it.
    std::ifstream in(program, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // Searches from the back to reach the member's own header and not an earlier match in the stub
    // or the archive.
    const size_t at = bytes.rfind("B.TXT");
    ASSERT_NE(at, std::string::npos);
    // Steps back 2 bytes to the header's start, then over its 29 bytes to the data. With the name
    // at offset 1000, the header starts at 998 and the byte written is 1027.
    f.seekp(static_cast<long>(at) - 2 + 29);  // the name starts 2 bytes into the header
    f.put('X');
    // Closing flushes the changed byte and gives up the write handle, without which the program
    // could not be started.
    f.close();
    (void)size;
    const Outcome r = Run({"--test"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("CRC mismatch, file damaged."), std::string::npos) << r.out;
}

// The man page names every option the usage text names, and the same exit
// statuses.
TEST_F(HostWords, TheManPageAndTheUsageTextAgree) {
    const Outcome r = Run({"--help"});
    std::string page = ReadText(fs::path(SFX_SOURCE_DIR) / "docs" / "sfxstub.1");
    std::string plain;  // roff's escaped dashes as the dashes they stand for
    for (size_t i = 0; i < page.size(); ++i) {
        if (page[i] == '\\' && i + 1 < page.size() && page[i + 1] == '-') continue;
        plain += page[i];
    }
    for (const char* option : {"/W", "/P", "/N", "-w", "-p", "-n", "--list", "--test", "-h", "--help", "--version",
                               "--no-run", "--keep"}) {
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
        EXPECT_NE(plain.find(option), std::string::npos) << option << " is missing from the man page";
    }
    for (const char* status : {".B 0", ".B 1", ".B 2", ".B 7", ".B 126", ".B 127"}) EXPECT_NE(page.find(status), std::string::npos);
    for (const char* status : {"0 all well", "1 a member", "2 a bad command line", "7 a disk error"})
        EXPECT_NE(r.out.find(status), std::string::npos) << status;
}

}  // namespace
