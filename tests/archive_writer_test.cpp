#include <gtest/gtest.h>

#include <cstring>

#include "format/crc16.h"
#include "archive/sfx_writer.h"
#include "platform/host/host_dos_dates.h"

namespace {

using sfx::Bytes;

// The tag fills bytes 40 to 55, copied without its closing NUL, so the fields start at 56. The
// nonzero filler would show up in the name at 60 if the writer left out its terminator.
Bytes FakeStub() {
    Bytes stub(100, 0x90);
    const char tag[] = "<SFXSTUB-FIELDS>";
    std::memcpy(stub.data() + 40, tag, 16);
    return stub;
}

TEST(Writer, LaysOutStubMembersMarkerAndRecords) {
    sfx::ArchivePlan plan;
    plan.stub = FakeStub();
    plan.ownFileName = "DEMO.EXE";
    plan.comment = "hi";
    sfx::MemberPlan m;
    m.name = "A.TXT";
    m.data = {'x', 'y', 'z'};
    m.expandedSize = 3;
    m.crc = Crc16Update(0, 3, m.data.data());
    // The year is packed as an offset from 1980 (2024 gives 44) and seconds in steps of two, so 31
    // becomes 15 and the odd second is lost.
    m.fileDate = sfx::PackDosDate(2024, 5, 17);
    m.fileTime = sfx::PackDosTime(13, 45, 31);
    plan.members.push_back(m);
    const Bytes out = sfx::BuildSelfExtractor(plan);

    // Fields behind the tag: the stub's length, then the name.
    EXPECT_EQ(out[56] | out[57] << 8 | out[58] << 16 | out[59] << 24, 100);
    EXPECT_STREQ(reinterpret_cast<const char*>(&out[60]), "DEMO.EXE");

    MemberHeader h;
    std::memcpy(&h, &out[100], sizeof h);
    EXPECT_TRUE(HeaderIsValid(h));
    EXPECT_EQ(h.method, MethodStored);
    EXPECT_STREQ(h.name, "A.TXT");
    EXPECT_EQ(h.compressedSize, 3u);
    EXPECT_EQ(h.fileDate, (44 << 9) | (5 << 5) | 17);
    EXPECT_EQ(h.fileTime, (13 << 11) | (45 << 5) | 15);

    // 100 stub bytes, a 29-byte header and 3 data bytes put the end marker at 132.
    const Bytes tail(out.begin() + 132, out.end());
    const Bytes expect = {0x1A, 0x00,                                  // end marker
                          0xFE, 1, 0, 0, 2, 0, 0, 0, 'h', 'i',         // archive comment
                          0xFE, 2, 1, 0, 0, 0, 0, 0,                   // empty path, member 1
                          0xFE, 0};                                    // end of the list
    EXPECT_EQ(tail, expect);
}

// A member's extension record stands behind its path record and before its
// comment, with the member's number; the writer takes its bytes as they
// are (a test builds hostile records through it), whether given with the
// member or after its data.
TEST(Writer, AnExtensionRecordStandsBetweenPathAndCommentAsGiven) {
    auto member = [](const char* name) {
        sfx::MemberPlan m;
        m.name = name;
        return m;
    };
    sfx::MemberPlan first = member("A.TXT");
    first.storedPath = "D\\";
    first.extension = Bytes{'H', 'O', 'S', 'T', 9, 0xFF};
    first.comment = "c";
    const sfx::MemberPlan second = member("B.TXT");
    sfx::MemberPlan third = member("C.TXT");
    // Present but empty is not the same as unset: it still yields a type 3 record of length 0.
    third.extension = Bytes{};

    Bytes streamed;
    sfx::SfxWriter writer([&](const uint8_t* p, size_t n) { streamed.insert(streamed.end(), p, p + n); }, {}, "",
                          std::nullopt);
    writer.AddMember(first);
    writer.AddMember(second);
    writer.AddMember(third);
    // The index counts from 0, so 1 means B.TXT, whose records carry number 2. This works after
    // the member's data has gone out because records follow the end marker; with three members,
    // index 3 is refused.
    writer.SetExtension(1, Bytes{7});
    EXPECT_THROW(writer.SetExtension(3, Bytes{7}), sfx::WriterError);
    writer.Finish();

    const Bytes tail(streamed.begin() + 3 * 29, streamed.end());
    const Bytes expect = {0x1A, 0x00,                                     // end marker
                          0xFE, 2, 1, 0, 2, 0, 0, 0, 'D', '\\',            // member 1: path,
                          0xFE, 3, 1, 0, 6, 0, 0, 0, 'H', 'O', 'S', 'T', 9, 0xFF,  // extension,
                          0xFE, 1, 1, 0, 1, 0, 0, 0, 'c',                 // comment
                          0xFE, 2, 2, 0, 0, 0, 0, 0,                      // member 2: path,
                          0xFE, 3, 2, 0, 1, 0, 0, 0, 7,                   // extension given later
                          0xFE, 2, 3, 0, 0, 0, 0, 0,                      // member 3: path,
                          0xFE, 3, 3, 0, 0, 0, 0, 0,                      // an empty one
                          0xFE, 0};
    EXPECT_EQ(tail, expect);

    sfx::ArchivePlan plan;
    plan.members = {first, second, third};
    plan.members[1].extension = Bytes{7};
    EXPECT_EQ(sfx::BuildSelfExtractor(plan), streamed);
}

TEST(Writer, RefusesWhatTheStubWouldTakeForDamage) {
    auto base = [] {
        sfx::ArchivePlan plan;
        plan.members.push_back({});
        plan.members[0].name.assign(1, 'A');  // assign: g++ 12 warns wrongly on = "A" here
        return plan;
    };
    std::vector<std::pair<const char*, sfx::ArchivePlan>> cases;
    auto s = base(); s.comment = std::string("a\0b", 3); cases.push_back({"NUL in comment", s});
    s = base(); s.members[0].expandedSize = 0x01CB0000; cases.push_back({"expanded size", s});
    s = base(); s.members[0].storedPath = std::string(80, 'A'); cases.push_back({"long path", s});
    s = base(); s.members[0].name = "ABCDEFGHI.TXT"; cases.push_back({"long name", s});
    s = base(); s.stub = Bytes(10, 0); cases.push_back({"stub without tag", s});
    // Beyond the 65,534th member no path or comment record reaches.
    s = base(); s.members.resize(65535, s.members[0]); s.members.back().comment = "c";
    cases.push_back({"a comment for member 65535", s});
    s = base(); s.members.resize(65535, s.members[0]); s.members.back().storedPath = "SUB\\";
    cases.push_back({"a stored path, no extension record, for member 65535", s});
    for (auto& [what, plan] : cases) EXPECT_THROW(sfx::BuildSelfExtractor(plan), sfx::WriterError) << what;
}

TEST(Writer, AStubHoldingTheTagTwiceIsRefused) {
    Bytes stub = FakeStub();
    // Bytes 70 to 85 lie clear of the first tag, leaving two complete matches.
    std::memcpy(stub.data() + 70, "<SFXSTUB-FIELDS>", 16);
    EXPECT_THROW(sfx::FindStubFields(stub), sfx::WriterError);
}

}  // namespace

// One rule packs a moment DOS cannot hold, for the builder, sfxtool create
// and the host stubs: before 1980 the first moment DOS holds, after 2107 the
// last; the builder kept the month and day under 1980 and the host stubs let
// a year past 2107 overflow into the other fields.
TEST(DosMoment, OneRuleForTheYearsDosCannotHold) {
    const struct {
        const char* what;
        HostCivilTime moment;
        uint16_t date, time;
    } cases[] = {
        {"in range", {2001, 2, 3, 4, 5, 6}, uint16_t(21 << 9 | 2 << 5 | 3), uint16_t(4 << 11 | 5 << 5 | 3)},
        {"before 1980", {1975, 6, 15, 12, 30, 0}, uint16_t(1 << 5 | 1), 0},
        {"the day before 1980", {1979, 12, 31, 23, 59, 59}, uint16_t(1 << 5 | 1), 0},
        {"after 2107", {2150, 3, 4, 5, 6, 7}, uint16_t(127 << 9 | 12 << 5 | 31), uint16_t(23 << 11 | 59 << 5 | 29)},
        {"a leap second", {2016, 12, 31, 23, 59, 60}, uint16_t(36 << 9 | 12 << 5 | 31), uint16_t(23 << 11 | 59 << 5 | 29)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const HostCivilTime& m = c.moment;
        const uint32_t host = HostCivilToDos(m);
        EXPECT_EQ(host >> 16, c.date);
        EXPECT_EQ(host & 0xFFFF, c.time);
        if (m.year < 1980 || m.year > 2107) {
            EXPECT_EQ(sfx::PackDosDate(m.year, m.month, m.day), c.date) << "the builder";
        } else {
            EXPECT_EQ(sfx::PackDosDate(m.year, m.month, m.day), c.date);
            EXPECT_EQ(sfx::PackDosTime(m.hour, m.minute, m.second), c.time);
        }
    }
}
