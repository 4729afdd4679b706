/*
 * Runs the listing tool in process over a small archive that is built in memory and saved in a
 * scratch directory, then checks its exit status and its text. Fixture builds the archive that the
 * tests share: two stored members with four junk bytes between them, so that a listing reports
 * damage and ends with status 1. List turns a run into a Listing, which keeps the two output
 * streams apart for the assertions. The last two tests expect status 3, for input that is refused.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <unistd.h>

#include "format/crc16.h"
#include "archive/sfx_writer.h"
#include "tests/tool_test_util.h"
#include "tools/tool_list.h"

namespace {

using namespace tooltest;

// The fixed date and time make the numbers in the JSON text predictable: 2024-05-17 packs to (44
// << 9) + (5 << 5) + 17 = 22705, and 13:45:30 to (13 << 11) + (45 << 5) + 15 = 28079, as DOS time
// counts seconds in twos.
sfx::MemberPlan Member(const std::string& name, const std::string& data, const std::string& path = "") {
    return StoredMember(name, data, path, sfx::PackDosDate(2024, 5, 17), sfx::PackDosTime(13, 45, 30));
}

// Two members, the first with a comment holding a quote, a line end, a tab,
// a control byte and a byte above 0x7F; four junk bytes before the second.
sfx::Bytes Fixture() {
    sfx::ArchivePlan plan;
    plan.comment = "Say \"hi\"\r\n\x01\xE9";
    plan.members.push_back(Member("A.TXT", "abc"));
    plan.members.push_back(Member("B.BIN", "123456789", "SUB\\"));
    plan.members[0].comment = "first\tone";
    auto file = sfx::BuildSelfExtractor(plan);
    // A stored member is a 29-byte header and its data, so 29 + 3 = 32 is the end of A.TXT. The
    // insertion moves the header of B.BIN to offset 36, and a reader has to skip 4 bytes to find
    // it.
    file.insert(file.begin() + 29 + 3, {0x00, 0x1A, 0x0C, 0x00});  // the 0x1A starts a rejected candidate
    return file;
}

struct Listing {
    int status;
    std::string out, err;
};

Listing List(const std::string& path, bool json) {
    std::ostringstream out, err;
    const int status = sfx::RunList({.archive = path, .json = json}, out, err);
    return {status, out.str(), err.str()};
}

TEST(List, JsonHoldsEveryFieldInItsDocumentedForm) {
    ScratchDir d;
    WriteBytes(d / "a.sfx", Fixture());
    const auto r = List(d / "a.sfx", true);
    EXPECT_EQ(r.status, 1) << "a damaged stretch";
    const std::string expect =
        "{\n"
        "  \"file\": \"" + (d / "a.sfx") + "\",\n"
        "  \"fileSize\": 135,\n"
        "  \"archiveStart\": 0,\n"
        "  \"startRule\": \"bare\",\n"
        "  \"stub\": \"none\",\n"
        "  \"signature\": null,\n"
        "  \"comments\": [\"Say \\\"hi\\\"\\r\\n\\u0001\xC3\xA9\"],\n"
        "  \"members\": [\n"
        "    {\"number\": 1, \"offset\": 0, \"method\": 2, \"methodName\": \"stored\", \"name\": \"A.TXT\", "
        "\"path\": \"\", \"compressedSize\": 3, \"expandedSize\": 3, \"ratio\": 100.0, \"date\": \"2024-05-17\", "
        "\"time\": \"13:45:30\", \"dosDate\": 22705, \"dosTime\": 28079, \"crc\": 38712, \"dataComplete\": true, "
        "\"comments\": [\"first\\tone\"]},\n"
        "    {\"number\": 2, \"offset\": 36, \"method\": 2, \"methodName\": \"stored\", \"name\": \"B.BIN\", "
        "\"path\": \"SUB\\\\\", \"compressedSize\": 9, \"expandedSize\": 9, \"ratio\": 100.0, \"date\": "
        "\"2024-05-17\", \"time\": \"13:45:30\", \"dosDate\": 22705, \"dosTime\": 28079, \"crc\": 47933, "
        "\"dataComplete\": true, \"comments\": []}\n"
        "  ],\n"
        "  \"damage\": [\n"
        "    {\"area\": \"members\", \"offset\": 32, \"afterMember\": 1, \"skipped\": 4}\n"
        "  ],\n"
        "  \"endMarker\": true,\n"
        "  \"recordsOffset\": 76,\n"
        "  \"totals\": {\"members\": 2, \"compressedSize\": 12, \"expandedSize\": 12, \"ratio\": 100.0}\n"
        "}\n";
    EXPECT_EQ(r.out, expect);
}

TEST(List, TableShowsMembersCommentsDamageAndTotals) {
    ScratchDir d;
    WriteBytes(d / "a.sfx", Fixture());
    const auto r = List(d / "a.sfx", false);
    EXPECT_EQ(r.status, 1);
    // The comment's last byte 0xE9 comes out here as U+0398, its character in DOS code page 437,
    // while the JSON text has it as U+00E9. The CRCs are in hex: 9738 is the 38712 of the JSON,
    // BB3D its 47933.
    for (const char* piece : {"bare archive)\nStub: none\n", "  Say \"hi\"\n  \\x01\u0398", "2024-05-17  13:45:30  9738  A.TXT",
                              "       | first\tone", "bad archive header at offset 32: skipped 4 bytes",
                              "BB3D  SUB\\B.BIN", "2 members"})
        EXPECT_NE(r.out.find(piece), std::string::npos) << piece << "\n" << r.out;
    // The damage shows between the two members, where the walk meets it.
    EXPECT_LT(r.out.find("A.TXT"), r.out.find("bad archive header"));
    EXPECT_LT(r.out.find("bad archive header"), r.out.find("B.BIN"));
}

TEST(List, FilesWithoutAnArchiveAreRefused) {
    ScratchDir d;
    WriteFile(d / "plain.txt", "just text");
    const auto r = List(d / "plain.txt", false);
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("not a self-extracting file"), std::string::npos) << r.err;
    EXPECT_EQ(List(d / "missing", true).status, 3);
}

TEST(List, AFileOf4GiBIsRefusedFromItsSize) {
    ScratchDir d;
    // Sparse: the bytes are never there to be read, only the size.
    const std::string big = d / "big.exe";
    WriteBytes(big, Fixture());
    // truncate extends the file to exactly 2^32 = 4294967296 bytes. The archive at its start stays
    // as it was, so the refusal comes from the size alone.
    ASSERT_EQ(::truncate(big.c_str(), off_t(1) << 32), 0);
    const auto r = List(big, false);
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("larger than 4 GiB"), std::string::npos) << r.err;
}

}  // namespace
