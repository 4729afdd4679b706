// The extension record, its parts rule and the long-name rule: what the
// host stubs and sfxtool both rely on.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "format/archive_record.h"
#include "format/crc32.h"
#include "format/crc32_clmul.h"
#include "format/extension_record.h"
#include "format/file_join.h"
#include "format/link_rule.h"
#include "format/listing_ratio.h"
#include "format/member_path.h"
#include "format/shown_text.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Gives the builder a buffer of the greatest allowed size and trims it to the length it returns. A
// refused record has length 0 and so comes back as an empty vector, which is how the tests below
// ask whether BuildExtension refused.
Bytes Build(const MemberExtension& e) {
    Bytes out(ExtensionRecordMax);
    const uint32_t n = BuildExtension(e, out.data(), static_cast<uint32_t>(out.size()));
    out.resize(n);
    return out;
}

// The extension holds a bare pointer to the name, so the text needs a home that outlives this
// call: the static string. Each call refills that one string, which means a name is good only
// until the next call. Build the record first, then ask for another name. Tests that need several
// records at once without names use Whole and Part instead.
MemberExtension Named(const std::string& name) {
    static std::string keep;
    keep = name;
    MemberExtension e{};
    e.has = HasName;
    e.name = reinterpret_cast<const uint8_t*>(keep.data());
    e.nameLength = static_cast<uint16_t>(keep.size());
    return e;
}

// Lays out one field by hand: the tag, the size as 16 bits with the low byte first, then the data.
// Field(FieldPart, {2, 0}) gives the tag, 2, 0, 2, 0. Nothing is checked, so a test can give a
// field a size or content that the builder would refuse.
Bytes Field(uint8_t tag, const Bytes& data) {
    Bytes f = {tag, static_cast<uint8_t>(data.size()), static_cast<uint8_t>(data.size() >> 8)};
    for (uint8_t b : data) f.push_back(b);
    return f;
}

// Puts the member preamble (four letters and the version) before fields joined in the order given.
// It adds no check field and validates nothing, so duplicates, bad sizes and forbidden pairs reach
// the parser as they stand.
Bytes Record(std::initializer_list<Bytes> fields) {
    Bytes r = {'H', 'O', 'S', 'T', ExtensionVersion};
    for (const Bytes& f : fields) r.insert(r.end(), f.begin(), f.end());
    return r;
}

TEST(ExtensionRecord, EveryFieldSurvivesBuildAndParse) {
    MemberExtension e = Named("docs/Read Me.txt");
    e.has |= HasMode | HasTime | HasWhole;
    e.mode = 0755;
    e.secondsLow = 0x89ABCDEFu;
    e.secondsHigh = -2;  // long before 1970
    // The greatest value a record may hold here: a full 1000000000 is refused as damaged in
    // ForeignAndDamagedRecords.
    e.nanoseconds = 999999999u;
    e.wholeSize = 70000000u;
    e.wholeCrc32 = 0xCBF43926u;
    const Bytes data = Build(e);
    ASSERT_FALSE(data.empty());
    MemberExtension got{};
    ASSERT_EQ(ParseExtension(data.data(), static_cast<uint32_t>(data.size()), &got), ExtensionTaken);
    // Compares the whole mask, so a field that the parser reports without its having been written
    // fails as surely as one that is lost.
    EXPECT_EQ(got.has, e.has);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(got.name), got.nameLength), "docs/Read Me.txt");
    EXPECT_EQ(got.mode, 0755);
    EXPECT_EQ(got.secondsLow, 0x89ABCDEFu);
    EXPECT_EQ(got.secondsHigh, -2);
    EXPECT_EQ(got.nanoseconds, 999999999u);
    EXPECT_EQ(got.wholeSize, 70000000u);
    EXPECT_EQ(got.wholeCrc32, 0xCBF43926u);

    // A part's record must stand alone, since a part with a name, a time or a whole size is
    // refused. It therefore gets its own round trip.
    MemberExtension part{};
    part.has = HasPart;
    part.part = 3;
    const Bytes p = Build(part);
    ASSERT_EQ(ParseExtension(p.data(), static_cast<uint32_t>(p.size()), &got), ExtensionTaken);
    // The same result struct still holds the fields of the record before. Equality with HasPart
    // alone shows that a parse sets the mask afresh and does not add to it.
    EXPECT_EQ(got.has, HasPart);
    EXPECT_EQ(got.part, 3);
}

// The field a built record holds under tag, or none.
std::optional<Bytes> FieldOf(const Bytes& record, uint8_t tag) {
    // The walk starts behind the preamble and does not look at it, so this serves for a record of
    // either kind that shares the preamble's size.
    uint32_t at = ExtensionPreambleSize;
    ExtensionField f;
    // Fields that end and a field that is cut off both stop the loop, so a damaged record also
    // yields none. The first field with the tag wins.
    while (NextExtensionField(record.data(), static_cast<uint32_t>(record.size()), &at, &f) == FieldFound)
        if (f.tag == tag) return Bytes(f.data, f.data + f.size);
    return std::nullopt;
}

// Files from packages and most archives have whole-second times: they go in
// as few bytes as hold the seconds as a signed number, and come back as
// they went in, before 1970, past 2038 and at both ends of 64 bits.
TEST(ExtensionRecord, AWholeSecondTimeTakesTheFewestBytesAndComesBackExact) {
    // The sizes sit on the edges of signed ranges. 127 fits one byte, but 128 would be 0x80 there
    // and read back as -128, so it takes two; likewise -129 is one below what a byte holds.
    // INT32_MAX + 1 needs a fifth byte for the same reason.
    const struct {
        int64_t seconds;
        uint16_t size;
    } cases[] = {
        {0, 1}, {127, 1}, {-128, 1}, {128, 2}, {-129, 2}, {1700000000, 4}, {INT32_MAX, 4}, {INT32_MIN, 4},
        {int64_t{INT32_MAX} + 1, 5}, {int64_t{INT32_MIN} - 1, 5}, {-631152000, 4}, {INT64_MAX, 8}, {INT64_MIN, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        MemberExtension e{};
        e.has = HasTime;
        e.secondsLow = static_cast<uint32_t>(static_cast<uint64_t>(c.seconds));
        // The split goes through unsigned 64 bits so that the shift moves plain bits. For -129 the
        // pattern is 0xFFFFFFFFFFFFFF7F: the low half becomes 0xFFFFFF7F and the high half -1,
        // which carries the sign.
        e.secondsHigh = static_cast<int32_t>(static_cast<uint64_t>(c.seconds) >> 32);
        const Bytes r = Build(e);
        ASSERT_FALSE(r.empty());
        // The two time forms exclude each other: a record with both is damaged, so the builder has
        // to choose one.
        EXPECT_FALSE(FieldOf(r, FieldTime));
        const auto field = FieldOf(r, FieldSeconds);
        ASSERT_TRUE(field);
        EXPECT_EQ(field->size(), c.size);
        MemberExtension got{};
        // A leftover value on purpose. The seconds field carries no nanoseconds, so the 0 expected
        // below shows that the parser writes that zero itself and does not leave what was there.
        got.nanoseconds = 7;
        ASSERT_EQ(ParseExtension(r.data(), static_cast<uint32_t>(r.size()), &got), ExtensionTaken);
        EXPECT_EQ(got.has, HasTime);
        EXPECT_EQ(got.secondsLow, e.secondsLow);
        EXPECT_EQ(got.secondsHigh, e.secondsHigh);
        EXPECT_EQ(got.nanoseconds, 0u);
    }
    // A time with nanoseconds keeps the field of twelve bytes.
    MemberExtension e{};
    e.has = HasTime;
    e.secondsLow = 1700000000u;
    e.nanoseconds = 1;
    const Bytes r = Build(e);
    EXPECT_FALSE(FieldOf(r, FieldSeconds));
    ASSERT_TRUE(FieldOf(r, FieldTime));
    // Four bytes each for the low seconds, the high seconds and the nanoseconds. One nanosecond is
    // enough to rule out the short form, since that would lose it.
    EXPECT_EQ(FieldOf(r, FieldTime)->size(), 12u);
}

// A file in one member carries its CRC-32 alone: the reader gives it the
// member's size and checks it as the whole-file field.
TEST(ExtensionRecord, AFileCrcAloneBecomesTheWholeFieldOfTheMembersSize) {
    MemberExtension e = Named("one.txt");
    e.has |= HasFileCrc;
    e.wholeCrc32 = 0xCBF43926u;
    const Bytes r = Build(e);
    ASSERT_FALSE(r.empty());
    EXPECT_FALSE(FieldOf(r, FieldWhole));
    // The CRC-32 is stored low byte first: 0xCBF43926 becomes 26 39 F4 CB.
    EXPECT_EQ(FieldOf(r, FieldFileCrc), (Bytes{0x26, 0x39, 0xF4, 0xCB}));
    MemberExtension got{};
    ASSERT_EQ(ParseExtension(r.data(), static_cast<uint32_t>(r.size()), &got), ExtensionTaken);
    // Parsing alone leaves the CRC-32 marked as HasFileCrc, because the record does not say how
    // large the member is. CompleteWhole needs that size from the caller and must run after the
    // parse.
    EXPECT_EQ(got.has, HasName | HasFileCrc);
    CompleteWhole(&got, 5000);
    // HasFileCrc is replaced, not kept beside HasWhole, so later code has one form to deal with
    // and the pair that the format forbids does not arise.
    EXPECT_EQ(got.has, HasName | HasWhole);
    EXPECT_EQ(got.wholeSize, 5000u);
    EXPECT_EQ(got.wholeCrc32, 0xCBF43926u);

    // A whole field of its own is the record's word, not the header's.
    MemberExtension whole = Named("big.bin");
    whole.has |= HasWhole;
    whole.wholeSize = 70000000u;
    whole.wholeCrc32 = 1;
    const Bytes w = Build(whole);
    ASSERT_EQ(ParseExtension(w.data(), static_cast<uint32_t>(w.size()), &got), ExtensionTaken);
    CompleteWhole(&got, 30081023u);
    // The size passed in is that of one member, here the first part of a larger file. If it
    // replaced the 70000000 of the record, the parts behind it would no longer fit the file.
    EXPECT_EQ(got.wholeSize, 70000000u);

    MemberExtension both = whole;
    both.has |= HasFileCrc;
    // Two fields would each state the file's CRC-32 and could disagree, so the builder refuses the
    // pair and writes nothing.
    EXPECT_TRUE(Build(both).empty());
    MemberExtension part{};
    part.has = HasPart | HasFileCrc;
    part.part = 2;
    // A part says nothing about the whole file; those facts belong to the first member's record.
    EXPECT_TRUE(Build(part).empty());
}

// A reader written before tags 9 and 12 knows tags 1 to 8 at their fixed
// sizes and calls a record with one of another size damaged. Every record
// a builder writes now must still pass it: the short forms stand under
// tags of their own, never as a shorter tag 3 or 4.
bool TakenByAReaderOfBefore(const Bytes& r, uint32_t* has) {
    // Indexed by the tag itself, so entry 0 only fills the place. Entry 3 being 12 is what makes a
    // shortened time under tag 3 fail here.
    const uint16_t sizes[] = {0, 0, 2, 12, 8, 2, 1, 0, 4};  // by tag; 0: any
    uint32_t at = ExtensionPreambleSize;
    ExtensionField f;
    *has = 0;
    for (;;) {
        // Kept before the step, since NextExtensionField moves the position past the field it
        // returns. The check needs the place where its own field begins, because it covers the
        // bytes before that place.
        const uint32_t start = at;
        const FieldStep step = NextExtensionField(r.data(), static_cast<uint32_t>(r.size()), &at, &f);
        if (step == FieldsEnded) return true;
        if (step == FieldsCutOff) return false;
        // The check is handled first and sets no bit in the mask, so the masks expected by the
        // caller do not mention it.
        if (f.tag == FieldCheck) {
            if (!RecordCheckMatches(r.data(), static_cast<uint32_t>(r.size()), start, f)) return false;
        } else if (f.tag >= 1 && f.tag <= 8) {
            // A second field of the same tag is refused before its size is looked at. Tags above 8
            // match neither branch and are passed over, which is what lets newer fields through.
            if ((*has & FieldBit(f.tag)) || (sizes[f.tag] && f.size != sizes[f.tag])) return false;
            *has |= FieldBit(f.tag);
        }
    }
}

// Each case is built with the present builder and then read by the older rules. The record must be
// taken, and the mask must hold exactly the fields an older reader can know, so a loss of anything
// more would show as well.
TEST(ExtensionRecord, WhatIsWrittenNowAReaderOfBeforeTakes) {
    MemberExtension file = Named("pkg/README.gz");  // a file in one member
    file.has |= HasMode | HasTime | HasFileCrc;
    file.mode = 0644;
    file.secondsLow = 1700000000u;
    file.wholeCrc32 = 5;
    MemberExtension exact = file;  // a time with nanoseconds
    // Forces the twelve-byte time, which the older reader does know. That is why HasTime is in the
    // expected mask of this case and missing from that of the plain file.
    exact.nanoseconds = 5;
    MemberExtension first = file;  // the first part of a file in parts
    // The file CRC-32 has to go when the whole field comes in: the builder refuses both together
    // and the record would be empty.
    first.has = (first.has & ~static_cast<uint32_t>(HasFileCrc)) | HasWhole;
    first.wholeSize = 70000000u;
    MemberExtension folder = Named("pkg");
    folder.has |= HasKind | HasMode | HasTime;
    folder.kind = EntryFolder;
    folder.mode = 0755;
    folder.secondsLow = 1700000000u;
    const struct {
        const char* what;
        MemberExtension e;
        // Whole seconds and the lone CRC-32 stand under tags the older reader passes over. A plain
        // file written with name, mode, time and CRC-32 therefore arrives there with name and mode
        // only.
        uint32_t before;  // what the reader of before takes of it
    } cases[] = {
        {"a file in one member", file, HasName | HasMode},
        {"a file with an exact time", exact, HasName | HasMode | HasTime},
        {"a first part", first, HasName | HasMode | HasWhole},
        {"a folder", folder, HasName | HasMode | HasKind},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes r = Build(c.e);
        ASSERT_FALSE(r.empty());
        uint32_t has = 0;
        EXPECT_TRUE(TakenByAReaderOfBefore(r, &has));
        EXPECT_EQ(has, c.before);
    }
}

TEST(ExtensionRecord, SetIdAndStickyBitsAreNeverTaken) {
    MemberExtension got{};
    // The bytes FF 0F are 0x0FFF, octal 07777: every permission bit together with set-user-id,
    // set-group-id and sticky.
    const Bytes r = Record({Field(FieldMode, {0xFF, 0x0F})});  // 07777
    ASSERT_EQ(ParseExtension(r.data(), static_cast<uint32_t>(r.size()), &got), ExtensionTaken);
    // The three high bits are masked away and the record is still taken; a file that carries them
    // is not refused for it.
    EXPECT_EQ(got.mode, 0777);
}

// A field's size is enough to step over it, so tag 99 with its three bytes does not hide the part
// field behind it, and it leaves no trace in the mask. This is what allows new tags without a new
// version.
TEST(ExtensionRecord, UnknownFieldsArePassedOver) {
    const Bytes r = Record({Field(99, {1, 2, 3}), Field(FieldPart, {2, 0})});
    MemberExtension got{};
    ASSERT_EQ(ParseExtension(r.data(), static_cast<uint32_t>(r.size()), &got), ExtensionTaken);
    EXPECT_EQ(got.has, HasPart);
}

TEST(ExtensionRecord, ForeignAndDamagedRecords) {
    // A valid time of zero seconds and zero nanoseconds. Cases made from it fail for the one thing
    // they change or add and not for the time itself.
    const Bytes twelve(12, 0);
    struct Case {
        const char* what;
        Bytes data;
        ExtensionVerdict verdict;
    };
    Bytes otherVersion = Record({});
    // The version is the fifth byte, straight after the four letters. Another version is foreign
    // and not damaged: the reader makes no claim about a layout it does not know.
    otherVersion[4] = 2;
    Bytes cut = Record({Field(FieldMode, {0xED, 1})});
    // The field still states two bytes while one is left, so its end lies beyond the record.
    cut.pop_back();
    Bytes badNanos = twelve;
    // Low byte first this is 0x3B9ACA00, exactly 1000000000 and so the smallest value that is too
    // large. Anything from there on belongs in the seconds.
    badNanos[8] = 0x00, badNanos[9] = 0xCA, badNanos[10] = 0x9A, badNanos[11] = 0x3B;  // 1e9
    // Foreign means that the preamble is not this reader's, and damaged means that it is but
    // something behind it breaks a rule. None of these records carries a check field, so each
    // verdict comes from the rule named and not from a failed check.
    const Case cases[] = {
        {"another builder's type 3", {'X', 'Y', 'Z', 'W', 1}, ExtensionForeign},
        {"shorter than the preamble", {'H', 'O', 'S'}, ExtensionForeign},
        {"a later version", otherVersion, ExtensionForeign},
        {"a field cut by the end", cut, ExtensionDamaged},
        {"a field header cut by the end", Record({Bytes{FieldMode, 2}}), ExtensionDamaged},
        {"a mode of three bytes", Record({Field(FieldMode, {1, 2, 3})}), ExtensionDamaged},
        {"a time of eight bytes", Record({Field(FieldTime, Bytes(8, 0))}), ExtensionDamaged},
        {"nanoseconds of a whole second", Record({Field(FieldTime, badNanos)}), ExtensionDamaged},
        {"an empty name", Record({Field(FieldName, {})}), ExtensionDamaged},
        {"a name given twice", Record({Field(FieldName, {'a'}), Field(FieldName, {'b'})}), ExtensionDamaged},
        {"part 1", Record({Field(FieldPart, {1, 0})}), ExtensionDamaged},
        {"part 0", Record({Field(FieldPart, {0, 0})}), ExtensionDamaged},
        {"a part with a name", Record({Field(FieldPart, {2, 0}), Field(FieldName, {'a'})}), ExtensionDamaged},
        {"a part with a whole size", Record({Field(FieldPart, {2, 0}), Field(FieldWhole, Bytes(8, 0))}),
         ExtensionDamaged},
        {"longer than a reader takes", Record({Field(200, Bytes(ExtensionRecordMax, 0))}), ExtensionDamaged},
        {"whole seconds in no byte", Record({Field(FieldSeconds, {})}), ExtensionDamaged},
        {"whole seconds in nine bytes", Record({Field(FieldSeconds, Bytes(9, 0))}), ExtensionDamaged},
        {"a time in both forms", Record({Field(FieldTime, twelve), Field(FieldSeconds, {1})}), ExtensionDamaged},
        {"whole seconds given twice", Record({Field(FieldSeconds, {1}), Field(FieldSeconds, {2})}), ExtensionDamaged},
        {"a file CRC-32 of three bytes", Record({Field(FieldFileCrc, {1, 2, 3})}), ExtensionDamaged},
        {"a file CRC-32 beside a whole field",
         Record({Field(FieldWhole, Bytes(8, 0)), Field(FieldFileCrc, Bytes(4, 0))}), ExtensionDamaged},
        {"a part with a file CRC-32", Record({Field(FieldPart, {2, 0}), Field(FieldFileCrc, Bytes(4, 0))}),
         ExtensionDamaged},
        {"a part with whole seconds", Record({Field(FieldPart, {2, 0}), Field(FieldSeconds, {1})}), ExtensionDamaged},
    };
    for (const Case& c : cases) {
        MemberExtension got{};
        // A marker that is not what an empty result holds. If the parser wrote fields as it went
        // and refused the record afterwards, the marker would be gone.
        got.has = 0xAA;
        EXPECT_EQ(ParseExtension(c.data.data(), static_cast<uint32_t>(c.data.size()), &got), c.verdict)
            << c.what;
        EXPECT_EQ(got.has, 0xAA) << c.what << ": a refused record leaves the result alone";
    }
}

// Builder and parser have to agree on what is valid, or a record could be written that its own
// reader rejects. Covered are a part with a name, the name length on both sides of its limit, and
// a buffer that is too small.
TEST(ExtensionRecord, BuildRefusesWhatParseWouldRefuse) {
    MemberExtension e = Named("a");
    e.has |= HasPart;
    e.part = 2;
    EXPECT_TRUE(Build(e).empty());
    MemberExtension big = Named(std::string(ExtensionNameMax + 1, 'x'));
    EXPECT_TRUE(Build(big).empty());
    MemberExtension longest = Named(std::string(ExtensionNameMax, 'x'));
    EXPECT_FALSE(Build(longest).empty());
    Bytes small(8);
    // Preamble, field header and name come to 5 + 3 + 6 = 14 bytes even before a check, so 8
    // cannot do. The answer is 0 and not a shortened record.
    EXPECT_EQ(BuildExtension(Named("abcdef"), small.data(), 8), 0u) << "no room";
}

// ---- the archive record ------------------------------------------------------

Bytes ArchiveData(std::initializer_list<Bytes> fields, uint8_t version = ArchiveRecordVersion) {
    // The archive record shares the layout of the member record and differs in its letters. The
    // version is a parameter so that a test can ask for a later one.
    Bytes r = {'H', 'A', 'R', 'C', version};
    for (const Bytes& f : fields) r.insert(r.end(), f.begin(), f.end());
    return r;
}

// Collects the words of the run field by letting NextRunWord move an offset through it until it
// reports no more. Pointer and length are taken together, so a word of length 0 is kept as an
// empty string and does not end the list.
std::vector<std::string> RunWords(const ArchiveExtension& a) {
    std::vector<std::string> words;
    uint16_t at = 0;
    const uint8_t* w = nullptr;
    uint16_t n = 0;
    while (NextRunWord(a, &at, &w, &n)) words.emplace_back(reinterpret_cast<const char*>(w), n);
    return words;
}

TEST(ArchiveRecord, EveryFieldSurvivesBuildAndParse) {
    // The length is given because the text holds NULs and would otherwise stop at the first. The
    // words with their closing NULs take 11 + 9 + 12 + 1 = 33 bytes; the last one is an empty
    // word, which is allowed anywhere but in first place.
    const std::string run("install.sh\0--prefix\0/opt/my app\0\0", 33);
    const std::string title = "My App 2.0 \xE2\x80\x93 Setup";
    const std::string dest = "%ProgramFiles%\\My App";
    // The text fields are pointers into the strings above, which therefore have to stay alive and
    // unchanged until the record is built.
    ArchiveExtension a{};
    a.has = HasArchiveFlags | HasArchiveRun | HasArchiveTitle | HasArchiveDestination;
    a.flags = ArchiveFlagTree | ArchiveFlagTemp;
    a.run = reinterpret_cast<const uint8_t*>(run.data());
    a.runLength = static_cast<uint16_t>(run.size());
    a.title = reinterpret_cast<const uint8_t*>(title.data());
    a.titleLength = static_cast<uint16_t>(title.size());
    a.destination = reinterpret_cast<const uint8_t*>(dest.data());
    a.destinationLength = static_cast<uint16_t>(dest.size());
    Bytes out(ExtensionRecordMax);
    // The builder returns the length it wrote, or 0 on refusal, so the same call that builds also
    // trims the buffer, and an empty vector means failure.
    out.resize(BuildArchiveRecord(a, out.data(), static_cast<uint32_t>(out.size())));
    ASSERT_FALSE(out.empty());

    ArchiveExtension got{};
    ASSERT_EQ(ParseArchiveRecord(out.data(), static_cast<uint32_t>(out.size()), &got), ExtensionTaken);
    EXPECT_EQ(got.has, a.has);
    EXPECT_EQ(got.flags, ArchiveFlagTree | ArchiveFlagTemp);
    EXPECT_EQ(got.runWords, 4);
    // Shows that the words come back one by one, with the space inside the third and the empty
    // fourth intact.
    EXPECT_EQ(RunWords(got), (std::vector<std::string>{"install.sh", "--prefix", "/opt/my app", ""}));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(got.title), got.titleLength), title);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(got.destination), got.destinationLength), dest);

    // Neither record is taken for the other: each reader passes the other's over.
    MemberExtension member{};
    // The two kinds are told apart by their letters. Foreign is the verdict that matters here,
    // since a damaged one would make a reader complain about a record that is merely not its own.
    EXPECT_EQ(ParseExtension(out.data(), static_cast<uint32_t>(out.size()), &member), ExtensionForeign);
    const Bytes host = Record({Field(FieldMode, {0xED, 0x01})});
    EXPECT_EQ(ParseArchiveRecord(host.data(), static_cast<uint32_t>(host.size()), &got), ExtensionForeign);
}

TEST(ArchiveRecord, ForeignAndDamagedRecords) {
    auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
    struct Case {
        const char* what;
        Bytes data;
        ExtensionVerdict verdict;
    };
    // Unlike unknown tags and unknown flag bits, which pass, a known field must have its exact
    // form. The bytes 01 80 are the flags 0x8001 and are taken. A run field needs a closing NUL
    // behind each word and a first word that is not empty: 0, 'x', 0 fails because its first word
    // has no bytes.
    const Case cases[] = {
        {"only flags, unknown bits kept", ArchiveData({Field(ArchiveFieldFlags, {0x01, 0x80})}), ExtensionTaken},
        {"an unknown tag", ArchiveData({Field(9, text("later")), Field(ArchiveFieldFlags, {2, 0})}), ExtensionTaken},
        {"a later version", ArchiveData({Field(ArchiveFieldFlags, {1, 0})}, 2), ExtensionForeign},
        {"too short for a preamble", text("HARC"), ExtensionForeign},
        {"flags of the wrong size", ArchiveData({Field(ArchiveFieldFlags, {1})}), ExtensionDamaged},
        {"flags twice", ArchiveData({Field(ArchiveFieldFlags, {1, 0}), Field(ArchiveFieldFlags, {1, 0})}), ExtensionDamaged},
        {"a field cut short", [&] { Bytes b = ArchiveData({Field(ArchiveFieldTitle, text("Title"))}); b.pop_back(); return b; }(), ExtensionDamaged},
        {"an empty run", ArchiveData({Field(ArchiveFieldRun, {})}), ExtensionDamaged},
        {"run words not closed", ArchiveData({Field(ArchiveFieldRun, text("setup.sh"))}), ExtensionDamaged},
        {"an empty program word", ArchiveData({Field(ArchiveFieldRun, {0, 'x', 0})}), ExtensionDamaged},
        {"an empty title", ArchiveData({Field(ArchiveFieldTitle, {})}), ExtensionDamaged},
        {"a NUL in the destination", ArchiveData({Field(ArchiveFieldDestination, {'C', 0, 'D'})}), ExtensionDamaged},
        {"longer than a reader takes", ArchiveData({Field(9, Bytes(ExtensionRecordMax, 'x'))}), ExtensionDamaged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ArchiveExtension a{};
        EXPECT_EQ(ParseArchiveRecord(c.data.data(), static_cast<uint32_t>(c.data.size()), &a), c.verdict);
    }
}

// A byte flipped anywhere in a record of ours (a folder's name turned into
// another, a mode, a size) makes it damaged or foreign, never a record that
// is taken with other contents: the check covers every byte before it.
TEST(RecordCheck, AnyFlippedBitIsCaught) {
    // Long enough that many of the flips land inside the name, where a changed letter would still
    // make a valid name and nothing but the check could notice it.
    const std::string name = "test/__pycache__/module.cpython-311.pyc";
    const std::string title = "Setup";
    ArchiveExtension a{};
    a.has = HasArchiveFlags | HasArchiveTitle;
    a.flags = ArchiveFlagTree;
    a.title = reinterpret_cast<const uint8_t*>(title.data());
    a.titleLength = static_cast<uint16_t>(title.size());
    Bytes archive(ExtensionRecordMax);
    archive.resize(BuildArchiveRecord(a, archive.data(), static_cast<uint32_t>(archive.size())));
    ASSERT_FALSE(archive.empty());
    // The whole file's size and CRC-32, or (a file in one member) the CRC-32
    // alone; the time in whole seconds either way.
    for (const uint32_t check : {uint32_t{HasWhole}, uint32_t{HasFileCrc}}) {
        // The name is set again on every turn, and the record is built before the next call can
        // replace it.
        MemberExtension e = Named(name);
        e.has |= HasMode | HasTime | check;
        e.mode = 0644;
        e.secondsLow = 1700000000u;
        // With the CRC-32 alone the record has no size to carry. Zero is also what the parser
        // leaves in an empty result, so the comparison of sizes below holds for both forms.
        e.wholeSize = check == HasWhole ? 4096 : 0;
        e.wholeCrc32 = 0xCAFEF00Du;
        const Bytes member = Build(e);
        ASSERT_FALSE(member.empty());
        // Tries every bit of every byte, one at a time, each on a fresh copy.
        for (size_t i = 0; i < member.size(); ++i)
            for (int bit = 0; bit < 8; ++bit) {
                Bytes changed = member;
                changed[i] ^= static_cast<uint8_t>(1u << bit);
                MemberExtension got{};
                // Damaged and foreign are both good outcomes, and which of them it is depends on
                // where the bit lies: one in the preamble makes the record foreign.
                if (ParseExtension(changed.data(), static_cast<uint32_t>(changed.size()), &got) != ExtensionTaken) continue;
                // Only the check's own tag may change unnoticed (the record then
                // reads as one without a check): what it says is as written.
                EXPECT_EQ(i, member.size() - RecordCheckSize) << "bit " << bit;
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(got.name), got.nameLength), name);
                EXPECT_EQ(got.has, e.has);
                EXPECT_EQ(got.mode, e.mode);
                EXPECT_EQ(got.secondsLow, e.secondsLow);
                EXPECT_EQ(got.wholeSize, e.wholeSize);
                EXPECT_EQ(got.wholeCrc32, e.wholeCrc32);
            }
    }
    for (size_t i = 0; i < archive.size(); ++i) {
        Bytes changed = archive;
        // One bit for each byte is enough here; the loop above has already gone through all eight
        // for the member record.
        changed[i] ^= 0x04;
        ArchiveExtension got{};
        if (ParseArchiveRecord(changed.data(), static_cast<uint32_t>(changed.size()), &got) != ExtensionTaken) continue;
        EXPECT_EQ(i, archive.size() - RecordCheckSize);
        EXPECT_EQ(got.flags, a.flags);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(got.title), got.titleLength), title);
    }
}

// Fixes where the check may stand and how large it may be. It is optional, but when present it
// must be the last field and have its exact size; otherwise bytes could be added that it does not
// cover.
TEST(RecordCheck, WhereTheCheckStandsAndRecordsWithoutOne) {
    const Bytes built = Build(Named("a/b.txt"));
    ASSERT_GE(built.size(), size_t{RecordCheckSize});
    EXPECT_EQ(built[built.size() - RecordCheckSize], FieldCheck);
    // Cuts off the whole check field, header and all, and leaves the rest as built.
    const Bytes unchecked(built.begin(), built.end() - RecordCheckSize);
    Bytes behind = built;  // a field after the check is not covered by it
    // Tag 99 is unknown and would be passed over anywhere before the check. It makes the record
    // damaged only by its place.
    const Bytes extra = Field(99, {1});
    behind.insert(behind.end(), extra.begin(), extra.end());
    Bytes wide = unchecked;  // a check of another size
    // A check of the wrong size is not treated as if there were none, or a damaged size would
    // switch the check off.
    const Bytes five = Field(FieldCheck, {0, 0, 0, 0, 0});
    wide.insert(wide.end(), five.begin(), five.end());
    struct Case {
        const char* what;
        Bytes data;
        ExtensionVerdict verdict;
    } const cases[] = {
        {"as built", built, ExtensionTaken},
        {"without a check, as builders wrote before", unchecked, ExtensionTaken},
        {"a field behind the check", behind, ExtensionDamaged},
        {"a check of five bytes", wide, ExtensionDamaged},
    };
    for (const Case& c : cases) {
        MemberExtension got{};
        EXPECT_EQ(ParseExtension(c.data.data(), static_cast<uint32_t>(c.data.size()), &got), c.verdict) << c.what;
    }
}

TEST(Crc32, MatchesZlib) {
    std::vector<uint8_t> data(100000);
    uint32_t seed = 1;
    // Noise from a linear congruential generator with a fixed seed, so a failure can be repeated.
    // The top byte is used because the low bits of such a generator follow short cycles.
    for (auto& b : data) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
    // The first call's result is the second call's starting value, and the pair must equal one
    // pass over everything. Cuts at 0 and at the full length make one of the two calls empty,
    // which must leave the value as it is.
    for (size_t cut : {size_t{0}, size_t{1}, size_t{9}, size_t{4096}, data.size()}) {
        const uint32_t ours = Crc32Update(Crc32Update(0, static_cast<uint32_t>(cut), data.data()),
                                          static_cast<uint32_t>(data.size() - cut), data.data() + cut);
        EXPECT_EQ(ours, crc32(0, data.data(), static_cast<uInt>(data.size()))) << "split at " << cut;
    }
    // The well-known check value of CRC-32, which ties the result to a constant and not just to
    // another library.
    EXPECT_EQ(Crc32Update(0, 9, reinterpret_cast<const uint8_t*>("123456789")), 0xCBF43926u);
}

// Each way of computing the CRC-32 against zlib's, from any value, at every
// length through several folds and at every alignment, on noise and on data
// that sets every bit of the products (all ones).
struct Crc32Way {
    const char* name;
    // Asked at run time: a way that was compiled in may still need instructions this processor
    // lacks, and calling it then would crash.
    bool (*available)();
    // Takes the value so far, then the length, then the data. Length and data stand the other way
    // round in zlib's crc32, which matters when the two calls are compared.
    uint32_t (*update)(uint32_t, uint32_t, const uint8_t*);
};

// The dispatching entry is what callers use and runs whatever it picks; the others are named
// directly so that each is tested even where it would not be picked. The folding ways are in the
// table only when the build defines them.
const Crc32Way Crc32Ways[] = {
    {"Dispatching", [] { return true; }, Crc32Update},
    {"Sliced", [] { return true; }, Crc32UpdateSliced},
#if defined(SFX_CRC32_CLMUL)
    {"Folding", [] { return Crc32ClmulAvailable() != 0; }, Crc32UpdateClmul},
#if defined(__x86_64__)
    {"Folding512", [] { return Crc32Clmul512Available() != 0; }, Crc32UpdateClmul512},
#endif
#endif
};

class EachCrc32Way : public ::testing::TestWithParam<Crc32Way> {};

TEST_P(EachCrc32Way, MatchesZlibAtEveryLengthAlignmentAndStart) {
    // Skipping shows in the results that a way was not tested, where a plain return would count as
    // a pass.
    if (!GetParam().available()) GTEST_SKIP() << GetParam().name << " is not on this processor";
    const auto update = GetParam().update;
    // Room for the longest read: 65549 bytes from offset 3 end at 65552.
    std::vector<uint8_t> noise(70000);
    uint32_t seed = 7;
    for (auto& b : noise) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 23);
    const std::vector<uint8_t> ones(noise.size(), 0xFF);
    // Both pointers in the list below must have the same type for it to be deduced. The noise
    // vector itself is not const, and this reference makes its address match that of the ones.
    const std::vector<uint8_t>& random = noise;
    for (const auto* data : {&random, &ones})
        for (uint32_t start : {0u, 1u, 0xFFFFFFFFu, 0xCBF43926u}) {
            // Every length up to 1100 goes through the short path, the folds and each possible
            // tail behind them. Sixteen offsets in a row give every remainder of the address by
            // 16, wherever the vector's memory begins.
            for (uint32_t length = 0; length <= 1100; ++length)
                for (uint32_t offset = 0; offset < 16; ++offset) {
                    const uint8_t* p = data->data() + offset;
                    // An assertion that ends the test, since a broken way would otherwise report
                    // tens of thousands of failures.
                    ASSERT_EQ(update(start, length, p), crc32(start, p, length))
                        << length << " bytes at offset " << offset << " from " << start;
                }
            // Longer runs at an odd offset, with one length just past 64 KiB that is no multiple
            // of a block.
            for (uint32_t length : {4096u, 65024u, 65536u + 13})
                EXPECT_EQ(update(start, length, data->data() + 3), crc32(start, data->data() + 3, length)) << length;
        }
}

// Names each run after its way and not by a number, so a failure says which one broke. Test names
// may hold only letters, digits and underscores, which the names in the table respect.
INSTANTIATE_TEST_SUITE_P(Ways, EachCrc32Way, ::testing::ValuesIn(Crc32Ways),
                         [](const auto& info) { return std::string(info.param.name); });

// The record of a file's first member, with the size of the complete file and not that of the
// member. Such records hold no pointers, so any number of them can be used side by side.
MemberExtension Whole(uint32_t size) {
    MemberExtension e{};
    e.has = HasWhole;
    e.wholeSize = size;
    return e;
}

MemberExtension Part(uint16_t k) {
    MemberExtension e{};
    e.has = HasPart;
    e.part = k;
    return e;
}

// One member of a walk and what the join should answer to it. A null ext stands for a member
// without a record.
struct Step {
    const MemberExtension* ext;
    uint32_t size;
    JoinStep step;
    // Expected to be true when this member shows that a file still open will not be completed. It
    // concerns the earlier file and is separate from the step, which concerns this member.
    bool cutShort;
};

// Runs a whole sequence of members through one FileJoin. The state carries over from step to step,
// so each expectation depends on the members before it. At the end openAtEnd says whether a file
// should still be lacking parts.
void Walk(const char* what, std::initializer_list<Step> steps, bool openAtEnd = false) {
    FileJoin j;
    JoinReset(&j);
    int i = 0;
    for (const Step& s : steps) {
        // Starts as true so that a call which forgets to write its answer fails wherever false is
        // expected.
        bool cut = true;
        EXPECT_EQ(JoinNextMember(&j, s.ext, s.size, &cut), s.step) << what << ", member " << i + 1;
        EXPECT_EQ(cut, s.cutShort) << what << ", member " << i + 1;
        ++i;
    }
    EXPECT_EQ(JoinIsOpen(&j), openAtEnd) << what;
}

TEST(FileJoin, PartsJoinInOrderAndEveryLieIsCaught) {
    // The sizes make a file of 70 bytes from parts of 30, 30 and 10.
    const MemberExtension w70 = Whole(70), w30 = Whole(30), w10 = Whole(10), p2 = Part(2), p3 = Part(3);
    Walk("no records", {{nullptr, 5, JoinAlone, false}, {nullptr, 0, JoinAlone, false}});
    Walk("a whole size equal to the member", {{&w30, 30, JoinAlone, false}});
    // After the first member 40 bytes are lacking, after part 2 only 10, and part 3 brings that to
    // 0, which is what ends the file. The plain member behind it shows that the join is closed
    // again.
    Walk("three parts", {{&w70, 30, JoinStarts, false}, {&p2, 30, JoinContinues, false},
                         {&p3, 10, JoinEnds, false}, {nullptr, 1, JoinAlone, false}});
    // A part is inconsistent when no file was begun before it. It is not the same as dropped,
    // which means that its file is known and has failed.
    Walk("a part with nothing open", {{&p2, 10, JoinInconsistent, false}, {nullptr, 1, JoinAlone, false}});
    Walk("a part behind a plain member", {{&w10, 10, JoinAlone, false}, {&p2, 10, JoinInconsistent, false}});
    Walk("a whole size below the member", {{&w10, 30, JoinInconsistent, false}});
    // Part 3 comes where part 2 is due, so the file is given up and cutShort is reported once. The
    // next part is dropped without a second report, and a plain member then clears the state.
    Walk("a part out of order", {{&w70, 30, JoinStarts, false}, {&p3, 30, JoinDropped, true},
                                 {&p3, 10, JoinDropped, false}, {nullptr, 1, JoinAlone, false}});
    // One byte past the limit: 70 - 30 leaves 40, and this part has 41.
    Walk("a part larger than what is lacking", {{&w70, 30, JoinStarts, false}, {&p2, 41, JoinDropped, true}});
    // The open file is cut short, but the member that showed it is sound and stands alone. Both
    // answers come from the same call, so a caller has to look at both.
    Walk("a plain member where a part belongs", {{&w70, 30, JoinStarts, false}, {nullptr, 5, JoinAlone, true}});
    // The second file starts although the first was cut, and it is the second that is open at the
    // end.
    Walk("a new file where a part belongs", {{&w70, 30, JoinStarts, false}, {&w70, 30, JoinStarts, true}}, true);
    // No further member comes to report the gap, so a caller must ask JoinIsOpen after the last
    // one to learn that the file is incomplete.
    Walk("the walk ends before the last part", {{&w70, 30, JoinStarts, false}, {&p2, 30, JoinContinues, false}},
         true);
}

TEST(FileJoin, AnAbandonedFileDropsItsRemainingParts) {
    const MemberExtension w70 = Whole(70), p2 = Part(2), p3 = Part(3);
    FileJoin j;
    JoinReset(&j);
    bool cut = false;
    EXPECT_EQ(JoinNextMember(&j, &w70, 30, &cut), JoinStarts);
    // For a caller that cannot go on with a file the join itself finds no fault with. The join is
    // no longer open, yet it remembers the failure, so the parts still to come are dropped and not
    // called inconsistent.
    JoinAbandon(&j);
    EXPECT_FALSE(JoinIsOpen(&j));
    EXPECT_EQ(JoinNextMember(&j, &p2, 30, &cut), JoinDropped);
    EXPECT_FALSE(cut) << "the file was already given up";
    EXPECT_EQ(JoinNextMember(&j, &p3, 10, &cut), JoinDropped);
    // A member that is no part ends the memory of the abandoned file.
    EXPECT_EQ(JoinNextMember(&j, nullptr, 10, &cut), JoinAlone);
}

// A file that fails before it could start (its first record damaged, or its
// whole size below its first part) leaves parts that belong to nothing: they
// are dropped, never extracted as files of their own.
TEST(FileJoin, ThePartsBehindAFileThatCouldNotStartAreDropped) {
    const MemberExtension w10 = Whole(10), p2 = Part(2), p3 = Part(3);
    FileJoin j;
    JoinReset(&j);
    bool cut = false;
    // A member whose record could not be read is passed in without one and counts as alone.
    // JoinRecordDamaged must follow it, since the join cannot tell it from a member that never had
    // a record.
    EXPECT_EQ(JoinNextMember(&j, nullptr, 30, &cut), JoinAlone);
    JoinRecordDamaged(&j);
    EXPECT_EQ(JoinNextMember(&j, &p2, 30, &cut), JoinDropped);
    EXPECT_EQ(JoinNextMember(&j, &p3, 10, &cut), JoinDropped);
    EXPECT_EQ(JoinNextMember(&j, nullptr, 10, &cut), JoinAlone);
    // A whole size of 10 below a member of 30 leads to the same state without a call from outside:
    // the join saw this failure itself.
    EXPECT_EQ(JoinNextMember(&j, &w10, 30, &cut), JoinInconsistent);
    EXPECT_EQ(JoinNextMember(&j, &p2, 30, &cut), JoinDropped);
    EXPECT_EQ(JoinNextMember(&j, nullptr, 10, &cut), JoinAlone);
    // The plain member before it has cleared the failed file, so this part has nothing to belong
    // to and gets the other answer.
    EXPECT_EQ(JoinNextMember(&j, &p3, 30, &cut), JoinInconsistent) << "a part alone is not a file that failed";
}

TEST(LongName, WhatIsRefused) {
    struct Case {
        std::string name;
        bool safe;
    };
    // Dots are refused only when a piece of the path is nothing but dots and spaces, so "..hidden"
    // and "x.." pass. Malformed UTF-8 is refused since it could hide such a piece: C0 AE decodes
    // to 0x2E, a full stop in two bytes. F4 90 80 80 would be 0x110000, one above the last code
    // point. The name with a NUL needs its length given.
    const Case cases[] = {
        {"a", true},
        {"12/bits/atomic_lockfree_defines.h", true},
        {"Read Me.txt", true},
        {"d\xC3\xA9j\xC3\xA0 vu/\xE6\x97\xA5\xE6\x9C\xAC.txt", true},  // déjà vu/日本.txt
        {"\xF0\x9F\x98\x80", true},                                   // U+1F600
        {"..hidden/x..", true},
        {".profile", true},
        {"con.txt", true},  // a device only where the platform has devices
        {"a:b", true},
        {"", false},
        {"/etc/passwd", false},
        {"../x", false},
        {"a/../../x", false},
        {"a/..", false},
        {"./a", false},
        {"a/./b", false},
        {"...", false},
        {". .", false},
        {"a//b", false},
        {"a/", false},
        {std::string("a\0b", 3), false},
        {"a\nb", false},
        {"a\x7F", false},
        {"a\\..\\b", false},
        {"\xC0\xAE\xC0\xAE/x", false},  // overlong "."
        {"\xE0\x80\xAE", false},         // overlong
        {"\xED\xA0\x80", false},         // a surrogate
        {"\xF4\x90\x80\x80", false},     // above U+10FFFF
        {"\xC3", false},                 // cut short
        {"\x80", false},
        {std::string(ExtensionNameMax, 'x'), true},
        {std::string(ExtensionNameMax + 1, 'x'), false},
    };
    // The length is passed as 16 bits, so a longer name is held at 0xFFFF; a plain cast would wrap
    // round and could turn it into a short, acceptable one.
    for (const Case& c : cases)
        EXPECT_EQ(LongNameIsSafe(reinterpret_cast<const uint8_t*>(c.name.data()),
                                 static_cast<uint16_t>(c.name.size() > 0xFFFF ? 0xFFFF : c.name.size())),
                  c.safe)
            << "\"" << c.name.substr(0, 40) << "\"";
}

// Turns the letters HOST into HENT and leaves version and fields alone, so member and entry
// records differ in nothing but the two letters in the middle.
Bytes EntryRecord(std::initializer_list<Bytes> fields) {
    Bytes r = Record(fields);
    r[1] = 'E', r[2] = 'N';  // HENT
    return r;
}

// Folders and links: entry records, which a reader of member records
// passes over and a member record may not imitate.
TEST(EntryRecord, KindsAndWhatIsDamaged) {
    // A symbolic link with name, target and time, built by the same function as a member's record.
    // HasKind is what the other uses of an entry record here share.
    MemberExtension link = Named("lib/libfoo.so");
    const std::string target = "libfoo.so.1";
    link.has |= HasKind | HasTarget | HasTime;
    link.kind = EntrySymlink;
    link.target = reinterpret_cast<const uint8_t*>(target.data());
    link.targetLength = static_cast<uint16_t>(target.size());
    link.secondsLow = 7;
    const Bytes built = Build(link);
    ASSERT_FALSE(built.empty());
    EXPECT_EQ(std::string(built.begin(), built.begin() + 4), "HENT");
    MemberExtension got{};
    // The member reader must pass an entry record over as foreign. Were it taken, a folder or link
    // would give its name to a member with data.
    EXPECT_EQ(ParseExtension(built.data(), static_cast<uint32_t>(built.size()), &got), ExtensionForeign);
    ASSERT_EQ(ParseEntry(built.data(), static_cast<uint32_t>(built.size()), &got), ExtensionTaken);
    EXPECT_EQ(got.kind, EntrySymlink);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(got.target), got.targetLength), target);
    EXPECT_EQ(got.secondsLow, 7u);

    const Bytes name = Field(FieldName, {'d'});
    struct Case {
        const char* what;
        Bytes data;
        ExtensionVerdict verdict;
    };
    // An entry needs a name and a known kind that is not a plain file. A target is required for
    // links and forbidden for folders, and no entry may carry a whole size or a CRC-32, as it has
    // no data. The mode C0 01 is 0x01C0, octal 0700; the seconds 80 00 are 128, with a zero byte
    // to keep the sign positive.
    const Case cases[] = {
        {"a folder", EntryRecord({name, Field(FieldKind, {EntryFolder}), Field(FieldMode, {0xC0, 1})}), ExtensionTaken},
        {"a hard link", EntryRecord({name, Field(FieldKind, {EntryHardLink}), Field(FieldTarget, {'f'})}),
         ExtensionTaken},
        {"a member record of another reader", Record({name}), ExtensionForeign},
        {"no kind", EntryRecord({name}), ExtensionDamaged},
        {"no name", EntryRecord({Field(FieldKind, {EntryFolder})}), ExtensionDamaged},
        {"a kind of file", EntryRecord({name, Field(FieldKind, {EntryFile})}), ExtensionDamaged},
        {"an unknown kind", EntryRecord({name, Field(FieldKind, {9})}), ExtensionDamaged},
        {"a link without its target", EntryRecord({name, Field(FieldKind, {EntrySymlink})}), ExtensionDamaged},
        {"an empty target", EntryRecord({name, Field(FieldKind, {EntrySymlink}), Field(FieldTarget, {})}),
         ExtensionDamaged},
        {"a folder with a target", EntryRecord({name, Field(FieldKind, {EntryFolder}), Field(FieldTarget, {'x'})}),
         ExtensionDamaged},
        {"an entry with data", EntryRecord({name, Field(FieldKind, {EntryFolder}), Field(FieldWhole, Bytes(8, 0))}),
         ExtensionDamaged},
        {"a folder with a file CRC-32",
         EntryRecord({name, Field(FieldKind, {EntryFolder}), Field(FieldFileCrc, Bytes(4, 0))}), ExtensionDamaged},
        {"a folder dated in whole seconds",
         EntryRecord({name, Field(FieldKind, {EntryFolder}), Field(FieldSeconds, {0x80, 0})}), ExtensionTaken},
    };
    for (const Case& c : cases) {
        MemberExtension e{};
        EXPECT_EQ(ParseEntry(c.data.data(), static_cast<uint32_t>(c.data.size()), &e), c.verdict) << c.what;
    }
    // A member's record that claims a kind or a target is not to be trusted.
    const Bytes member = Record({name, Field(FieldKind, {EntrySymlink}), Field(FieldTarget, {'x'})});
    // Kind and target are known tags in the wrong record, and that is damage. They are not passed
    // over as an unknown tag would be.
    EXPECT_EQ(ParseExtension(member.data(), static_cast<uint32_t>(member.size()), &got), ExtensionDamaged);
}

TEST(LinkRule, TargetsThatStayBelowTheDestination) {
    struct Case {
        // Both paths are needed, because how far a target may climb depends on how deep the link
        // itself lies.
        std::string link, target;
        bool safe;
    };
    // "a/b/c" lies two folders deep, so "../../x" climbs to the top and stays inside; from "a/b"
    // the same target climbs one step too far. A climb is accepted only at the front of the
    // target: in "a/l1/.." the name l1 may itself be a link, and then ".." starts from wherever it
    // leads. Nothing has to exist at the target, and a trailing slash does no harm.
    const Case cases[] = {
        {"lib/libfoo.so", "libfoo.so.1", true},
        {"bin/foo", "../lib/foo", true},
        {"a/b/c", "../../x", true},
        {"a/b/c", "./../.././x/", true},
        {"lib64", "lib", true},
        {"dangling", "nothing/here", true},
        {"x", ".", true},
        {"x", "...", true},  // a name of three dots, no climb
        {"x", "/etc", false},
        {"x", "/", false},
        {"x", "..", false},
        {"a/b", "../../x", false},
        {"a/up", "../../x", false},
        {"x", "", false},
        {"x", "a\\..\\..", false},
        {"x", std::string("a\0b", 3), false},
        {"x", "a\nb", false},
        // Behind a name the climb starts from wherever that name leads.
        {"l2", "a/l1/..", false},
        {"a/b/c", "../d/../x", false},
        {"x", std::string(ExtensionNameMax + 1, 'a'), false},
    };
    for (const Case& c : cases) {
        const bool got = LinkTargetIsSafe(reinterpret_cast<const uint8_t*>(c.link.data()),
                                          static_cast<uint16_t>(c.link.size()),
                                          reinterpret_cast<const uint8_t*>(c.target.data()),
                                          static_cast<uint16_t>(c.target.size()));
        EXPECT_EQ(got, c.safe) << c.link << " -> " << c.target;
    }
}

// The table of files that hard links may name: only a wanted name's
// completed file is known, the last one completed at a name wins, '/' and
// '\\' place alike, and a table that is full takes no more names.
TEST(LinkRule, HardLinksNameOnlyFilesTheRunCompleted) {
    auto name = [](const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); };
    auto size = [](const std::string& s) { return static_cast<uint16_t>(s.size()); };
    // The slots belong to the caller, and the table works within the number it is given. It has to
    // be reset with them before its first use.
    LinkedFileSlot slots[8];
    LinkedFiles t;
    LinkedFilesReset(&t, slots, 8);
    const std::string wanted = "lib/libfoo.so.1", other = "lib/other", never = "lib/never";
    // The two identities differ in a single value, 10 against 11, so SameFile has to compare it to
    // tell them apart.
    const FileIdentity first{1, 0, 10, 0}, second{1, 0, 11, 0};
    EXPECT_TRUE(LinkedFilesWant(&t, name(wanted), size(wanted)));
    EXPECT_TRUE(LinkedFilesWant(&t, name(never), size(never)));
    // Asking for a name reserves a place but gives no identity. A hard link whose file has not
    // been completed in this run gets null.
    EXPECT_EQ(LinkedFileIdentity(&t, name(wanted), size(wanted)), nullptr) << "wanted, not yet completed";

    // Completing a file under a name nobody asked for must not take a slot, or an archive with
    // many files would fill the table with names no link uses.
    LinkedFilesNoteCompleted(&t, name(other), size(other), first);
    EXPECT_EQ(LinkedFileIdentity(&t, name(other), size(other)), nullptr) << "completed, never wanted";
    LinkedFilesNoteCompleted(&t, name(wanted), size(wanted), first);
    LinkedFilesNoteCompleted(&t, name(wanted), size(wanted), second);
    const FileIdentity* got = LinkedFileIdentity(&t, name(wanted), size(wanted));
    ASSERT_NE(got, nullptr);
    EXPECT_TRUE(SameFile(*got, second));
    EXPECT_FALSE(SameFile(*got, first));
    const std::string backslashed = "lib\\libfoo.so.1";
    // The very same entry is expected, compared by pointer, so the slash and the backslash form
    // share one slot.
    EXPECT_EQ(LinkedFileIdentity(&t, name(backslashed), size(backslashed)), got);
    EXPECT_EQ(LinkedFileIdentity(&t, name(never), size(never)), nullptr);

    // Six of eight slots take names (a name asked for again takes none);
    // the seventh is refused, and its file is never noted.
    EXPECT_TRUE(LinkedFilesWant(&t, name(wanted), size(wanted)));
    // With the two names above these four make six, the most that eight slots accept in this test.
    for (int i = 0; i < 4; ++i) {
        const std::string n = "n" + std::to_string(i);
        EXPECT_TRUE(LinkedFilesWant(&t, name(n), size(n))) << n;
    }
    const std::string late = "late";
    // A refusal is reported, so the caller can tell that links to this name will find nothing.
    // Noting the file as completed afterwards does not bring it in.
    EXPECT_FALSE(LinkedFilesWant(&t, name(late), size(late)));
    LinkedFilesNoteCompleted(&t, name(late), size(late), first);
    EXPECT_EQ(LinkedFileIdentity(&t, name(late), size(late)), nullptr);

    // A table emptied again knows nothing of the run before.
    LinkedFilesReset(&t, slots, 8);
    EXPECT_EQ(LinkedFileIdentity(&t, name(wanted), size(wanted)), nullptr);
    // The name refused before now fits, which shows that the reset has given back the places and
    // not just the identities.
    EXPECT_TRUE(LinkedFilesWant(&t, name(late), size(late)));
}

}  // namespace

namespace {

// Builds the shown form of a whole text piece by piece. Each step depends on the size of the piece
// before it, since a piece may be one byte or a sequence of several.
std::string ShownOf(const std::string& text) {
    std::string out;
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    for (uint32_t i = 0; i < text.size();) {
        const ShownPiece piece = NextShownPiece(p, static_cast<uint32_t>(text.size()), i);
        // An escaped length of 0 means that the piece is fit to show and its own bytes are copied;
        // otherwise the escape takes their place. The position moves by the size in the source in
        // both cases, not by the length of the escape.
        out += piece.escapedLength ? std::string(piece.escaped, piece.escapedLength) : text.substr(i, piece.size);
        i += piece.size;
    }
    return out;
}

}  // namespace

// What a terminal would act on never reaches it from a name: C1 controls
// (a one-character CSI or OSC), the marks that turn text around, C0
// controls, and bytes of no sequence; the rest of UTF-8 is shown as it is.
TEST(ShownText, WhatATerminalWouldActOnIsEscaped) {
    // A hex escape in a literal runs on over every hex digit, so texts such as "\x9B" "2Jb" are
    // split to stop the 2 from joining it. C2 9B is U+009B. The neighbours U+200D, U+202F and
    // U+2065 lie right beside escaped marks and guard against ranges that are too wide. Bytes of
    // no sequence are escaped one by one, so what was in the name can still be read from it.
    const struct {
        const char* what;
        std::string text;
        std::string shown;
    } cases[] = {
        {"plain UTF-8", "gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x93\x81.txt", "gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x93\x81.txt"},
        {"CSI as one character", "a\xC2\x9B" "2Jb", "a\\u009B2Jb"},
        {"OSC setting a title", "\xC2\x9D" "0;owned\xC2\x9C", "\\u009D0;owned\\u009C"},
        {"the first and last C1", "\xC2\x80\xC2\x9F\xC2\xA0", "\\u0080\\u009F\xC2\xA0"},
        {"right-to-left override", "invoice\xE2\x80\xAEtxt.exe", "invoice\\u202Etxt.exe"},
        {"isolates and marks", "\xE2\x81\xA6x\xE2\x81\xA9\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C",
         "\\u2066x\\u2069\\u200E\\u200F\\u061C"},
        {"neighbours left alone", "\xE2\x80\x8D\xE2\x80\xAF\xE2\x81\xA5", "\xE2\x80\x8D\xE2\x80\xAF\xE2\x81\xA5"},
        {"ESC, NUL and DEL", std::string("\x1B[2J\0\x7F", 6), "^[[2J^@^?"},
        {"bytes of no sequence", "\xC0\xAF\x9B\xFF", "\\xC0\\xAF\\x9B\\xFF"},
        {"a sequence cut by the end", "x\xE2\x80", "x\\xE2\\x80"},
    };
    for (const auto& c : cases) EXPECT_EQ(ShownOf(c.text), c.shown) << c.what;
}

// One ratio for the stub and sfxtool: exact and rounded half up for any
// sizes, with no product wider than 32 bits.
TEST(ListingRatio, ExactForAnySizes) {
    // The pair 1 and 2000 is exactly half a permille and must give 1: (2000 + 2000) / 4000. The
    // large pairs would overflow 32 bits if simply multiplied by 1000, and 3 and 2 give 1500, a
    // ratio above one.
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0, 1}, {1, 3}, {1, 2000}, {1, 1999}, {9478753, 17063461}, {0x7FFFFFFFu, 0x01CAFFFFu}, {0x01CAFFFFu, 0x7FFFFFFFu},
        {3, 2}, {0xFFFFFFFFu, 0xFFFFFFFFu}, {0xFFFFFFFEu, 0xFFFFFFFFu}, {123456789, 987654321},
    };
    for (const auto& [p, e] : cases) {
        // Adding half before dividing, with everything doubled to stay in whole numbers: p * 1000
        // / e + 1/2 is (p * 2000 + e) / (2 * e). In 64 bits nothing here can overflow, so this
        // serves as the reference.
        const uint64_t exact = (uint64_t{p} * 2000 + e) / (uint64_t{e} * 2);
        EXPECT_EQ(RatioPermille(p, e), exact) << p << " / " << e;
    }
    uint32_t x = 12345;
    for (int i = 0; i < 100000; ++i) {
        x = x * 1664525u + 1013904223u;
        // The lowest bit is set so that the divisor is never 0. The shift by 0 to 7 varies the
        // size of p, which gives ratios both below and above one.
        const uint32_t e = (x >> 3) | 1, p = (x * 2654435761u) >> (x & 7);
        const uint64_t exact = (uint64_t{p} * 2000 + e) / (uint64_t{e} * 2);
        // A tiny divisor can give a result that does not fit the 32 bits RatioPermille returns;
        // such pairs are left out of the comparison.
        if (exact >= 0xFFFFFFFFu) continue;
        ASSERT_EQ(RatioPermille(p, e), exact) << p << " / " << e;
    }
}

// What Windows takes for a device beyond DOS's, in long names (UTF-8) and
// in 8.3 names (code page 437, whose ² is 0xFD).
TEST(WindowsDeviceName, SuperscriptDigitsConsoleNamesAndNeighbours) {
    const struct {
        std::string name;
        // The first flag says how the bytes of the name are to be read, the second what the answer
        // should be. The same bytes can give different answers under each reading.
        bool utf8, device;
    } cases[] = {
        {"CON", true, true}, {"com1.txt", true, true}, {"CONIN$", true, true}, {"conout$.log", true, true},
        {"COM\xC2\xB9", true, true}, {"lpt\xC2\xB2.txt", true, true}, {"COM\xC2\xB3 .x", true, true},
        {"COM0", true, true}, {"LPT0.txt", false, true}, {"COM\xFD", false, true}, {"COM\xFD.TXT", false, true},
        {"COM\xC2\xB4", true, false}, {"COM\xFD", true, false}, {"COM\xC2\xB2", false, false},
        {"COM10", true, false}, {"CONINS", true, false}, {"CONIN$X", true, false}, {"xCOM1", true, false},
        {"COM", true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsWindowsDeviceName(c.name.data(), static_cast<uint16_t>(c.name.size()), c.utf8), c.device)
            << c.name << (c.utf8 ? " (UTF-8)" : " (code page 437)");
}
