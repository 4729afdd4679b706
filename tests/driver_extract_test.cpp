/*
 * Runs the extraction stub on small archives written to a scratch folder and judges it from
 * outside: by its console text, its exit status and the files it leaves. The fixture owns the
 * folder and the archive path. The tests build an archive there and hand it to RunStub with a
 * command tail, sometimes with keys to be typed and a hook that arms faults in the seam's file
 * calls. Relative names resolve inside that folder, so the rows of a table share it and have to
 * clear away what earlier rows left behind.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <time.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "tests/driver_support.h"
#include "tests/tool_test_util.h"

namespace {

using namespace drivertest;
namespace fs = std::filesystem;

class StubExtract : public ::testing::Test {
protected:
    // Has to stay declared before file, whose initializer uses it.
    ScratchDir dir;
    std::string file = dir / "ARC.EXE";
    void Build(const std::vector<sfx::MemberPlan>& members) {
        sfx::ArchivePlan plan;
        plan.members = members;
        WriteArchive(file, plan);
    }
    // Every file below the scratch folder other than the archive.
    std::vector<std::string> Files() {
        std::vector<std::string> out;
        // Directories are left out, so a test that compares this list does not notice an empty
        // folder the stub made.
        for (auto& e : fs::recursive_directory_iterator(dir.path()))
            if (!e.is_directory() && e.path().filename() != "ARC.EXE")
                out.push_back(fs::relative(e.path(), dir.path()).string());
        // Directory iteration has no guaranteed order; sorting lets the tests compare against a
        // fixed list.
        std::sort(out.begin(), out.end());
        return out;
    }
};

// The path shown and the path written differ: a drive prefix such as A: stays in the shown name
// but plays no part in where the file lands here, and each backslash becomes a folder level on the
// host.
TEST_F(StubExtract, OutputPathIsDestinationThenStoredPathThenName) {
    fs::create_directory("HAVE");
    const struct {
        std::string tail;
        std::string storedPath;
        std::string shown;
        std::string where;
        // Counted per run. The /P row needs 3 calls, for OUT, OUT\SUB1 and OUT\SUB1\SUB2; HAVE
        // exists beforehand and costs none.
        uint32_t directoriesMade;
    } cases[] = {
        {"", "", "NOTES.TXT", "NOTES.TXT", 0},
        {"A:", "", "A:NOTES.TXT", "NOTES.TXT", 0},
        {"/P", "", "NOTES.TXT", "NOTES.TXT", 0},
        {"", "SUB\\", "NOTES.TXT", "NOTES.TXT", 0},  // the path is used only with /P
        {"/P OUT\\", "SUB1\\SUB2\\", "OUT\\SUB1\\SUB2\\NOTES.TXT", "OUT/SUB1/SUB2/NOTES.TXT", 3},
        {"D:" + dir.path() + "/HAVE", "", "D:" + dir.path() + "/HAVE\\NOTES.TXT", "HAVE/NOTES.TXT", 0},
    };
    for (const auto& c : cases) {
        // A NOTES.TXT left by the row before would bring up the overwrite question and change the
        // console text, and an OUT left standing would lower the directory count.
        fs::remove_all("OUT");
        fs::remove("NOTES.TXT");
        fs::remove("HAVE/NOTES.TXT");
        Build({Stored("NOTES.TXT", "text", c.storedPath)});
        StubRun r = RunStub(file, c.tail);
        EXPECT_EQ(r.console, ExpandedLine(c.shown)) << c.tail;
        EXPECT_EQ(ReadFile(c.where), "text") << c.tail;
        EXPECT_EQ(seam::CallCount(seam::CreateDirectory), c.directoriesMade) << c.tail;
    }
}

// The row with keys "?y" shows that a key outside the offered ones is echoed and the question goes
// on waiting; the y behind it then counts as the answer.
TEST_F(StubExtract, ExistingFilesAreReplacedOnlyWhenAllowed) {
    const struct {
        const char* tail;
        const char* keys;
        std::string console;
        const char* content;
        int status = 0;
    } cases[] = {
        {"", "n", "A.TXT exists.  Overwrite it? [Y/N, A yes to all, S no to all]:n\r\n", "old"},
        // No one answered: No, said on the error stream, and status 1.
        {"", "", "A.TXT exists.  Overwrite it? [Y/N, A yes to all, S no to all]:\r\ninput ended: A.TXT not overwritten; /W overwrites without asking\r\n", "old", 1},
        {"", "?y", "A.TXT exists.  Overwrite it? [Y/N, A yes to all, S no to all]:?y\r\n" + ExpandedLine("A.TXT"), "new"},
        {"/W", "", ExpandedLine("A.TXT"), "new"},
    };
    // One archive serves all rows. Only A.TXT is put back to "old" before each run, so every row
    // starts from the same conflict.
    Build({Stored("A.TXT", "new")});
    for (const auto& c : cases) {
        WriteFile("A.TXT", "old");
        StubRun r = RunStub(file, c.tail, c.keys);
        EXPECT_EQ(r.console, c.console) << c.tail << c.keys;
        EXPECT_EQ(ReadFile("A.TXT"), c.content) << c.tail << c.keys;
        EXPECT_EQ(r.exitCode, c.status);
        EXPECT_EQ(Files(), std::vector<std::string>{"A.TXT"}) << "no scratch file is left";
    }
}

// Status 1 goes with a member that was skipped while the walk went on to B.TXT. Status 7 goes with
// a failure that ended the walk, so there B.TXT must be absent.
TEST_F(StubExtract, FilesThatCannotBeCreatedAreSkipped) {
    Build({Stored("A.TXT", "a"), Stored("B.TXT", "b")});
    const struct {
        const char* what;
        // setUp shapes the folder before the run, whereas prepare is handed to RunStub to arm a
        // fault for that run. A null prepare means no fault.
        void (*setUp)();
        void (*prepare)();
        std::string console;
        int exitCode;
        bool bExtracted;
    } cases[] = {
        // Replaced through the scratch file, as sfxtool replaces it.
        {"read-only file answered yes", [] { WriteFile("A.TXT", "ro"); chmod("A.TXT", 0444); }, nullptr,
         "A.TXT exists.  Overwrite it? [Y/N, A yes to all, S no to all]:y\r\n" + ExpandedLine("A.TXT") +
             ExpandedLine("B.TXT"),
         0, true},
        {"a directory of the member's name", [] { fs::create_directory("A.TXT"); }, nullptr,
         "Could not open A.TXT\r\n" + ExpandedLine("B.TXT"), 1, true},
        {"a pipe of the member's name, answered yes", [] { mkfifo("A.TXT", 0644); }, nullptr,
         "A.TXT exists.  Overwrite it? [Y/N, A yes to all, S no to all]:y\r\nCould not open A.TXT\r\n" + ExpandedLine("B.TXT"), 1, true},
        {"create fails with code 4", [] {}, [] { seam::FailCall(seam::Create, 1, 4); },
         "Could not open A.TXT\r\n" + ExpandedLine("B.TXT"), 1, true},
        {"create fails with code 29 and ends the walk", [] {}, [] { seam::FailCall(seam::Create, 1, 29); },
         "Disk Error\r\n", 7, false},
    };
    for (const auto& c : cases) {
        // The error_code overloads keep a failed removal from throwing and ending the whole table.
        std::error_code ec;
        fs::remove_all("A.TXT", ec);
        fs::remove("B.TXT", ec);
        c.setUp();
        // The key y is supplied to every row; rows in which no question appears simply leave it
        // unread.
        StubRun r = RunStub(file, "", "y", c.prepare);
        EXPECT_EQ(r.console, c.console) << c.what;
        EXPECT_EQ(r.exitCode, c.exitCode) << c.what;
        EXPECT_EQ(Exists("B.TXT"), c.bExtracted) << c.what;
        chmod("A.TXT", 0644);
    }
}

TEST_F(StubExtract, UnsafeNamesAndPathsAreRefusedAndTheWalkGoesOn) {
    const struct {
        std::string name;
        std::string storedPath;
        const char* tail;
        std::string shown;
    } cases[] = {
        {"..", "", "", ".."},
        {"\\ABS.TXT", "", "", "\\ABS.TXT"},
        {"/ABS.TXT", "", "", "/ABS.TXT"},
        {"C:X.TXT", "", "", "C:X.TXT"},
        {"SUB/X.TXT", "", "", "SUB/X.TXT"},
        {"X\x01Y", "", "", "X\x01Y"},
        {"\x1b[1m", "", "", "^[[1m"},
        {"X.TXT", "..\\", "/P", "..\\X.TXT"},
        {"X.TXT", "SUB\\..\\..\\", "/P", "SUB\\..\\..\\X.TXT"},
        {"X.TXT", "\\ETC\\", "/P", "\\ETC\\X.TXT"},
        {"X.TXT", "C:\\", "/P", "C:\\X.TXT"},
        {"X.TXT", "SUB/", "/P", "SUB/X.TXT"},
    };
    fs::create_directory("INNER");
    for (const auto& c : cases) {
        Build({Stored(c.name, "bad", c.storedPath), Stored("OK.TXT", "ok")});
        // Removed so that the next run asks no overwrite question and the file found afterwards is
        // its own.
        fs::remove("INNER/OK.TXT");
        StubRun r = RunStub(file, std::string(c.tail) + " INNER");
        EXPECT_EQ(r.console, "Unsafe path refused: " + c.shown + "\r\n" + ExpandedLine("INNER\\OK.TXT"))
            << c.shown;
        EXPECT_EQ(r.exitCode, 1) << c.shown;
        // The list covers the whole scratch folder, not just INNER, so a member that climbed out
        // of the destination into its parent would show up here.
        EXPECT_EQ(Files(), std::vector<std::string>{"INNER/OK.TXT"}) << c.shown;
    }
    // Without /P the stored path is not used, so it is not in the way.
    Build({Stored("X.TXT", "fine", "..\\")});
    StubRun r = RunStub(file, "");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(ReadFile("X.TXT"), "fine");
}

TEST_F(StubExtract, AFailedMemberKeepsTheOldFileAndLeavesNothingNew) {
    auto damaged = Stored("A.TXT", std::string(3000, 'n'));
    // Flipping one bit of the recorded CRC leaves the data itself readable, so the mismatch can
    // only come out once the member has been expanded.
    damaged.crc ^= 0x8000;
    const struct {
        const char* what;
        sfx::MemberPlan member;
        // The faults are set by call number, so these rows depend on the order and size of the
        // stub's reads and writes. The 100000 bytes make the data long enough for the chosen calls
        // to fall inside it.
        void (*prepare)();
        int exitCode;
    } cases[] = {
        {"CRC mismatch", damaged, nullptr, 1},
        {"read error in the data", Stored("A.TXT", std::string(100000, 'n')),
         [] { seam::FailCall(seam::Read, 8, 30); }, 7},
        {"full disk", Stored("A.TXT", std::string(100000, 'n')), [] { seam::ShortWrite(2, 10); }, 7},
    };
    for (const auto& c : cases) {
        Build({c.member});
        // Each failure is tried with and without an earlier A.TXT: the old content has to survive
        // in the first case, and no file at all may remain in the second. /W keeps the overwrite
        // question out of both.
        for (bool existed : {true, false}) {
            fs::remove("A.TXT");
            if (existed) WriteFile("A.TXT", "old content");
            StubRun r = RunStub(file, "/W", "", c.prepare);
            EXPECT_EQ(r.exitCode, c.exitCode) << c.what;
            if (existed) {
                EXPECT_EQ(ReadFile("A.TXT"), "old content") << c.what;
                EXPECT_EQ(Files(), std::vector<std::string>{"A.TXT"}) << c.what;
            } else {
                EXPECT_EQ(Files(), std::vector<std::string>{}) << c.what;
            }
        }
    }
}

TEST_F(StubExtract, FilesGetTheirStoredDateAndTime) {
    auto m = Stored("A.TXT", "dated");
    m.fileDate = sfx::PackDosDate(1999, 12, 31);
    // DOS times count seconds in steps of two, so an even value such as 58 comes back exactly,
    // while 59 could not.
    m.fileTime = sfx::PackDosTime(23, 59, 58);
    auto impossible = Stored("B.TXT", "undated");
    // Packed by hand to get values no calendar has: year field 20 (2000), month 13 and day 31,
    // with hour 25 below. Such a stamp must not cost the file its content or the run its status 0.
    impossible.fileDate = static_cast<uint16_t>((20 << 9) | (13 << 5) | 31);  // month 13
    impossible.fileTime = static_cast<uint16_t>((25 << 11));
    Build({m, impossible});
    StubRun r = RunStub(file, "");
    EXPECT_EQ(r.exitCode, 0);
    struct stat st;
    ASSERT_EQ(stat("A.TXT", &st), 0);
    EXPECT_EQ(st.st_mtime, tooltest::LocalTime(1999, 12, 31, 23, 59, 58));
    EXPECT_EQ(ReadFile("B.TXT"), "undated");
}

TEST_F(StubExtract, FailuresOfDatingClosingAndDeletingAreIgnored) {
    auto bad = Stored("B.TXT", "b");
    // The wrong CRC makes B.TXT a failed member whose output has to be discarded, which gives the
    // failing Delete something to act on. It also accounts for the status 1; the three injected
    // failures add nothing to it or to the console.
    bad.crc ^= 1;
    Build({Stored("A.TXT", "a"), bad});
    StubRun r = RunStub(file, "", "", [] {
        seam::FailCall(seam::SetDateTime, 1, 5);
        seam::FailCall(seam::Close, 3, 6);
        seam::FailCall(seam::Delete, 1, 5);
    });
    EXPECT_EQ(r.console, ExpandedLine("A.TXT") + ExpandedLine("B.TXT", "CRC mismatch, file damaged."));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(ReadFile("A.TXT"), "a");
}

TEST_F(StubExtract, NameFieldWithoutItsNulIsTakenWholeAndNoFurther) {
    Builder b;
    auto m = Stored("X", "full");
    auto h = sfx::MakeMemberHeader(m);
    // Copies the 13 letters without the literal's own NUL, so the name field is full to its last
    // byte. A reader that looked for a NUL would run on into the header fields behind it. The
    // header goes in through Builder so that the field is stored just as set here.
    std::memcpy(h.name, "ABCDEFGHIJKLM", 13);
    sfx::AppendMemberHeader(b.bytes, h);
    b.Raw(m.data);
    b.End();
    b.Paths(1);
    b.Write(file);
    StubRun r = RunStub(file, "");
    EXPECT_EQ(r.console, ExpandedLine("ABCDEFGHIJKLM"));
    EXPECT_EQ(ReadFile("ABCDEFGHIJKLM"), "full");
}

// The longest composition, 79 + 79 + 12 characters, is neither cut nor
// refused.
TEST_F(StubExtract, TheLongestOutputPathIsKeptWhole) {
    // The destination is typed without a closing backslash; the stub adds it, which makes 79
    // characters. The stored path brings its own, also 79, and the name has 12.
    const std::string dest = std::string(78, 'd');
    const std::string stored = std::string(78, 'p') + "\\";
    Build({Stored("ABCDEFGH.TXT", "long", stored)});
    StubRun r = RunStub(file, "/P " + dest);
    const std::string shown = dest + "\\" + stored + "ABCDEFGH.TXT";
    // Guards the test's own arithmetic: if a part above changes length, the limit is no longer
    // what is being tested.
    EXPECT_EQ(shown.size(), 170u);
    EXPECT_EQ(r.console, ExpandedLine(shown));
    EXPECT_EQ(ReadFile(dest + "/" + std::string(78, 'p') + "/ABCDEFGH.TXT"), "long");
}

}  // namespace
