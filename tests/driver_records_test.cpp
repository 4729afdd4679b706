/*
 * Checks how the stub treats the records that follow an archive's member list: comments and stored
 * paths, each tagged with a member number, 0 standing for the archive itself. Archives are put
 * together by Builder, often with deliberately broken bytes, and RunStub's console text shows
 * where in the walk a record took effect. Records are read in step with the members, so their
 * numbers must not go backwards. The last test skips the stub run and calls ApplyRecords directly
 * on the global Driver state.
 */
#include <gtest/gtest.h>

#include <string>

#include "driver/driver_state.h"
#include "driver/records.h"
#include "tests/driver_support.h"

namespace {

using namespace drivertest;

// Kept apart from the "Skipped n bytes." line because a scan that meets a read error prints the
// warning without a count.
constexpr char Warning[] = "Warning!  Encountered bad archive header!\r\n";

// Build takes a plain function pointer, so the lambdas given to it cannot capture; tests that need
// varying data pass it through static variables.
class StubRecords : public ::testing::Test {
protected:
    ScratchDir dir;
    std::string file = dir / "ARC.EXE";
    // Members A.TXT and B.TXT with the records given, in the order given.
    void Build(void (*records)(Builder&), bool endList = true) {
        Builder b;
        b.Member(Stored("A.TXT", "a"));
        b.Member(Stored("B.TXT", "b"));
        b.End();
        records(b);
        // Left off when a test wants the file to stop in the middle of a record.
        if (endList) sfx::AppendEndOfList(b.bytes);
        b.Write(file);
    }
};

// The console text of a run that extracts both members and shows nothing else.
const std::string Both = ExpandedLine("A.TXT") + ExpandedLine("B.TXT");

// In the row "zy" the z is echoed but answers nothing, and the y behind it lets the run continue.
// /N still shows the comment and drops only the question.
TEST_F(StubRecords, ArchiveCommentAsksToContinue) {
    Build([](Builder& b) { b.Record(RecordComment, 0, "0123456789"); });
    const struct {
        const char* tail;
        const char* keys;
        std::string console;
        bool extracted;
        int status = 0;
    } cases[] = {
        {"", "n", "0123456789\r\nContinue? [Y/N]:n\r\n", false},
        // No more keys: no, said on the error stream, and status 1.
        {"", "", "0123456789\r\nContinue? [Y/N]:\r\ninput ended: not continued; /N goes on without the question\r\n",
         false, 1},
        {"", "zy", "0123456789\r\nContinue? [Y/N]:zy\r\n" + Both, true},
        {"/N", "", "0123456789\r\n" + Both, true},
    };
    for (const auto& c : cases) {
        // Without this the next run would stop at the overwrite question, and Exists could find a
        // file from an earlier row.
        std::remove("A.TXT");
        std::remove("B.TXT");
        StubRun r = RunStub(file, c.tail, c.keys);
        EXPECT_EQ(r.console, c.console) << c.tail << c.keys;
        EXPECT_EQ(r.exitCode, c.status);
        EXPECT_EQ(Exists("A.TXT"), c.extracted);
    }
}

TEST_F(StubRecords, CommentsAndPathsReachTheirMembers) {
    const struct {
        const char* what;
        void (*records)(Builder&);
        std::string console;
    } cases[] = {
        {"no records at all", [](Builder&) {}, Both},
        {"member 2's comment comes after member 1",
         [](Builder& b) { b.Record(RecordPath, 1, ""); b.Record(RecordComment, 2, "about b"); },
         ExpandedLine("A.TXT") + "about b\r\n" + ExpandedLine("B.TXT")},
        {"two archive comments, each with its question",
         [](Builder& b) { b.Record(RecordComment, 0, "one"); b.Record(RecordComment, 0, "two"); },
         "one\r\nContinue? [Y/N]:y\r\ntwo\r\nContinue? [Y/N]:y\r\n" + Both},
        {"unknown types are passed over",
         [](Builder& b) {
             // An unknown type is stepped over by its length, here 5 bytes of data, which brings
             // the reader to the header of the next record. The type 5 record below has length 0,
             // so the next header follows it at once.
             b.Record(7, 1, "12345");
             b.Record(RecordComment, 1, "c1");
             b.Record(5, 2, "");
             b.Record(RecordComment, 2, "c2");
         },
         "c1\r\n" + ExpandedLine("A.TXT") + "c2\r\n" + ExpandedLine("B.TXT")},
        {"a NUL ends what is shown of its chunk",
         [](Builder& b) { b.Record(RecordComment, 1, std::string("se\0en", 5)); },
         "se\r\n" + ExpandedLine("A.TXT") + ExpandedLine("B.TXT")},
        {"terminal control in a comment is shown, not sent",
         [](Builder& b) { b.Record(RecordComment, 1, "\x1b[2J\x1b]0;x\x07"); },
         "^[[2J^[]0;x\x07\r\n" + ExpandedLine("A.TXT") + ExpandedLine("B.TXT")},
        {"a record out of order stops the records behind it",
         [](Builder& b) { b.Record(RecordComment, 2, "b first"); b.Record(RecordComment, 1, "late"); },
         ExpandedLine("A.TXT") + "b first\r\n" + ExpandedLine("B.TXT")},
        {"records beyond the last member are never applied",
         [](Builder& b) { b.Record(RecordComment, 3, "nobody"); }, Both},
        {"a huge length of an unknown type ends the list",
         [](Builder& b) {
             // The last four bytes are the length, low byte first: 0xFFFFFFF0, nearly 4 GB.
             // Stepping over it leads past the end of the file, so the comment behind it is never
             // seen and the members come out as usual.
             b.Raw({0xFE, 9, 1, 0, 0xF0, 0xFF, 0xFF, 0xFF});
             b.Record(RecordComment, 2, "unseen");
         },
         Both},
        {"a damaged record header is scanned over",
         [](Builder& b) { b.Raw({0x11, 0x22, 0x33}); b.Record(RecordComment, 1, "found"); },
         std::string(Warning) + "Skipped 3 bytes.\r\nfound\r\n" + Both},
        {"a candidate for a member already gone by is stray bytes",
         [](Builder& b) {
             // Applied before A.TXT is extracted, after which the next header is read straight
             // away. That is why the warning about the bytes behind it appears above A.TXT's line.
             b.Record(RecordPath, 1, "");
             // The 0xFE opens what looks like a whole record: type 1, number 0, length 1, data
             // 'q'. Since member 1 has been reached, number 0 lies behind the walk, so its 9 bytes
             // join the 0x11 as stray and 10 are reported.
             b.Raw({0x11, 0xFE, 1, 0, 0, 1, 0, 0, 0, 'q'});  // names the archive: rejected
             b.Record(RecordComment, 2, "b");
         },
         std::string(Warning) + "Skipped 10 bytes.\r\n" + ExpandedLine("A.TXT") + "b\r\n" + ExpandedLine("B.TXT")},
    };
    for (const auto& c : cases) {
        std::remove("A.TXT");
        std::remove("B.TXT");
        Build(c.records);
        // Two keys, because the row with two archive comments asks twice; the other rows leave
        // them unread.
        StubRun r = RunStub(file, "", "yy");
        EXPECT_EQ(r.console, c.console) << c.what;
        EXPECT_EQ(r.exitCode, 0) << c.what;
    }
}

TEST_F(StubRecords, CommentLongerThanTheInputBufferIsShownWhole) {
    // Static so that the captureless lambda below can reach it.
    static std::string text;
    text.assign(70000, 'c');
    for (size_t i = 0; i < text.size(); i += 97) text[i] = '\n';
    Build([](Builder& b) { b.Record(RecordComment, 0, text); });
    StubRun r = RunStub(file, "/N");
    EXPECT_EQ(r.console, text + "\r\n" + Both);
}

TEST_F(StubRecords, CommentCutShortByTheEndOfTheFile) {
    // The header promises 100 bytes but only 4 follow. The end-of-list mark is left out because
    // its bytes would otherwise be taken as more of the comment.
    Build([](Builder& b) { b.Raw({0xFE, RecordComment, 0, 0, 100, 0, 0, 0, 'h', 'a', 'l', 'f'}); }, false);
    StubRun r = RunStub(file, "", "y");
    EXPECT_EQ(r.console, "half\r\nContinue? [Y/N]:y\r\n" + Both);
}

TEST_F(StubRecords, StoredPathsWithSlashPAndTheirLimits) {
    const struct {
        // In the 100-byte row, 78 p's and the backslash fill the 79 characters that are kept. The
        // 21 q's are dropped, and the file lands in the folder of p's.
        const char* what;
        std::string path;  // stored for member 1
        uint16_t number;
        std::string expectFile;
    } cases[] = {
        {"empty path: the destination itself", "", 1, "A.TXT"},
        {"nested path", "SUB1\\SUB2\\", 1, "SUB1/SUB2/A.TXT"},
        {"a path of 100 bytes keeps its first 79", std::string(78, 'p') + "\\" + std::string(21, 'q'), 1,
         std::string(78, 'p') + "/A.TXT"},
        {"a path for the archive has no effect", "ZERO\\", 0, "A.TXT"},
    };
    for (const auto& c : cases) {
        static const char* path;
        static uint16_t number;
        static std::string storage;
        // path points into storage, so storage has to be filled first and left alone until Build
        // has run.
        storage = c.path;
        path = storage.c_str();
        number = c.number;
        Build([](Builder& b) {
            sfx::AppendRecord(b.bytes, RecordPath, number, std::string(path));
            // Shows that the reader finds the next record after a path, including one whose
            // surplus bytes were not kept.
            b.Record(RecordComment, 2, "next");
        });
        // Files of earlier rows are not removed here, so /W is needed to keep the overwrite
        // question away.
        StubRun r = RunStub(file, "/P /W");
        EXPECT_EQ(ReadFile(c.expectFile), "a") << c.what;
        EXPECT_NE(r.console.find("next\r\n"), std::string::npos) << c.what;
        EXPECT_EQ(r.exitCode, 0) << c.what;
    }
}

TEST_F(StubRecords, ReadErrorsInTheRecordScanEndTheList) {
    Build([](Builder& b) { b.Raw({0x11, 0x22}); b.Record(RecordComment, 2, "never"); });
    // Quiet pass: headers A, B and the end marker (1-3), the damaged record
    // header (4), the scan's bytes 0x22 and 0xFE (5, 6), the 7 bytes behind
    // the candidate (7).
    for (uint32_t n : {5u, 7u}) {
        // Static for the lambda's sake: it reads the value when the hook runs, so nth must be set
        // before RunStub is called.
        static uint32_t nth;
        nth = n;
        std::remove("A.TXT");
        StubRun r = RunStub(file, "", "", [] { seam::FailCall(seam::Read, nth, 31); });
        // The member in hand is still extracted after the error, but the walk ends there: B.TXT
        // has no line.
        EXPECT_EQ(r.console, std::string(Warning) + "Disk Error\r\n" + ExpandedLine("A.TXT")) << n;
        EXPECT_EQ(r.exitCode, 7) << n;
    }
}

TEST_F(StubRecords, ReadErrorInACommentStopsTheRecords) {
    Build([](Builder& b) { b.Record(RecordComment, 1, "c1"); b.Record(RecordComment, 2, "c2"); });
    // Reads: three headers in the quiet pass, the first record header (4);
    // walk: header A (5), then the comment text (6).
    StubRun r = RunStub(file, "", "", [] { seam::FailCall(seam::Read, 6, 31); });
    // The failed read was to fetch the text of "c1", so nothing of it is shown. A.TXT still comes
    // out, and B.TXT does not.
    EXPECT_EQ(r.console, "Disk Error\r\n" + ExpandedLine("A.TXT"));
    EXPECT_EQ(r.exitCode, 7);
}

// Past member 65534 the next number would be the end-of-list mark itself:
// such members get no records, and nothing more is read.
TEST(StubRecordNumbers, MembersBeyond65534GetNoRecords) {
    // No RunStub here, so the call counts and console text checked at the end must be cleared by
    // hand.
    seam::Reset();
    const struct {
        uint16_t current;
        uint16_t pendingNumber;
        // The number moves from 0xFFFE to 0xFFFF and then stays. One more step would wrap a 16-bit
        // count to 0, the archive's own number.
        uint16_t after;
    } cases[] = {
        {0xFFFE, 0xFFFF, 0xFFFF},  // the list has ended
        {0xFFFF, 0xFFFF, 0xFFFF},  // a record numbered like the mark is never applied
    };
    for (const auto& c : cases) {
        Driver.CurrentFileNumber = c.current;
        Driver.PendingRecord = ExtRecordHeader{RecordMarker, RecordComment, c.pendingNumber, 5};
        ApplyRecords();
        EXPECT_EQ(Driver.CurrentFileNumber, c.after);
    }
    // The pending record claims 5 bytes of data, so applying it would have needed a read; none may
    // happen in either row.
    EXPECT_EQ(seam::CallCount(seam::Read), 0u);
    EXPECT_EQ(seam::ConsoleBytes(), "");
}

}  // namespace
