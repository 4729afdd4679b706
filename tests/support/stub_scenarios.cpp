#include "tests/support/stub_scenarios.h"

#include <algorithm>
#include <optional>

#include "format/crc16.h"
#include "archive/sfx_writer.h"
#include "encoders/method10_encoder.h"
#include "encoders/method11_encoder.h"

namespace stubtest {

using dostest::ToBytes;

// Text that compresses, long enough to take several of the stub's buffers.
Bytes Text(size_t size, uint32_t seed) {
    static const char* words[] = {"archive ", "member ", "stored ", "window ", "table ",
                                  "tree ",    "code ",   "byte ",   "\r\n",     "DOS "};
    Bytes out;
    uint32_t x = seed;
    while (out.size() < size) {
        x = x * 1103515245u + 12345u;
        for (const char* c = words[(x >> 16) % 10]; *c && out.size() < size; ++c) out.push_back(*c);
    }
    return out;
}

// Bytes that matter to the stub's scans and the run-length layer.
Bytes Binary(size_t size) {
    Bytes out(size);
    uint32_t x = 7;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        static const uint8_t notable[] = {0x1A, 0x90, 0xFE, 0x00, 0xFF};
        out[i] = (i % 7 == 0) ? notable[(x >> 16) % 5] : static_cast<uint8_t>(x >> 16);
    }
    return out;
}

const Bytes Text11 = Text(30000, 2);
const Bytes Mixed = Binary(9000);

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

// The host console shows the bar's two code-page-437 characters in UTF-8.
std::string HostConsole(const std::string& dos) {
    std::string out;
    for (char c : dos) {
        if (c == '\xB0') out += "\xE2\x96\x91";
        else if (c == '\xDB') out += "\xE2\x96\x88";
        else out += c;
    }
    // The Linux and Windows consoles offer yes and no to all as well.
    const std::string dosAsks = "Overwrite it? [Y/N]:", hostAsks = "Overwrite it? [Y/N, A yes to all, S no to all]:";
    for (size_t at = out.find(dosAsks); at != std::string::npos; at = out.find(dosAsks, at + hostAsks.size()))
        out.replace(at, dosAsks.size(), hostAsks);
    return out;
}

// ---- archive contents ----------------------------------------------------

sfx::MemberPlan Member(const std::string& name, uint8_t method, const Bytes& data, const std::string& path) {
    sfx::MemberPlan m;
    m.name = name;
    m.method = method;
    m.expandedSize = static_cast<uint32_t>(data.size());
    uint16_t crc = 0;
    for (size_t at = 0; at < data.size(); at += 4096) {
        const size_t n = std::min<size_t>(4096, data.size() - at);
        crc = Crc16Update(crc, static_cast<uint16_t>(n), data.data() + at);
    }
    m.crc = crc;
    m.data = data;  // compressed by Packed, when the file is made
    m.storedPath = path;
    m.fileDate = sfx::PackDosDate(1994, 6, 15);
    m.fileTime = sfx::PackDosTime(12, 30, 0);
    return m;
}

const Bytes Hello = ToBytes("Hello, DOS\r\n");
static const Bytes Text10 = Text(30000, 1);

// The members' data as stored: methods 10 and 11 compressed. Done when a
// file is made, not when the table is listed.
static sfx::ArchivePlan Packed(sfx::ArchivePlan contents, const Bytes& stub) {
    contents.stub = stub;
    for (auto& m : contents.members) {
        if (m.method == 10) m.data = sfx::CompressMethod10(m.data.data(), m.data.size());
        else if (m.method == 11) m.data = sfx::CompressMethod11(m.data.data(), m.data.size());
    }
    return contents;
}

sfx::ArchivePlan Archive(std::vector<sfx::MemberPlan> members, std::optional<std::string> comment) {
    sfx::ArchivePlan contents;
    contents.ownFileName = "TEST.EXE";
    contents.comment = std::move(comment);
    contents.members = std::move(members);
    return contents;
}

// ---- expected console ----------------------------------------------------

static const std::string Bar = " " + std::string(10, '\xB0') + std::string(10, '\b');
static const std::string Full = std::string(10, '\xDB') + std::string(10, '\b');

std::string Expanded(const std::string& path, const std::string& verdict) {
    return "Expanding " + path + Bar + Full + verdict + "\r\n";
}

static const std::string Warning = "Warning!  Encountered bad archive header!\r\n";

// ---- the table -----------------------------------------------------------


std::function<Bytes(const Bytes&)> Built(sfx::ArchivePlan contents) {
    return [contents](const Bytes& stub) { return sfx::BuildSelfExtractor(Packed(contents, stub)); };
}

// The file for contents with bytes inserted where the archive begins, so that
// ArchiveStartOffset points at them.
static std::function<Bytes(const Bytes&)> WithJunkInFront(sfx::ArchivePlan contents, std::string junk) {
    return [contents, junk](const Bytes& stub) {
        Bytes file = sfx::BuildSelfExtractor(Packed(contents, stub));
        file.insert(file.begin() + static_cast<std::ptrdiff_t>(stub.size()), junk.begin(), junk.end());
        return file;
    };
}

// The file for contents cut behind its last member's data: no end marker, no
// records.
static std::function<Bytes(const Bytes&)> WithoutEnd(sfx::ArchivePlan contents) {
    return [contents](const Bytes& stub) {
        const sfx::ArchivePlan packed = Packed(contents, stub);
        Bytes file = sfx::BuildSelfExtractor(packed);
        size_t end = stub.size();
        for (const auto& m : packed.members) end += 29 + m.data.size();
        file.resize(end);
        return file;
    };
}

std::string LetterComment(size_t size) {
    std::string text;
    for (size_t i = 0; i < size; ++i) text += static_cast<char>('a' + i % 26);
    text[100] = '#';
    return text;
}

std::function<Bytes(const Bytes&)> WithNulInComment(sfx::ArchivePlan contents, std::string comment) {
    return [contents, comment](const Bytes& stub) {
        Bytes file = sfx::BuildSelfExtractor(Packed(contents, stub));
        const auto at = std::search(file.begin(), file.end(), comment.begin(), comment.begin() + 101);
        if (at != file.end()) at[100] = 0;
        return file;
    };
}

// Every member of plan, header and data, then the end marker.
static void AppendMembers(Bytes& file, const sfx::ArchivePlan& plan) {
    for (const auto& m : plan.members) {
        sfx::AppendMemberHeader(file, sfx::MakeMemberHeader(m));
        file.insert(file.end(), m.data.begin(), m.data.end());
    }
    sfx::AppendEndMarker(file);
}

std::function<Bytes(const Bytes&)> WithExtensionRecords(sfx::ArchivePlan contents,
                                                               std::vector<std::string> records) {
    return [contents, records](const Bytes& stub) {
        const sfx::ArchivePlan plan = Packed(contents, stub);
        Bytes file = plan.stub;
        const auto tag = sfx::FindStubFields(file);
        const auto start = static_cast<uint32_t>(file.size());
        AppendMembers(file, plan);
        for (size_t k = 0; k < plan.members.size(); ++k) {
            const auto number = static_cast<uint16_t>(k + 1);
            if (!plan.members[k].storedPath.empty()) sfx::AppendRecord(file, RecordPath, number, plan.members[k].storedPath);
            if (k < records.size() && !records[k].empty()) sfx::AppendRecord(file, 3, number, records[k]);
        }
        sfx::AppendEndOfList(file);
        if (tag) sfx::PatchStubFields(file, *tag, start, plan.ownFileName);
        return file;
    };
}

// Records of another builder, given whole: type, file number and data each,
// behind the end marker in the order given; length, when set, is the length
// the record header claims (more than the bytes there: the file ends inside
// the record, and there is no end of the list).
struct RawRecord {
    uint8_t type;
    uint16_t fileNumber;
    std::string data;
    std::optional<uint32_t> length = std::nullopt;
};

static std::function<Bytes(const Bytes&)> WithRawRecords(sfx::ArchivePlan contents, std::vector<RawRecord> records) {
    return [contents, records](const Bytes& stub) {
        const sfx::ArchivePlan plan = Packed(contents, stub);
        Bytes file = plan.stub;
        const auto tag = sfx::FindStubFields(file);
        const auto start = static_cast<uint32_t>(file.size());
        AppendMembers(file, plan);
        bool cut = false;
        for (const RawRecord& r : records) {
            if (!r.length) {
                sfx::AppendRecord(file, r.type, r.fileNumber, r.data);
                continue;
            }
            const ExtRecordHeader h{RecordMarker, r.type, r.fileNumber, *r.length};
            const auto* p = reinterpret_cast<const uint8_t*>(&h);
            file.insert(file.end(), p, p + sizeof h);
            file.insert(file.end(), r.data.begin(), r.data.end());
            cut = true;
        }
        if (!cut) sfx::AppendEndOfList(file);
        if (tag) sfx::PatchStubFields(file, *tag, start, plan.ownFileName);
        return file;
    };
}

std::string ExtensionData(std::vector<std::pair<uint8_t, std::string>> fields) {
    std::string out("HOST\x01", 5);
    for (const auto& [tag, data] : fields)
        out += std::string{static_cast<char>(tag), static_cast<char>(data.size() & 0xFF), static_cast<char>(data.size() >> 8)} + data;
    return out;
}

std::vector<Scenario> Scenarios() {
    std::vector<Scenario> t;
    const auto hello = Member("HELLO.TXT", 2, Hello);

    t.push_back({.name = "StoredMember", .file = Built(Archive({hello})), .command = "TEST.EXE", .keys = "",
                 .console = Expanded("HELLO.TXT"), .exitCode = 0, .files = {{"HELLO.TXT", Hello}}});
    t.push_back({.name = "EveryMethodAcrossManyBlocks",
                 .file = Built(Archive({Member("TEXT10.TXT", 10, Text10), Member("TEXT11.TXT", 11, Text11),
                                        Member("MIXED.BIN", 2, Mixed), Member("MIXED10.BIN", 10, Mixed),
                                        Member("MIXED11.BIN", 11, Mixed)})),
                 .command = "TEST.EXE", .keys = "",
                 .console = Expanded("TEXT10.TXT") + Expanded("TEXT11.TXT") + Expanded("MIXED.BIN") +
                            Expanded("MIXED10.BIN") + Expanded("MIXED11.BIN"),
                 .exitCode = 0,
                 .files = {{"TEXT10.TXT", Text10}, {"TEXT11.TXT", Text11}, {"MIXED.BIN", Mixed},
                           {"MIXED10.BIN", Mixed}, {"MIXED11.BIN", Mixed}}});
    // Sizes past 16 bits, through buffers of 65,024 bytes.
    {
        const Bytes large = Text(150000, 3);
        const Bytes largeBinary = Binary(70000);
        t.push_back({"MembersOverSixtyFourKilobytes",
                     Built(Archive({Member("LARGE11.TXT", 11, large), Member("LARGE10.TXT", 10, large),
                                    Member("LARGE.BIN", 2, largeBinary)})),
                     "TEST.EXE", "",
                     Expanded("LARGE11.TXT") + Expanded("LARGE10.TXT") + Expanded("LARGE.BIN"), 0,
                     {{"LARGE11.TXT", large}, {"LARGE10.TXT", large}, {"LARGE.BIN", largeBinary}}});
    }
    t.push_back({.name = "EmptyMembers",
                 .file = Built(Archive({Member("EMPTY.TXT", 2, {}), Member("EMPTY10.TXT", 10, {}),
                                        Member("EMPTY11.TXT", 11, {})})),
                 .command = "TEST.EXE", .keys = "",
                 .console = Expanded("EMPTY.TXT") + Expanded("EMPTY10.TXT") + Expanded("EMPTY11.TXT"), .exitCode = 0,
                 .files = {{"EMPTY.TXT", {}}, {"EMPTY10.TXT", {}}, {"EMPTY11.TXT", {}}}});

    // Archive comment and its question.
    const auto commented = Archive({hello}, "Read me");
    t.push_back({.name = "CommentAnsweredYes", .file = Built(commented), .command = "TEST.EXE", .keys = "y",
                 .console = "Read me\r\nContinue? [Y/N]:y\r\n" + Expanded("HELLO.TXT"), .exitCode = 0,
                 .files = {{"HELLO.TXT", Hello}}});
    t.push_back({"CommentAnsweredNo", Built(commented), "TEST.EXE", "xn",
                 "Read me\r\nContinue? [Y/N]:xn\r\n", 0, {}, {"HELLO.TXT"}, {}, {}});
    // A comment longer than the input buffer is shown in chunks, nothing
    // between them.
    {
        const Bytes longText = Text(10000, 4);
        const std::string longComment(longText.begin(), longText.end());
        t.push_back({"LongCommentInChunks", Built(Archive({hello}, longComment)), "TEST.EXE /N", "",
                     longComment + "\r\n" + Expanded("HELLO.TXT"), 0, {{"HELLO.TXT", Hello}}});
    }
    t.push_back({.name = "CommentWithoutPause", .file = Built(commented), .command = "TEST.EXE /n", .keys = "",
                 .console = "Read me\r\n" + Expanded("HELLO.TXT"), .exitCode = 0, .files = {{"HELLO.TXT", Hello}}});
    // The key input ends before an answer: taken as No, no hang.
    {
        Scenario s{"CommentKeysRunOut", Built(commented), "TEST.EXE", "", "Read me\r\nContinue? [Y/N]:\r\n", 0, {},
                   {"HELLO.TXT"}, {}, {}};
        s.hostExitCode = 1;
        t.push_back(s);
    }
    {
        auto second = Member("SECOND.TXT", 2, ToBytes("two"));
        second.comment = "about the second";
        t.push_back({.name = "MemberComment", .file = Built(Archive({hello, second})), .command = "TEST.EXE",
                     .keys = "",
                     .console = Expanded("HELLO.TXT") + "about the second\r\n" + Expanded("SECOND.TXT"),
                     .exitCode = 0,
                     .files = {{"HELLO.TXT", Hello}, {"SECOND.TXT", ToBytes("two")}}});
    }

    // Destination directory and stored paths; missing directories are made.
    const auto deep = Archive({Member("DEEP.TXT", 11, Text11, "SUB1\\SUB2\\"), hello});
    t.push_back({.name = "StoredPathsWithP", .file = Built(deep), .command = "TEST.EXE /P OUT", .keys = "",
                 .console = Expanded("OUT\\SUB1\\SUB2\\DEEP.TXT") + Expanded("OUT\\HELLO.TXT"), .exitCode = 0,
                 .files = {{"OUT/SUB1/SUB2/DEEP.TXT", Text11}, {"OUT/HELLO.TXT", Hello}}});
    t.push_back({"StoredPathsIgnored", Built(deep), "TEST.EXE C:OUT", "",
                 Expanded("C:OUT\\DEEP.TXT") + Expanded("C:OUT\\HELLO.TXT"), 0,
                 {{"OUT/DEEP.TXT", Text11}, {"OUT/HELLO.TXT", Hello}}, {"OUT/SUB1"}, {}, {}});
    // The extension records (long names, modes, parts; a hostile name too)
    // are the host stubs' to read: DOS extracts the same archive under the
    // 8.3 names and stored paths, parts as they stand, status 0.
    {
        const Bytes half1(Hello.begin(), Hello.begin() + static_cast<std::ptrdiff_t>(Hello.size() / 2));
        const Bytes half2(Hello.begin() + static_cast<std::ptrdiff_t>(Hello.size() / 2), Hello.end());
        std::string whole(8, '\0');  // the size, then a CRC-32 that DOS never looks at
        for (int i = 0; i < 4; ++i) whole[static_cast<size_t>(i)] = static_cast<char>(Hello.size() >> (8 * i));
        Scenario s{"ExtensionRecordsPassedOver",
                   WithExtensionRecords(Archive({Member("HELLO.TXT", 11, Hello, "SUB\\"), Member("BIG.001", 2, half1),
                                                 Member("BIG.002", 10, half2), Member("EVIL.TXT", 2, Hello)}),
                                        {ExtensionData({{1, "Sub Folder/Hello World.txt"}, {2, "\xED\x01"}}),
                                         ExtensionData({{1, "big.txt"}, {4, whole}}), ExtensionData({{5, std::string("\x02\x00", 2)}}),
                                         ExtensionData({{1, "../../evil.txt"}})}),
                   "TEST.EXE /P", "",
                   Expanded("SUB\\HELLO.TXT") + Expanded("BIG.001") + Expanded("BIG.002") + Expanded("EVIL.TXT"),
                   0,
                   {{"SUB/HELLO.TXT", Hello}, {"BIG.001", half1}, {"BIG.002", half2}, {"EVIL.TXT", Hello}}};
        s.dosOnly = true;
        t.push_back(s);
    }
    // Another builder's type 3 records, as every stub must pass them over:
    // longer than any record of ours, cut short by the end of the file, for
    // a later member ahead of an earlier member's comment. The Linux and
    // Windows stubs show and end exactly as DOS does.
    {
        const std::string foreign = std::string("XYZW\x01", 5);
        t.push_back({.name = "ForeignRecordLongerThanAnyOfOurs",
                     .file = WithRawRecords(Archive({hello}), {{3, 1, foreign + std::string(9000, 'x')},
                                                              {1, 1, "About hello"}}),
                     .command = "TEST.EXE", .keys = "", .console = "About hello\r\n" + Expanded("HELLO.TXT"),
                     .exitCode = 0, .files = {{"HELLO.TXT", Hello}}});
        t.push_back({.name = "ForeignRecordCutShortByTheEnd",
                     .file = WithRawRecords(Archive({hello}), {{1, 1, "About hello"}, {3, 1, foreign + "abc", 100}}),
                     .command = "TEST.EXE", .keys = "", .console = "About hello\r\n" + Expanded("HELLO.TXT"),
                     .exitCode = 0, .files = {{"HELLO.TXT", Hello}}});
        t.push_back({.name = "ForeignRecordForALaterMemberBeforeAComment",
                     .file = WithRawRecords(Archive({hello, Member("TEXT11.TXT", 11, Text11)}),
                                            {{3, 2, foreign + "later"}, {1, 1, "About hello"}}),
                     .command = "TEST.EXE", .keys = "",
                     .console = "About hello\r\n" + Expanded("HELLO.TXT") + Expanded("TEXT11.TXT"), .exitCode = 0,
                     .files = {{"HELLO.TXT", Hello}, {"TEXT11.TXT", Text11}}});
    }

    // DOS rules; on Linux /wp names a folder at the root (the host's own
    // table of words covers it).
    {
        Scenario s{"SwitchWordSetsOnlyItsFirstLetter", Built(deep), "TEST.EXE /wp X", "",
                   Expanded("X\\DEEP.TXT") + Expanded("X\\HELLO.TXT"), 0,
                   {{"X/DEEP.TXT", Text11}, {"X/HELLO.TXT", Hello}}, {"X/SUB1"}, {}, {}};
        s.dosOnly = true;
        t.push_back(s);
    }

    // An existing file.
    const Bytes old = ToBytes("old");
    const std::string question = "HELLO.TXT exists.  Overwrite it? [Y/N]:";
    t.push_back({"OverwriteDeclined", Built(Archive({hello})), "TEST.EXE", "n", question + "n\r\n",
                 0, {{"HELLO.TXT", old}}, {}, {{"HELLO.TXT", old}}, {}});
    t.push_back({"OverwriteAfterOtherKeys", Built(Archive({hello})), "TEST.EXE", "x7y",
                 question + "x7y\r\n" + Expanded("HELLO.TXT"), 0, {{"HELLO.TXT", Hello}}, {},
                 {{"HELLO.TXT", old}}, {}});
    t.push_back({"OverwriteAll", Built(Archive({hello})), "TEST.EXE /W", "", Expanded("HELLO.TXT"),
                 0, {{"HELLO.TXT", Hello}}, {}, {{"HELLO.TXT", old}}, {}});
    {
        Scenario s{"OverwriteKeysRunOut", Built(Archive({hello})), "TEST.EXE", "", question + "\r\n",
                   0, {{"HELLO.TXT", old}}, {}, {{"HELLO.TXT", old}}, {}};
        s.hostExitCode = 1;
        t.push_back(s);
    }

    // Members that are not extracted; the walk goes on behind them.
    {
        auto bad = Member("BAD.TXT", 11, Text11);
        bad.crc ^= 1;
        auto stored = Member("BADSTORE.TXT", 2, Hello);
        stored.crc ^= 0x8000;
        t.push_back({"CrcMismatch", Built(Archive({bad, stored, hello})), "TEST.EXE", "",
                     Expanded("BAD.TXT", "CRC mismatch, file damaged.") +
                         Expanded("BADSTORE.TXT", "CRC mismatch, file damaged.") + Expanded("HELLO.TXT"),
                     1, {{"HELLO.TXT", Hello}}, {"BAD.TXT", "BADSTORE.TXT"}, {}, {}});
        auto five = Member("FIVE.TXT", 5, Hello);
        t.push_back({"UnsupportedMethod", Built(Archive({five, hello})), "TEST.EXE", "",
                     "compression type 5 not supported.\r\n" + Expanded("HELLO.TXT"), 1,
                     {{"HELLO.TXT", Hello}}, {"FIVE.TXT"}, {}, {}});
    }
    t.push_back({"CreateOverDirectory", Built(Archive({hello, Member("NEXT.TXT", 2, Hello)})),
                 "TEST.EXE", "", "Could not open HELLO.TXT\r\n" + Expanded("NEXT.TXT"), 1,
                 {{"NEXT.TXT", Hello}}, {}, {}, {"HELLO.TXT"}});
    {
        Scenario s{"MissingDrive", Built(Archive({hello})), "TEST.EXE Q:\\", "",
                   "Could not open Q:\\HELLO.TXT\r\n", 1, {}, {"HELLO.TXT"}};
        s.dosOnly = true;
        t.push_back(s);
    }
    {
        // The Linux and Windows stubs enter such a destination instead.
        Scenario s{"DestinationTooLong", Built(Archive({hello})), "TEST.EXE " + std::string(80, 'D'), "",
                   "Destination directory name longer than 79 characters\r\n", 1, {}, {"HELLO.TXT"}, {}, {}};
        s.dosOnly = true;
        t.push_back(s);
    }

    // The disk fills up: a 1.44 MB diskette on DOS, the 22nd write of
    // 65,024 bytes cut short on the host; both after about 1.4 MB of the
    // 3 MB, so the bar stands at 4 cells.
    {
        const Bytes huge = Binary(3000000);
        Scenario s{"DiskFull", Built(Archive({Member("HUGE.BIN", 2, huge), hello})), "TEST.EXE A:", "",
                   "Expanding A:HUGE.BIN" + Bar + std::string(4, '\xDB') + "Disk full or write error\r\n",
                   7, {}, {"HUGE.BIN", "HELLO.TXT"}};
        s.floppy = true;  // and nothing left on it
        s.hostSeams = {"SFX_SEAM_FAIL=write:42:short=100"};
        t.push_back(s);
        Scenario fits{"ToDiskette", Built(Archive({hello})), "TEST.EXE a:", "", Expanded("a:HELLO.TXT"), 0};
        fits.floppy = true;
        fits.disketteFiles = {"HELLO.TXT"};
        t.push_back(fits);
    }

    // Damaged archives.
    t.push_back({.name = "JunkBeforeFirstHeader", .file = WithJunkInFront(Archive({hello}), "JUNK!"),
                 .command = "TEST.EXE", .keys = "", .console = Warning + "Skipped 5 bytes.\r\n" + Expanded("HELLO.TXT"),
                 .exitCode = 1, .files = {{"HELLO.TXT", Hello}}, .damaged = true});
    t.push_back({.name = "NoEndMarker",
                 .file = WithoutEnd(Archive({Member("TEXT10.TXT", 10, Text10), hello})), .command = "TEST.EXE",
                 .keys = "",
                 .console = Expanded("TEXT10.TXT") + Expanded("HELLO.TXT") + Warning, .exitCode = 1,
                 .files = {{"TEXT10.TXT", Text10}, {"HELLO.TXT", Hello}}, .damaged = true});

    // Below DOS 3 the file is opened by the name stored in it.
    t.push_back({.name = "OldDosByStoredName", .file = Built(Archive({hello})), .command = "TEST.EXE", .keys = "",
                 .console = Expanded("HELLO.TXT"), .exitCode = 0, .files = {{"HELLO.TXT", Hello}}, .dosMajor = 2});
    t.push_back({"OldDosRenamed", Built(Archive({hello})), "OTHER.EXE", "",
                 "Could not open TEST.EXE\r\n", 1, {}, {"HELLO.TXT"}, {}, {}, 2, "OTHER.EXE"});
    t.back().hostSeams = t[t.size() - 2].hostSeams = {"SFX_SEAM_VERSION=2"};

    // The host build's tour: comment and question, stored paths, a member
    // comment, the bar on every line.
    {
        auto readme = Member("README.TXT", 2, ToBytes("read me\r\n"));
        auto guide = Member("GUIDE.TXT", 11, Bytes(5000, 'g'), "DOCS\\");
        guide.comment = "the guide";
        t.push_back({"CommentQuestionPathsAndBar",
                     Built(Archive({readme, guide}, "Demo archive\r\nsecond line")), "TEST.EXE /p DEST",
                     "y",
                     "Demo archive\r\nsecond line\r\nContinue? [Y/N]:y\r\n" + Expanded("DEST\\README.TXT") +
                         "the guide\r\n" + Expanded("DEST\\DOCS\\GUIDE.TXT"),
                     0,
                     {{"DEST/README.TXT", ToBytes("read me\r\n")}, {"DEST/DOCS/GUIDE.TXT", Bytes(5000, 'g')}}});
    }
    // A stored path that climbs out of the destination is refused; the walk
    // goes on.
    {
        auto bad = Member("BAD.TXT", 2, ToBytes("bytes"));
        bad.crc ^= 1;
        Scenario s{"DamagedMemberAndUnsafePath",
                   Built(Archive({bad, Member("ESCAPE.TXT", 2, ToBytes("x"), "..\\..\\"),
                                  Member("OK.TXT", 2, ToBytes("ok"))})),
                   "C:\\TEST.EXE /P", "",
                   Expanded("BAD.TXT", "CRC mismatch, file damaged.") +
                       "Unsafe path refused: ..\\..\\ESCAPE.TXT\r\n" + Expanded("OK.TXT"),
                   1, {{"DEEP/OUT/OK.TXT", ToBytes("ok")}}, {"DEEP/OUT/BAD.TXT", "ESCAPE.TXT"}};
        s.directory = "DEEP\\OUT";
        t.push_back(s);
    }
    // What DOS itself would take for a way out: a component of dots alone
    // (one level up per dot past the first, trailing blanks ignored), a
    // stored path and a name that climb only once joined, and device names
    // in any case, with any extension, as a folder too. Run three folders
    // deep, so that every climb would land in a folder that exists.
    {
        const Bytes x = ToBytes("x");
        Scenario s{"DotsJoinsAndDevicesStayInside",
                   Built(Archive({Member("UP2.TXT", 2, x, "...\\"), Member("UP3.TXT", 2, x, "....\\"),
                                  Member("UP1.TXT", 2, x, ".. \\"), Member(".\\EVIL.TXT", 2, x, "."),
                                  Member("CON", 2, x), Member("nul.txt", 2, x), Member("COM1.BIN", 2, x),
                                  Member("LPT3", 2, x), Member("CLOCK$", 2, x), Member("IN.TXT", 2, x, "PRN\\"),
                                  Member("OK.TXT", 2, ToBytes("ok"))})),
                   "C:\\TEST.EXE /P", "",
                   "Unsafe path refused: ...\\UP2.TXT\r\nUnsafe path refused: ....\\UP3.TXT\r\n"
                   "Unsafe path refused: .. \\UP1.TXT\r\nUnsafe path refused: ..\\EVIL.TXT\r\n"
                   "Unsafe path refused: CON\r\nUnsafe path refused: nul.txt\r\n"
                   "Unsafe path refused: COM1.BIN\r\nUnsafe path refused: LPT3\r\n"
                   "Unsafe path refused: CLOCK$\r\nUnsafe path refused: PRN\\IN.TXT\r\n" +
                       Expanded("OK.TXT"),
                   1, {{"A/B/C/OK.TXT", ToBytes("ok")}},
                   {"UP1.TXT", "UP2.TXT", "UP3.TXT", "EVIL.TXT", "A/UP1.TXT", "A/UP2.TXT", "A/UP3.TXT",
                    "A/EVIL.TXT", "A/B/UP1.TXT", "A/B/UP2.TXT", "A/B/UP3.TXT", "A/B/EVIL.TXT", "A/B/C/CON",
                    "A/B/C/PRN", "A/B/C/LPT3", "A/B/C/COM1.BIN"}};
        s.directory = "A\\B\\C";
        t.push_back(s);
    }
    // An overwrite whose new data fail their check leaves the old file.
    {
        auto bad = Member("HELLO.TXT", 10, Text10);
        bad.crc ^= 1;
        t.push_back({"FailedOverwriteKeepsTheOldFile", Built(Archive({bad})), "TEST.EXE /W", "",
                     Expanded("HELLO.TXT", "CRC mismatch, file damaged."), 1, {{"HELLO.TXT", old}},
                     {"SFXTMP00.$$$"}, {{"HELLO.TXT", old}}});
    }
    // The stub as built, with no archive behind it.
    t.push_back({"BareStub", [](const Bytes& stub) { return stub; }, "TEST.EXE /W", "",
                 "No archive found behind this program\r\n", 1});

    // A member comment of 5,000 bytes with a NUL at 100, read in one piece
    // of the buffer's size: the NUL hides all that follows it.
    {
        const std::string comment = LetterComment(5000);
        auto commented = hello;
        commented.comment = comment;
        t.push_back({"CommentWithNulShowsWhatLiesBeforeIt", WithNulInComment(Archive({commented}), comment),
                     "TEST.EXE", "", comment.substr(0, 100) + "\r\n" + Expanded("HELLO.TXT"), 0,
                     {{"HELLO.TXT", Hello}}});
    }

    // Memory taken by another program before the stub runs: WorkArea does
    // not fit, or it fits and InputBuffer does not (less than 878 paragraphs
    // free behind it).
    {
        Scenario s{"InsufficientMemory", Built(Archive({hello})), "TEST.EXE", "",
                   "Insufficient Memory\r\n", 2, {}, {"HELLO.TXT"}, {}, {}};
        s.setup = {"loadfix -590 > NUL"};
        s.hostSeams = {"SFX_SEAM_PARAGRAPHS=3000"};
        t.push_back(s);
        s.name = "InsufficientMemoryForInputBuffer";
        s.setup = {"loadfix -556 > NUL"};
        s.hostSeams = {"SFX_SEAM_PARAGRAPHS=4000"};
        t.push_back(s);
    }
    return t;
}

}  // namespace stubtest
