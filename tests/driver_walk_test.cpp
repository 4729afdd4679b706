/*
 * Runs the stub over well-formed and damaged archives and compares the exact console text, the
 * exit code and the extracted files. A run goes through the archive twice: a quiet pass steps over
 * the members to reach the records behind them, then the walk extracts and takes each member's
 * path from those records. The read-error tests count reads across both passes, so a change in the
 * number or order of reads shifts their numbers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "format/crc16.h"
#include "driver/console.h"
#include "tests/driver_support.h"

namespace {

using namespace drivertest;
using sfx::Bytes;

constexpr char Warning[] = "Warning!  Encountered bad archive header!\r\n";

// A header that fails the validity test in a chosen way.
Bytes BadHeader(uint8_t method, uint32_t expandedSize = 5) {
    MemberHeader h{};
    h.marker = MemberMarker;
    h.method = method;
    std::strcpy(h.name, "BAD.TXT");
    h.expandedSize = expandedSize;
    // The struct's memory is taken as the file's bytes, 29 of them: the marker and the 28 behind
    // it.
    const auto* p = reinterpret_cast<const uint8_t*>(&h);
    return Bytes(p, p + sizeof h);
}

class StubWalk : public ::testing::Test {
protected:
    ScratchDir dir;
    std::string file = dir / "ARC.EXE";
};

TEST_F(StubWalk, WellFormedArchiveExtractsEveryMemberWithoutWarnings) {
    Builder b;
    b.Member(Stored("ONE.TXT", "1"));
    b.Member(Stored("TWO.TXT", "22"));
    b.Member(Stored("THREE.TXT", "333"));
    b.End();
    b.Paths(3);
    b.Write(file);
    StubRun r = RunStub(file, "");
    EXPECT_EQ(r.console, ExpandedLine("ONE.TXT") + ExpandedLine("TWO.TXT") + ExpandedLine("THREE.TXT"));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(ReadFile("THREE.TXT"), "333");
}

TEST_F(StubWalk, DamagedStretchesAreScannedOverAndCounted) {
    // The skipped count covers what lies before the next usable header. In the second row that is
    // the stray 9 and the 29 bytes of the refused header, 30 in all. In the last row the three
    // 0x1A bytes are candidates in turn; a refusal moves the scan on by one byte, not past the
    // bytes read for the check, or GOOD.TXT close behind would be missed.
    const struct {
        const char* what;
        Bytes damage;
        std::string console;
    } cases[] = {
        {"five stray bytes", Bytes{1, 2, 3, 4, 5},
         std::string(Warning) + "Skipped 5 bytes.\r\n" + ExpandedLine("GOOD.TXT")},
        {"0x1A with method 12 inside", [] { Bytes d = {9}; auto h = BadHeader(12); d.insert(d.end(), h.begin(), h.end()); return d; }(),
         std::string(Warning) + "Skipped 30 bytes.\r\n" + ExpandedLine("GOOD.TXT")},
        {"0x1A with a size above the limit", BadHeader(2, 0x01CB0000),
         std::string(Warning) + "Skipped 29 bytes.\r\n" + ExpandedLine("GOOD.TXT")},
        {"overlapping candidates", Bytes{0x1A, 0x1A, 0x1A, 0x0C},
         std::string(Warning) + "Skipped 4 bytes.\r\n" + ExpandedLine("GOOD.TXT")},
    };
    for (const auto& c : cases) {
        Builder b;
        b.Raw(c.damage);
        b.Member(Stored("GOOD.TXT", "good"));
        b.End();
        b.Paths(1);
        b.Write(file);
        // GOOD.TXT from the previous row is still there and would raise the overwrite question
        // without /W.
        StubRun r = RunStub(file, "/W");
        EXPECT_EQ(r.console, c.console) << c.what;
        EXPECT_EQ(r.exitCode, 1) << c.what;  // whatever stood there is lost
        EXPECT_EQ(ReadFile("GOOD.TXT"), "good") << c.what;
    }
}

TEST_F(StubWalk, ArchiveEndingsWithoutEndMarker) {
    const struct {
        const char* what;
        void (*build)(Builder&);
        std::string console;
    } cases[] = {
        {"last member followed by the end of the file",
         [](Builder& b) { b.Member(Stored("A.TXT", "a")); },
         ExpandedLine("A.TXT") + Warning},
        {"scan finds the end marker",
         [](Builder& b) { b.Raw({7, 7, 7}); b.End(); },
         std::string(Warning) + "Skipped 3 bytes.\r\n"},
        // The quiet pass left the records two bytes past the damaged header,
        // so the record reader warns as well.
        {"damaged first header with no 0x1A behind it",
         [](Builder& b) { b.Raw(Bytes(40, 0x55)); },
         std::string(Warning) + Warning},
        {"size pointing beyond the end of the file",
         [](Builder& b) {
             // The header claims far more data than the file has. The one byte present still
             // matches the CRC, so A.TXT finishes, and the warning follows because no next header
             // can be read.
             auto m = Stored("A.TXT", "a");
             auto h = sfx::MakeMemberHeader(m);
             h.compressedSize = 0x7FFFFFF0;
             sfx::AppendMemberHeader(b.bytes, h);
             b.Raw({'a'});
         },
         ExpandedLine("A.TXT") + Warning},
    };
    for (const auto& c : cases) {
        Builder b;
        c.build(b);
        b.Write(file);
        StubRun r = RunStub(file, "/W");
        EXPECT_EQ(r.console, c.console) << c.what;
    }
}

TEST_F(StubWalk, UnsupportedMethodsAreSkippedAndTheWalkGoesOn) {
    Builder b;
    auto odd = Stored("ODD.BIN", "xyz");
    // Method 5 passes the header check, unlike 12 above, so the walk reports it and steps over its
    // 3 data bytes to B.TXT without a scan.
    odd.method = 5;
    b.Member(odd);
    b.Member(Stored("B.TXT", "b"));
    b.End();
    b.Paths(2);
    b.Write(file);
    StubRun r = RunStub(file, "");
    EXPECT_EQ(r.console, "compression type 5 not supported.\r\n" + ExpandedLine("B.TXT"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(Exists("ODD.BIN"));
}

TEST_F(StubWalk, ReadErrorsEndTheWalkAtTheRightPlace) {
    Builder b;
    b.Member(Stored("A.TXT", "a"));
    b.Member(Stored("B.TXT", "b"));
    b.End();
    b.Paths(2);
    b.Write(file);
    // Reads in order: quiet pass headers A, B, end (1-3), the first record
    // header (4); walk: header A (5), the path of A (6), the next record
    // header (7), A's data (8), header B (9).
    const struct {
        const char* what;
        uint32_t read;
        std::string console;
        // Whether A.TXT and B.TXT exist afterwards. After a failed quiet pass the walk gets A out
        // and stops before B; a failed data read leaves no part of A behind.
        bool a, bFile;
    } cases[] = {
        {"quiet pass: the walk still starts", 3,
         "Disk Error\r\n" + ExpandedLine("A.TXT"), true, false},
        {"member data of A", 8,
         "Expanding A.TXT" + std::string(Bar) + "Disk Error\r\n", false, false},
        {"header of B", 9, ExpandedLine("A.TXT") + "Disk Error\r\n", true, false},
    };
    for (const auto& c : cases) {
        // A file left by the previous row would spoil the Exists checks and raise the overwrite
        // question.
        std::remove("A.TXT");
        std::remove("B.TXT");
        // Static, so that the captureless lambda can read it. The initialiser of a static runs
        // only once, so each row assigns the value separately.
        static uint32_t nth;
        nth = c.read;
        StubRun r = RunStub(file, "", "", [] { seam::FailCall(seam::Read, nth, 30); });
        EXPECT_EQ(r.console, c.console) << c.what;
        EXPECT_EQ(r.exitCode, 7) << c.what;
        EXPECT_EQ(Exists("A.TXT"), c.a) << c.what;
        EXPECT_EQ(Exists("B.TXT"), c.bFile) << c.what;
    }
}

TEST_F(StubWalk, ReadErrorsWhileScanningAndReadingRecords) {
    Builder b;
    b.Raw({1, 2, 3});
    b.Member(Stored("GOOD.TXT", "good"));
    b.End();
    b.Paths(1);
    b.Write(file);
    // Quiet pass: the damaged header (1), bytes 2, 3 and 0x1A (2-4), the 28
    // bytes behind it (5), the end marker (6), the first record header (7).
    // Walk: the damaged header (8), the scan (9-11), the candidate (12), the
    // path of GOOD.TXT (13).
    const std::string skipped = std::string(Warning) + "Skipped 3 bytes.\r\n";
    // In the quiet scan row the records are read from the third stray byte on. Before the path
    // record lie that byte, 29 of header, 4 of data and 2 of end marker, which gives the 36 bytes
    // skipped. In the last row the stored path is lost but not the member: GOOD.TXT is extracted
    // under its bare name.
    const struct {
        const char* what;
        uint32_t read;
        std::string console;
        bool extracted;
    } cases[] = {
        {"a one-byte read of the scan", 10, std::string(Warning) + "Disk Error\r\n", false},
        {"the 28 bytes behind a candidate", 12, std::string(Warning) + "Disk Error\r\n", false},
        // The records are then read from two bytes past the scan's start,
        // and their own scan finds the path record.
        {"a one-byte read of the quiet scan", 3,
         "Disk Error\r\n" + std::string(Warning) + "Skipped 36 bytes.\r\n" + skipped + ExpandedLine("GOOD.TXT"), true},
        {"the first record header", 7, "Disk Error\r\n" + skipped + ExpandedLine("GOOD.TXT"), true},
        {"a stored path", 13, skipped + "Disk Error\r\n" + ExpandedLine("GOOD.TXT"), true},
    };
    for (const auto& c : cases) {
        std::remove("GOOD.TXT");
        static uint32_t nth;
        nth = c.read;
        StubRun r = RunStub(file, "", "", [] { seam::FailCall(seam::Read, nth, 31); });
        EXPECT_EQ(r.console, c.console) << c.what;
        EXPECT_EQ(r.exitCode, 7) << c.what;
        EXPECT_EQ(Exists("GOOD.TXT"), c.extracted) << c.what;
    }
}

TEST_F(StubWalk, CrcMismatchKeepsWalkingAndTwoLeaveExitCodeOne) {
    Builder b;
    auto bad1 = Stored("X.TXT", "xx");
    // One flipped bit in the stored CRC is enough for a mismatch; the data itself is intact.
    bad1.crc ^= 1;
    auto bad2 = Stored("Y.TXT", "yy");
    bad2.crc ^= 1;
    b.Member(bad1);
    b.Member(bad2);
    b.Member(Stored("Z.TXT", "z"));
    b.End();
    b.Paths(3);
    b.Write(file);
    StubRun r = RunStub(file, "");
    EXPECT_EQ(r.console, ExpandedLine("X.TXT", "CRC mismatch, file damaged.") +
                             ExpandedLine("Y.TXT", "CRC mismatch, file damaged.") + ExpandedLine("Z.TXT"));
    // Two damaged members still give 1, as the exit code is not a count of them. Neither leaves a
    // file.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(Exists("X.TXT"));
    EXPECT_FALSE(Exists("Y.TXT"));
    EXPECT_TRUE(Exists("Z.TXT"));
}

TEST_F(StubWalk, ArchiveWithoutMembersStillShowsItsComment) {
    sfx::ArchivePlan plan;
    plan.comment = "only words";
    WriteArchive(file, plan);
    // /N leaves out the question that follows a comment, so the output is the comment alone.
    StubRun r = RunStub(file, "/N");
    EXPECT_EQ(r.console, "only words\r\n");
    EXPECT_EQ(r.exitCode, 0);
}

}  // namespace
