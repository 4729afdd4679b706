#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "format/crc16.h"
#include "format/extension_record.h"
#include "archive/sfx_reader.h"
#include "archive/sfx_writer.h"

namespace {

using sfx::Bytes;

void AppendMember(Bytes& out, const std::string& name, const std::string& data, uint8_t method = MethodStored) {
    sfx::MemberPlan m;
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
    sfx::ArchivePlan plan;
    plan.comment = "about";
    for (const char* n : {"A.TXT", "B.TXT", "C.TXT"}) {
        sfx::MemberPlan m;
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

// The data of an extension record for e (its name from name).
std::string Extension(MemberExtension e, const std::string& name = "") {
    if (!name.empty()) {
        e.has |= HasName;
        e.name = reinterpret_cast<const uint8_t*>(name.data());
        e.nameLength = static_cast<uint16_t>(name.size());
    }
    uint8_t buf[ExtensionRecordMax];
    const uint32_t n = BuildExtension(e, buf, sizeof buf);
    EXPECT_NE(n, 0u);
    return std::string(reinterpret_cast<char*>(buf), n);
}

TEST(ReaderExtension, EachMemberGetsItsOwnRecordAndForeignOnesAreNotSeen) {
    Bytes f;
    for (const char* n : {"A", "B", "C", "D", "E"}) AppendMember(f, n, n);
    sfx::AppendEndMarker(f);
    MemberExtension full{};
    full.has = HasMode | HasTime | HasWhole;
    full.mode = 0755;
    full.secondsLow = 0xFFFFFFFFu, full.secondsHigh = -1;  // one second before 1970
    full.nanoseconds = 999999999;
    full.wholeSize = 1, full.wholeCrc32 = 0x12345678;
    MemberExtension part{};
    part.has = HasPart, part.part = 2;
    sfx::AppendRecord(f, RecordExtension, 0, Extension(part));  // for the archive: stray
    sfx::AppendRecord(f, RecordPath, 1, "DIR\\");
    sfx::AppendRecord(f, RecordExtension, 1, Extension(full, "dir/Read Me.txt"));
    sfx::AppendRecord(f, RecordComment, 1, "behind the extension");
    sfx::AppendRecord(f, RecordExtension, 2, "MINE\x01 another builder's");   // foreign: silent
    sfx::AppendRecord(f, RecordExtension, 2, Extension(part));
    sfx::AppendRecord(f, RecordExtension, 3, Extension(full, "x"));
    sfx::AppendRecord(f, RecordExtension, 3, Extension(full, "y"));            // a second one
    std::string cut = Extension(full, "cut");
    cut.resize(cut.size() - 1);                                                 // a field runs past the end
    sfx::AppendRecord(f, RecordExtension, 4, cut);
    std::string later = Extension(full, "z");
    later[4] = 2;                                                               // a later version: foreign
    sfx::AppendRecord(f, RecordExtension, 5, later);
    sfx::AppendRecord(f, RecordExtension, 9, Extension(full, "no such member"));
    sfx::AppendRecord(f, RecordComment, 9, "beyond");
    sfx::AppendEndOfList(f);
    const auto a = Read(f);
    ASSERT_EQ(a.members.size(), 5u);
    const auto& m = a.members[0];
    EXPECT_EQ(m.storedPath, "DIR\\");
    EXPECT_EQ(m.comments, std::vector<std::string>{"behind the extension"});
    EXPECT_EQ(m.longName, "dir/Read Me.txt");
    ASSERT_TRUE(m.extension);
    EXPECT_EQ(m.extension->mode, 0755);
    EXPECT_EQ(sfx::ExtensionSeconds(*m.extension), -1);
    EXPECT_EQ(m.extension->nanoseconds, 999999999u);
    EXPECT_EQ(m.extension->wholeCrc32, 0x12345678u);
    EXPECT_EQ(m.extension->name, nullptr);
    ASSERT_TRUE(a.members[1].extension);
    EXPECT_EQ(a.members[1].extension->part, 2);
    EXPECT_FALSE(a.members[1].recordDamaged);
    for (size_t i : {2, 3}) {
        EXPECT_TRUE(a.members[i].recordDamaged) << i;
        EXPECT_FALSE(a.members[i].extension) << i;
        EXPECT_EQ(a.members[i].longName, "") << i;
    }
    EXPECT_FALSE(a.members[4].extension);
    EXPECT_FALSE(a.members[4].recordDamaged);
    EXPECT_EQ(a.strayExtensions, 2u) << "the one for the archive and the one for member 9";
    EXPECT_TRUE(a.damage.empty());
}

TEST(ReaderExtension, ARecordGoneByDoesNotHoldUpTheList) {
    // Records out of order: a stub that skips type 3 reads on past the
    // stray one, so the comment behind it is still applied.
    Bytes f;
    AppendMember(f, "A", "a");
    AppendMember(f, "B", "b");
    sfx::AppendEndMarker(f);
    sfx::AppendRecord(f, RecordComment, 2, "for B");
    sfx::AppendRecord(f, RecordExtension, 1, Extension(MemberExtension{}, "late"));
    sfx::AppendRecord(f, RecordComment, 2, "also for B");
    sfx::AppendEndOfList(f);
    const auto a = Read(f);
    EXPECT_FALSE(a.members[0].extension);
    EXPECT_EQ(a.members[1].comments, (std::vector<std::string>{"for B", "also for B"}));
    EXPECT_EQ(a.strayExtensions, 1u);
}

TEST(ReaderExtension, TheScanOverDamageTakesNoExtensionRecordForAHeader) {
    // Behind a damaged record header only the end, a comment or a path is
    // a candidate, as in the stub; the extension record behind is read as
    // the list goes on.
    Bytes f;
    AppendMember(f, "A", "a");
    sfx::AppendEndMarker(f);
    f.insert(f.end(), {0x00, 0x11});
    const std::string data = Extension(MemberExtension{}, "n");
    sfx::AppendRecord(f, RecordExtension, 1, data);
    sfx::AppendRecord(f, RecordComment, 1, "c");
    sfx::AppendEndOfList(f);
    const auto a = Read(f);
    ASSERT_EQ(a.damage.size(), 1u);
    EXPECT_EQ(a.damage[0].skipped, 2u + 8 + data.size()) << "the scan passes over the type 3 record";
    EXPECT_FALSE(a.members[0].extension);
    EXPECT_EQ(a.members[0].comments, std::vector<std::string>{"c"});
}

}  // namespace

namespace {

// Serves a file in memory and keeps the largest single read asked of it.
struct WatchedSource : sfx::ByteSource {
    explicit WatchedSource(const Bytes& b) : bytes(b) {}
    uint64_t Size() const override { return bytes.size(); }
    size_t ReadAt(uint64_t pos, uint8_t* to, size_t count) const override {
        largest = std::max(largest, count);
        return sfx::MemorySource(bytes).ReadAt(pos, to, count);
    }
    const Bytes& bytes;
    mutable size_t largest = 0;
};

// Everything the walk found, with offsets taken from the archive's start.
std::string Summary(const sfx::Archive& a) {
    std::string s = "comments";
    for (const auto& c : a.comments) s += " " + std::to_string(c.size()) + ":" + c.substr(0, 8);
    for (const auto& m : a.members)
        s += "\nmember " + std::to_string(m.number) + " " + m.name + " at " +
             std::to_string(m.headerOffset - a.start.offset) + " present " + std::to_string(m.dataPresent) +
             " path " + m.storedPath + " comments " + std::to_string(m.comments.size());
    for (const auto& d : a.damage)
        s += "\ndamage " + std::to_string(d.inRecords) + " at " + std::to_string(d.offset - a.start.offset) + " after " +
             std::to_string(d.afterMembers) + " skipped " + (d.skipped ? std::to_string(*d.skipped) : "none");
    s += "\nend " + std::to_string(a.endMarker) + " records at " + std::to_string(a.recordsOffset - a.start.offset);
    return s;
}

TEST(ReaderSource, TheWalkIsTheSameWhereverThePiecesOfTheFileFall) {
    // An archive larger than the reader's window, with damage to scan over
    // and a comment longer than the window.
    Bytes archive;
    AppendMember(archive, "A", std::string(65000, 'a'));
    Bytes junk(66000, 0x33);
    for (size_t at : {size_t(10), size_t(30000), size_t(65990)}) junk[at] = 0x1A, junk[at + 1] = 12;
    archive.insert(archive.end(), junk.begin(), junk.end());
    AppendMember(archive, "B", "bb");
    AppendMember(archive, "C", std::string(3000, 'c'));
    sfx::AppendEndMarker(archive);
    std::string comment(70000, 'x');
    comment.replace(0, 8, "archive ");
    sfx::AppendRecord(archive, RecordComment, 0, comment);
    sfx::AppendRecord(archive, RecordPath, 1, "DIR\\");
    archive.insert(archive.end(), {0x00, 0x11, 0x22});
    sfx::AppendRecord(archive, RecordComment, 3, "for C");
    sfx::AppendEndOfList(archive);

    std::string tag = "<SFXSTUB";
    tag += "-FIELDS>";
    std::string first;
    // Stub lengths that move the archive's headers, the scan and the records
    // across the window's edges; the last puts the field tag across the edge
    // of the pieces in which it is searched for.
    for (size_t stubLength : {size_t(200), size_t(65536 - 29 - 1), size_t(65536 - 3), size_t((1 << 20) + 40)}) {
        Bytes file(stubLength, 0x90);
        file[0] = 'M', file[1] = 'Z';
        const size_t tagAt = stubLength > (1 << 20) ? (1 << 20) - 7 : 50;
        std::copy(tag.begin(), tag.end(), file.begin() + tagAt);
        for (int i = 0; i < 4; ++i) file[tagAt + 16 + i] = static_cast<uint8_t>(stubLength >> (8 * i));
        file.insert(file.end(), archive.begin(), archive.end());
        WatchedSource source(file);
        const auto start = sfx::FindArchiveStart(source);
        ASSERT_EQ(start.offset, stubLength);
        EXPECT_EQ(start.rule, sfx::StartRule::FieldTag);
        const auto a = sfx::ReadArchive(source, start);
        EXPECT_LE(source.largest, (size_t(1) << 20) + 15) << "the file is read in pieces";
        if (first.empty()) {
            first = Summary(a);
            EXPECT_EQ(Names(a), (std::vector<std::string>{"A", "B", "C"}));
            ASSERT_EQ(a.damage.size(), 2u);
            EXPECT_EQ(a.damage[0].skipped, 66000u);
            EXPECT_EQ(a.comments, std::vector<std::string>{comment});
            EXPECT_EQ(a.members[0].storedPath, "DIR\\");
            EXPECT_EQ(a.members[2].comments, std::vector<std::string>{"for C"});
        } else {
            EXPECT_EQ(Summary(a), first) << "stub of " << stubLength << " bytes";
        }
    }
}

// list, test and extract keep nothing per member: the walk that hands the
// members on one at a time must meet what the walk that keeps them meets,
// damage in both areas, stray records and records of members gone by
// included.
TEST(ReaderStream, MembersHandedOnOneAtATimeAreThoseTheWholeWalkKeeps) {
    Bytes f;
    AppendMember(f, "A", "aaaa");
    f.insert(f.end(), {0x00, 0x1A, 0x0C, 0x44});
    AppendMember(f, "B", std::string(70000, 'b'));
    AppendMember(f, "C", "cc");
    sfx::AppendEndMarker(f);
    sfx::AppendRecord(f, RecordComment, 0, "archive");
    sfx::AppendRecord(f, RecordPath, 1, "DIR\\");
    sfx::AppendRecord(f, RecordComment, 2, "for B");
    f.insert(f.end(), {0x00, 0x11, 0x22});
    sfx::AppendRecord(f, RecordComment, 3, "for C");
    sfx::AppendRecord(f, RecordComment, 9, "for no member");
    sfx::AppendEndOfList(f);
    f.resize(f.size() - 1);  // no end of list: cut short

    const auto start = sfx::FindArchiveStart(f);
    const sfx::Archive whole = sfx::ReadArchive(f, start);
    ASSERT_EQ(Names(whole), (std::vector<std::string>{"A", "B", "C"}));
    ASSERT_EQ(whole.damage.size(), 2u);

    const sfx::MemorySource source(f);
    sfx::Archive streamed = sfx::SurveyArchive(source, start);
    EXPECT_TRUE(streamed.members.empty()) << "the survey keeps no member";
    EXPECT_EQ(streamed.memberCount, 3u);
    EXPECT_EQ(streamed.packedPresent, 4u + 70000u + 2u);
    sfx::WalkMembers(source, start, [&](sfx::Member& m) { streamed.members.push_back(std::move(m)); });
    EXPECT_EQ(Summary(streamed), Summary(whole));
    EXPECT_EQ(streamed.strayExtensions, whole.strayExtensions);
    EXPECT_EQ(streamed.members[1].comments, std::vector<std::string>{"for B"});
}

TEST(ReaderSource, AReadErrorIsNotTakenForDamage) {
    struct Failing : sfx::ByteSource {
        uint64_t Size() const override { return 1 << 20; }
        size_t ReadAt(uint64_t pos, uint8_t*, size_t) const override {
            if (pos == 0) throw std::runtime_error("input/output error");
            return 0;
        }
    } failing;
    EXPECT_THROW(sfx::ReadArchive(failing, sfx::ArchiveStart{}), std::runtime_error);
}

}  // namespace
