#include <gtest/gtest.h>

#include <cstring>

#include "archive/crc16.h"
#include "archive/sfx_reader.h"
#include "archive/sfx_writer.h"

namespace {

using sfx::Bytes;

void AppendMember(Bytes& out, const std::string& name, const std::string& data, uint8_t method = MethodStored) {
    sfx::MemberSpec m;
    m.name = name;
    m.method = method;
    m.data.assign(data.begin(), data.end());
    m.expandedSize = static_cast<uint32_t>(data.size());
    m.crc = Crc16Update(0, static_cast<uint16_t>(data.size()), m.data.data());
    sfx::AppendMemberHeader(out, sfx::MakeMemberHeader(m));
    out.insert(out.end(), m.data.begin(), m.data.end());
}

sfx::Archive Read(const Bytes& file) { return sfx::ReadArchive(file, sfx::FindArchiveStart(file)); }

std::vector<std::string> Names(const sfx::Archive& a) {
    std::vector<std::string> n;
    for (const auto& m : a.members) n.push_back(m.name);
    return n;
}

TEST(ReaderStart, FoundByTagMzPageCountsOrBareMarker) {
    // Tag: the offset behind it holds.
    Bytes tagged(64, 0);
    std::string tag = "<SFXSTUB";
    tag += "-FIELDS>";
    std::memcpy(&tagged[8], tag.data(), 16);
    tagged[24] = 40;
    auto s = sfx::FindArchiveStart(tagged);
    EXPECT_EQ(s.rule, sfx::StartRule::FieldTag);
    EXPECT_EQ(s.offset, 40u);
    tagged[24] = 0;  // a stub image as built, fields not filled in
    EXPECT_THROW(sfx::FindArchiveStart(tagged), sfx::ReaderError);
    tagged[24] = 40;

    // MZ without the tag: 3 pages, the last holding 16 bytes.
    Bytes mz(1100, 0);
    mz[0] = 'M', mz[1] = 'Z', mz[2] = 16, mz[4] = 3;
    s = sfx::FindArchiveStart(mz);
    EXPECT_EQ(s.rule, sfx::StartRule::MzImage);
    EXPECT_EQ(s.offset, 2 * 512 + 16u);
    mz.resize(1040);
    EXPECT_THROW(sfx::FindArchiveStart(mz), sfx::ReaderError) << "an executable with no archive behind it";
    mz.resize(1100);
    mz[2] = 0;  // 0 bytes on the last page: it is full
    EXPECT_THROW(sfx::FindArchiveStart(mz), sfx::ReaderError) << "1536 lies beyond the 1100 bytes";

    // A bare archive, even one holding a stub image (with its tag) as a member.
    Bytes bare;
    AppendMember(bare, "SFXSTUB", std::string(tagged.begin(), tagged.end()));
    sfx::AppendEndMarker(bare);
    s = sfx::FindArchiveStart(bare);
    EXPECT_EQ(s.rule, sfx::StartRule::Bare);
    EXPECT_EQ(s.offset, 0u);

    EXPECT_THROW(sfx::FindArchiveStart(Bytes{'P', 'K', 3, 4}), sfx::ReaderError);
    EXPECT_THROW(sfx::FindArchiveStart(Bytes{}), sfx::ReaderError);
}

TEST(ReaderWalk, WellFormedArchiveFromTheWriter) {
    sfx::ArchiveSpec plan;
    plan.comment = "about";
    for (const char* n : {"A.TXT", "B.TXT", "C.TXT"}) {
        sfx::MemberSpec m;
        m.name = n;
        m.data = {'d'};
        m.expandedSize = 1;
        plan.members.push_back(m);
    }
    plan.members[1].storedPath = "SUB\\";
    plan.members[2].comment = "third";
    const auto a = Read(sfx::BuildSelfExtractor(plan));
    EXPECT_EQ(Names(a), (std::vector<std::string>{"A.TXT", "B.TXT", "C.TXT"}));
    EXPECT_TRUE(a.endMarker);
    EXPECT_TRUE(a.damage.empty());
    EXPECT_EQ(a.comments, std::vector<std::string>{"about"});
    EXPECT_EQ(a.members[1].storedPath, "SUB\\");
    EXPECT_EQ(a.members[2].comments, std::vector<std::string>{"third"});
    EXPECT_EQ(a.members[2].headerOffset, 2 * 30u);
    EXPECT_EQ(a.members[2].dataOffset, 2 * 30u + 29);
}

TEST(ReaderWalk, DamagedStretchesAreScannedOverLikeTheStubDoes) {
    struct Case {
        const char* what;
        Bytes junk;             // put between member A and member B
        uint32_t skipped;       // bytes passed over up to B's header
    };
    // A 0x1A inside the junk whose 28 bytes fail the test (method 12) is
    // passed over; the scan goes on just behind it.
    Bytes bad(12, 0x55);
    bad[3] = 0x1A;
    bad[4] = 12;
    const Case cases[] = {
        {"five junk bytes", Bytes(5, 0x00), 5},
        {"a rejected candidate inside", bad, 12},
    };
    for (const auto& c : cases) {
        Bytes f;
        AppendMember(f, "A", "aa");
        f.insert(f.end(), c.junk.begin(), c.junk.end());
        AppendMember(f, "B", "bb");
        sfx::AppendEndMarker(f);
        const auto a = Read(f);
        EXPECT_EQ(Names(a), (std::vector<std::string>{"A", "B"})) << c.what;
        ASSERT_EQ(a.damage.size(), 1u) << c.what;
        EXPECT_EQ(a.damage[0].offset, 31u) << c.what;
        EXPECT_EQ(a.damage[0].skipped, c.skipped) << c.what;
        EXPECT_EQ(a.damage[0].afterMembers, 1u) << c.what;
        EXPECT_TRUE(a.endMarker) << c.what;
    }
}

TEST(ReaderWalk, CutShortArchives) {
    Bytes f;
    AppendMember(f, "A", "aaaa");
    AppendMember(f, "B", "bbbb");
    // No end marker: both members, then damage with nothing behind it.
    auto a = Read(f);
    EXPECT_EQ(Names(a), (std::vector<std::string>{"A", "B"}));
    ASSERT_EQ(a.damage.size(), 1u);
    EXPECT_FALSE(a.damage[0].skipped.has_value());
    EXPECT_FALSE(a.endMarker);

    // Cut inside B's data: B is still a member, with part of its data.
    f.resize(f.size() - 3);
    a = Read(f);
    ASSERT_EQ(a.members.size(), 2u);
    EXPECT_EQ(a.members[1].dataPresent, 1u);

    // A size beyond the end of the file.
    Bytes g;
    AppendMember(g, "A", "a");
    g[15] = 0xFF, g[16] = 0xFF, g[17] = 0xFF, g[18] = 0x00;
    a = Read(g);
    ASSERT_EQ(a.members.size(), 1u);
    EXPECT_EQ(a.members[0].dataPresent, 1u);
    EXPECT_EQ(a.damage.size(), 1u);
}

TEST(ReaderRecords, AppliedInStepWithTheMembers) {
    Bytes f;
    AppendMember(f, "A", "a");
    AppendMember(f, "B", "b");
    sfx::AppendEndMarker(f);
    sfx::AppendRecord(f, RecordPath, 0, "IGNORED\\");          // number 0: no effect
    sfx::AppendRecord(f, RecordComment, 0, "one");
    sfx::AppendRecord(f, RecordComment, 0, "two");
    sfx::AppendRecord(f, RecordPath, 1, std::string(100, 'P'));  // cut to 79
    sfx::AppendRecord(f, 7, 1, "12345");                          // unknown type: passed over
    f.insert(f.end(), {0x00, 0x11});                              // damage between records
    sfx::AppendRecord(f, RecordComment, 2, "for B");
    sfx::AppendRecord(f, RecordComment, 5, "beyond the last member");
    sfx::AppendEndOfList(f);
    const auto a = Read(f);
    EXPECT_EQ(a.comments, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(a.members[0].storedPath, std::string(79, 'P'));
    EXPECT_EQ(a.members[1].storedPath, "");
    EXPECT_EQ(a.members[1].comments, std::vector<std::string>{"for B"});
    ASSERT_EQ(a.damage.size(), 1u);
    EXPECT_TRUE(a.damage[0].inRecords);
    EXPECT_EQ(a.damage[0].skipped, 2u);
    // Met while member 1's records are read (the next header is read right
    // after its path is applied), so before member 1 is extracted.
    EXPECT_EQ(a.damage[0].afterMembers, 0u);
}

TEST(ReaderRecords, ARecordOutOfOrderStopsTheList) {
    Bytes f;
    AppendMember(f, "A", "a");
    AppendMember(f, "B", "b");
    sfx::AppendEndMarker(f);
    sfx::AppendRecord(f, RecordComment, 2, "B first");
    sfx::AppendRecord(f, RecordComment, 1, "A late");
    sfx::AppendRecord(f, RecordComment, 2, "never reached");
    sfx::AppendEndOfList(f);
    const auto a = Read(f);
    EXPECT_TRUE(a.members[0].comments.empty());
    EXPECT_EQ(a.members[1].comments, std::vector<std::string>{"B first"});
}

TEST(ReaderRecords, AFileEndingAtTheEndMarkerHasNoRecords) {
    Bytes f;
    AppendMember(f, "A", "a");
    sfx::AppendEndMarker(f);
    const auto a = Read(f);
    EXPECT_TRUE(a.damage.empty());
    EXPECT_TRUE(a.comments.empty());
    EXPECT_EQ(a.members[0].storedPath, "");
}

}  // namespace
