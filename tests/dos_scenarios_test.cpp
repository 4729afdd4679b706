// One table of extractor runs for both builds: sfxstub.exe with archives
// appended, run under DOSBox, and the host build's sfxstub with the same
// archives, run as a process. Each case is one self-extracting file, one
// command line and its keys; it expects the console bytes exactly as the
// DOS console gets them (code page 437; the host shows the same characters
// in UTF-8), the exit code, and the files. What DOS stages with its own
// means (an old DOS version, memory taken by another program) the host
// build stages through its test seams; a missing drive is DOS's alone. File dates cannot be checked under DOSBox: it accepts
// the date call but leaves the host file's time alone.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "archive/crc16.h"
#include "archive/sfx_writer.h"
#include "encoders/method10_encoder.h"
#include "encoders/method11_encoder.h"
#include "tests/dos_harness.h"

namespace fs = std::filesystem;
using dostest::Bytes;
using dostest::DosDrive;
using dostest::DosOutcome;
using dostest::DosRun;
using dostest::ReadBytes;
using dostest::ToBytes;

namespace {

const fs::path StubImage = fs::path(SFX_BINARY_DIR) / "sfxstub.exe";

// ---- archive contents ----------------------------------------------------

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

sfx::MemberSpec Member(const std::string& name, uint8_t method, const Bytes& data,
                       const std::string& path = "") {
    sfx::MemberSpec m;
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
const Bytes Text10 = Text(30000, 1);
const Bytes Text11 = Text(30000, 2);
const Bytes Mixed = Binary(9000);

// The members' data as stored: methods 10 and 11 compressed. Done when a
// file is made, not when the table is listed.
sfx::ArchiveSpec Packed(sfx::ArchiveSpec contents, const Bytes& stub) {
    contents.stub = stub;
    for (auto& m : contents.members) {
        if (m.method == 10) m.data = sfx::CompressMethod10(m.data.data(), m.data.size());
        else if (m.method == 11) m.data = sfx::CompressMethod11(m.data.data(), m.data.size());
    }
    return contents;
}

sfx::ArchiveSpec Archive(std::vector<sfx::MemberSpec> members,
                         std::optional<std::string> comment = std::nullopt) {
    sfx::ArchiveSpec contents;
    contents.ownFileName = "TEST.EXE";
    contents.comment = std::move(comment);
    contents.members = std::move(members);
    return contents;
}

// ---- expected console ----------------------------------------------------

const std::string Bar = " " + std::string(10, '\xB0') + std::string(10, '\b');
const std::string Full = std::string(10, '\xDB') + std::string(10, '\b');

std::string Expanded(const std::string& path, const std::string& verdict = "Finished. ") {
    return "Expanding " + path + Bar + Full + verdict + "\r\n";
}

const std::string Warning = "Warning!  Encountered bad archive header!\r\n";

// ---- the table -----------------------------------------------------------

struct Scenario {
    std::string name;
    std::function<Bytes(const Bytes& stub)> file;  // the self-extracting file
    std::string command;                           // as typed, program first
    std::string keys;
    std::string console;
    int exitCode;
    std::map<std::string, Bytes> files = {};       // expected on C:, host paths
    std::vector<std::string> absent = {};          // not on C: afterwards
    std::map<std::string, Bytes> before = {};      // placed on C: before the run
    std::vector<std::string> directoriesBefore = {};
    uint8_t dosMajor = 0;
    std::string fileName = "TEST.EXE";             // the name on C:
    std::vector<std::string> setup = {};           // batch lines before the run
    std::string directory = "";                    // current directory, made first
    bool dosOnly = false;                          // staged with DOS means only
    std::vector<std::string> hostSeams = {};       // the host stages it through its seams
    bool floppy = false;                           // an empty diskette in A:
    std::vector<std::string> disketteFiles = {};   // on it afterwards
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

std::function<Bytes(const Bytes&)> Built(sfx::ArchiveSpec contents) {
    return [contents](const Bytes& stub) { return sfx::BuildSelfExtractor(Packed(contents, stub)); };
}

// The file for contents with bytes inserted where the archive begins, so that
// ArchiveStartOffset points at them.
std::function<Bytes(const Bytes&)> WithJunkInFront(sfx::ArchiveSpec contents, std::string junk) {
    return [contents, junk](const Bytes& stub) {
        Bytes file = sfx::BuildSelfExtractor(Packed(contents, stub));
        file.insert(file.begin() + static_cast<std::ptrdiff_t>(stub.size()), junk.begin(), junk.end());
        return file;
    };
}

// The file for contents cut behind its last member's data: no end marker, no
// records.
std::function<Bytes(const Bytes&)> WithoutEnd(sfx::ArchiveSpec contents) {
    return [contents](const Bytes& stub) {
        const sfx::ArchiveSpec packed = Packed(contents, stub);
        Bytes file = sfx::BuildSelfExtractor(packed);
        size_t end = stub.size();
        for (const auto& m : packed.members) end += 29 + m.data.size();
        file.resize(end);
        return file;
    };
}

// A comment of the given size in letters, with a '#' at 100 that
// WithNulInComment turns into a NUL (the writer refuses one).
std::string LetterComment(size_t size) {
    std::string text;
    for (size_t i = 0; i < size; ++i) text += static_cast<char>('a' + i % 26);
    text[100] = '#';
    return text;
}

std::function<Bytes(const Bytes&)> WithNulInComment(sfx::ArchiveSpec contents, std::string comment) {
    return [contents, comment](const Bytes& stub) {
        Bytes file = sfx::BuildSelfExtractor(Packed(contents, stub));
        const auto at = std::search(file.begin(), file.end(), comment.begin(), comment.begin() + 101);
        if (at != file.end()) at[100] = 0;
        return file;
    };
}

std::vector<Scenario> Scenarios() {
    std::vector<Scenario> t;
    const auto hello = Member("HELLO.TXT", 2, Hello);

    t.push_back({"StoredMember", Built(Archive({hello})), "TEST.EXE", "",
                 Expanded("HELLO.TXT"), 0, {{"HELLO.TXT", Hello}}, {}, {}, {}});
    t.push_back({"EveryMethodAcrossManyBlocks",
                 Built(Archive({Member("TEXT10.TXT", 10, Text10), Member("TEXT11.TXT", 11, Text11),
                                Member("MIXED.BIN", 2, Mixed), Member("MIXED10.BIN", 10, Mixed),
                                Member("MIXED11.BIN", 11, Mixed)})),
                 "TEST.EXE", "",
                 Expanded("TEXT10.TXT") + Expanded("TEXT11.TXT") + Expanded("MIXED.BIN") +
                     Expanded("MIXED10.BIN") + Expanded("MIXED11.BIN"),
                 0,
                 {{"TEXT10.TXT", Text10}, {"TEXT11.TXT", Text11}, {"MIXED.BIN", Mixed},
                  {"MIXED10.BIN", Mixed}, {"MIXED11.BIN", Mixed}},
                 {}, {}, {}});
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
    t.push_back({"EmptyMembers",
                 Built(Archive({Member("EMPTY.TXT", 2, {}), Member("EMPTY10.TXT", 10, {}),
                                Member("EMPTY11.TXT", 11, {})})),
                 "TEST.EXE", "",
                 Expanded("EMPTY.TXT") + Expanded("EMPTY10.TXT") + Expanded("EMPTY11.TXT"), 0,
                 {{"EMPTY.TXT", {}}, {"EMPTY10.TXT", {}}, {"EMPTY11.TXT", {}}}, {}, {}, {}});

    // Archive comment and its question.
    const auto commented = Archive({hello}, "Read me");
    t.push_back({"CommentAnsweredYes", Built(commented), "TEST.EXE", "y",
                 "Read me\r\nContinue? [Y/N]:y\r\n" + Expanded("HELLO.TXT"), 0,
                 {{"HELLO.TXT", Hello}}, {}, {}, {}});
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
    t.push_back({"CommentWithoutPause", Built(commented), "TEST.EXE /n", "",
                 "Read me\r\n" + Expanded("HELLO.TXT"), 0, {{"HELLO.TXT", Hello}}, {}, {}, {}});
    // The key input ends before an answer: taken as No, no hang.
    t.push_back({"CommentKeysRunOut", Built(commented), "TEST.EXE", "",
                 "Read me\r\nContinue? [Y/N]:\r\n", 0, {}, {"HELLO.TXT"}, {}, {}});
    {
        auto second = Member("SECOND.TXT", 2, ToBytes("two"));
        second.comment = "about the second";
        t.push_back({"MemberComment", Built(Archive({hello, second})), "TEST.EXE", "",
                     Expanded("HELLO.TXT") + "about the second\r\n" + Expanded("SECOND.TXT"), 0,
                     {{"HELLO.TXT", Hello}, {"SECOND.TXT", ToBytes("two")}}, {}, {}, {}});
    }

    // Destination directory and stored paths; missing directories are made.
    const auto deep = Archive({Member("DEEP.TXT", 11, Text11, "SUB1\\SUB2\\"), hello});
    t.push_back({"StoredPathsWithP", Built(deep), "TEST.EXE /P OUT", "",
                 Expanded("OUT\\SUB1\\SUB2\\DEEP.TXT") + Expanded("OUT\\HELLO.TXT"), 0,
                 {{"OUT/SUB1/SUB2/DEEP.TXT", Text11}, {"OUT/HELLO.TXT", Hello}}, {}, {}, {}});
    t.push_back({"StoredPathsIgnored", Built(deep), "TEST.EXE C:OUT", "",
                 Expanded("C:OUT\\DEEP.TXT") + Expanded("C:OUT\\HELLO.TXT"), 0,
                 {{"OUT/DEEP.TXT", Text11}, {"OUT/HELLO.TXT", Hello}}, {"OUT/SUB1"}, {}, {}});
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
    t.push_back({"OverwriteKeysRunOut", Built(Archive({hello})), "TEST.EXE", "", question + "\r\n",
                 0, {{"HELLO.TXT", old}}, {}, {{"HELLO.TXT", old}}, {}});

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
    t.push_back({"DestinationTooLong", Built(Archive({hello})),
                 "TEST.EXE " + std::string(80, 'D'), "",
                 "Destination directory name longer than 79 characters\r\n", 1, {}, {"HELLO.TXT"},
                 {}, {}});

    // The disk fills up: a 1.44 MB diskette on DOS, the 22nd write of
    // 65,024 bytes cut short on the host; both after about 1.4 MB of the
    // 3 MB, so the bar stands at 4 cells.
    {
        const Bytes huge = Binary(3000000);
        Scenario s{"DiskFull", Built(Archive({Member("HUGE.BIN", 2, huge), hello})), "TEST.EXE A:", "",
                   "Expanding A:HUGE.BIN" + Bar + std::string(4, '\xDB') + "Disk full or write error\r\n",
                   7, {}, {"HUGE.BIN", "HELLO.TXT"}};
        s.floppy = true;  // and nothing left on it
        s.hostSeams = {"SFX_SEAM_FAIL=write:22:short=100"};
        t.push_back(s);
        Scenario fits{"ToDiskette", Built(Archive({hello})), "TEST.EXE a:", "", Expanded("a:HELLO.TXT"), 0};
        fits.floppy = true;
        fits.disketteFiles = {"HELLO.TXT"};
        t.push_back(fits);
    }

    // Damaged archives.
    t.push_back({"JunkBeforeFirstHeader", WithJunkInFront(Archive({hello}), "JUNK!"), "TEST.EXE", "",
                 Warning + "Skipped 5 bytes.\r\n" + Expanded("HELLO.TXT"), 1, {{"HELLO.TXT", Hello}},
                 {}, {}, {}});
    t.push_back({"NoEndMarker",
                 WithoutEnd(Archive({Member("TEXT10.TXT", 10, Text10), hello})), "TEST.EXE", "",
                 Expanded("TEXT10.TXT") + Expanded("HELLO.TXT") + Warning, 1,
                 {{"TEXT10.TXT", Text10}, {"HELLO.TXT", Hello}}, {}, {}, {}});

    // Below DOS 3 the file is opened by the name stored in it.
    t.push_back({"OldDosByStoredName", Built(Archive({hello})), "TEST.EXE", "",
                 Expanded("HELLO.TXT"), 0, {{"HELLO.TXT", Hello}}, {}, {}, {}, 2});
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

class DosScenario : public ::testing::TestWithParam<Scenario> {};

TEST_P(DosScenario, RunsUnderDos) {
    if (dostest::DosboxProgram().empty()) GTEST_SKIP() << "dosbox is not installed";
    if (!fs::exists(StubImage)) GTEST_SKIP() << "sfxstub.exe is not built";
    const Scenario& s = GetParam();
    DosDrive drive;
    dostest::WriteBytes(drive.Root() / s.fileName, s.file(ReadBytes(StubImage)));
    for (const auto& [name, bytes] : s.before) dostest::WriteBytes(drive.Root() / name, bytes);
    for (const auto& dir : s.directoriesBefore) fs::create_directories(drive.Root() / dir);
    if (!s.directory.empty()) {
        std::string host = s.directory;
        std::replace(host.begin(), host.end(), '\\', '/');
        fs::create_directories(drive.Root() / host);
    }

    DosRun run;
    run.command = s.command;
    run.keys = s.keys;
    run.dosMajor = s.dosMajor;
    run.setup = s.setup;
    run.directory = s.directory;
    run.floppy = s.floppy;
    const DosOutcome out = drive.Run(run);
    ASSERT_TRUE(out.finished) << "DOSBox did not finish";
    EXPECT_EQ(out.console, s.console);
    EXPECT_EQ(out.exitCode, s.exitCode);
    for (const auto& [name, bytes] : s.files) {
        ASSERT_TRUE(fs::is_regular_file(drive.Root() / name)) << name;
        EXPECT_TRUE(ReadBytes(drive.Root() / name) == bytes) << name << " differs";
    }
    for (const auto& name : s.absent) EXPECT_FALSE(fs::exists(drive.Root() / name)) << name;
    if (s.floppy) {
        EXPECT_EQ(drive.DisketteFiles(), s.disketteFiles);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DosScenario, ::testing::ValuesIn(Scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return info.param.name; });

// With little memory free, only small buffers fit: everything is still
// extracted, and a long comment with a NUL near its start shows that it was
// read in pieces of the small InputBuffer (the NUL hides the rest of its
// piece only), from which the buffer's size is read back.
TEST(DosMemory, OnlySmallBuffersFitAndEverythingIsExtracted) {
    if (dostest::DosboxProgram().empty()) GTEST_SKIP() << "dosbox is not installed";
    if (!fs::exists(StubImage)) GTEST_SKIP() << "sfxstub.exe is not built";
    const std::string comment = LetterComment(60000);
    const Bytes large = Text(150000, 6);
    const Bytes binary = Binary(70000);
    auto first = Member("LARGE11.TXT", 11, large);
    first.comment = comment;
    const auto contents = Archive({first, Member("LARGE10.TXT", 10, large), Member("LARGE.BIN", 2, binary)});
    DosDrive drive;
    dostest::WriteBytes(drive.Root() / "TEST.EXE", WithNulInComment(contents, comment)(ReadBytes(StubImage)));
    DosRun run;
    run.command = "TEST.EXE";
    run.setup = {"loadfix -503 > NUL"};
    const DosOutcome out = drive.Run(run);
    ASSERT_TRUE(out.finished);
    EXPECT_EQ(out.exitCode, 0) << out.console.substr(0, 200);
    EXPECT_TRUE(ReadBytes(drive.Root() / "LARGE11.TXT") == large);
    EXPECT_TRUE(ReadBytes(drive.Root() / "LARGE10.TXT") == large);
    EXPECT_TRUE(ReadBytes(drive.Root() / "LARGE.BIN") == binary);

    const size_t shown = out.console.find("\r\n");
    ASSERT_NE(shown, std::string::npos);
    ASSERT_GT(shown, 100u);
    const size_t piece = 60000 - (shown - 100);  // InputBuffer's size less 1
    EXPECT_EQ((piece + 1) % 512, 0u) << piece;
    EXPECT_GE(piece + 1, 1024u);
    EXPECT_LT(piece + 1, 65024u);
    EXPECT_EQ(out.console.substr(0, shown), comment.substr(0, 100) + comment.substr(piece)) << "pieces of " << piece;
    EXPECT_EQ(out.console.substr(shown),
              "\r\n" + Expanded("LARGE11.TXT") + Expanded("LARGE10.TXT") + Expanded("LARGE.BIN"));
}

// Ctrl-C under DOS: the test build raises the break (INT 23h) before the
// write of the number in SFXBREAK, as DOS raises it during a call. What was
// complete stays; the member being written goes, and so does the scratch
// file of an overwrite, which keeps the old file; the program ends with
// errorlevel 0, as DOS ends it at a break.
TEST(DosBreak, LeavesNoPartlyWrittenFile) {
    if (dostest::DosboxProgram().empty()) GTEST_SKIP() << "dosbox is not installed";
    const fs::path breakImage = fs::path(SFX_BINARY_DIR) / "sfxbreak.exe";
    if (!fs::exists(breakImage)) GTEST_SKIP() << "sfxbreak.exe is not built";
    const Bytes large = Binary(70000);  // two writes or more with any buffer
    const Bytes text = Text(150000, 5);
    const Bytes old = ToBytes("old");
    struct Case {
        std::string what;
        int breakAt;
        std::string command;
        std::map<std::string, Bytes> before;
        std::map<std::string, Bytes> files;  // expected afterwards, and nothing else
    };
    const Case cases[] = {
        {"at the member's first write", 2, "TEST.EXE", {}, {{"HELLO.TXT", Hello}}},
        {"with part of the member written", 3, "TEST.EXE", {}, {{"HELLO.TXT", Hello}}},
        {"in a compressed member", 4, "TEST.EXE", {}, {{"HELLO.TXT", Hello}}},
        {"in an overwrite", 3, "TEST.EXE /W", {{"LARGE.BIN", old}, {"TEXT11.TXT", old}},
         {{"HELLO.TXT", Hello}, {"LARGE.BIN", old}, {"TEXT11.TXT", old}}},
        {"behind the last write", 1000, "TEST.EXE", {},
         {{"HELLO.TXT", Hello}, {"LARGE.BIN", large}, {"TEXT11.TXT", text}}},
    };
    // In the compressed case the stored member goes first.
    const auto file = [&](bool compressedFirst) {
        std::vector<sfx::MemberSpec> members = {Member("HELLO.TXT", 2, Hello)};
        if (compressedFirst) members.push_back(Member("TEXT11.TXT", 11, text));
        members.push_back(Member("LARGE.BIN", 2, large));
        if (!compressedFirst) members.push_back(Member("TEXT11.TXT", 11, text));
        return Built(Archive(members))(ReadBytes(breakImage));
    };
    for (const Case& c : cases) {
        DosDrive drive;
        dostest::WriteBytes(drive.Root() / "TEST.EXE", file(c.what == "in a compressed member"));
        for (const auto& [name, bytes] : c.before) dostest::WriteBytes(drive.Root() / name, bytes);
        DosRun run;
        run.command = c.command;
        run.setup = {"set SFXBREAK=" + std::to_string(c.breakAt)};
        const DosOutcome out = drive.Run(run);
        ASSERT_TRUE(out.finished) << c.what;
        EXPECT_EQ(out.exitCode, 0) << c.what;
        EXPECT_EQ(out.console.substr(0, Expanded("HELLO.TXT").size()), Expanded("HELLO.TXT")) << c.what;
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(drive.Root())) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        std::vector<std::string> expected = {"TEST.EXE"};
        for (const auto& [name, bytes] : c.files) {
            expected.push_back(name);
            EXPECT_TRUE(ReadBytes(drive.Root() / name) == bytes) << c.what << ": " << name << " differs";
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected) << c.what;
    }
}

// The same rows on the host build; the rows that DOS stages with an old
// version or with memory taken run on the host build with test seams.
const fs::path HostStub = fs::path(SFX_BINARY_DIR) / "sfxstub";
const fs::path HostSeamStub = fs::path(SFX_BINARY_DIR) / "sfxstub-seams";

std::vector<Scenario> HostRows() {
    std::vector<Scenario> rows;
    for (Scenario& s : Scenarios())
        if (!s.dosOnly) rows.push_back(std::move(s));
    return rows;
}

// The host console shows the bar's two code-page-437 characters in UTF-8.
std::string HostConsole(const std::string& dos) {
    std::string out;
    for (char c : dos) {
        if (c == '\xB0') out += "\xE2\x96\x91";
        else if (c == '\xDB') out += "\xE2\x96\x88";
        else out += c;
    }
    return out;
}

std::string Quoted(const std::string& word) {
    std::string out = "'";
    for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

class HostScenario : public ::testing::TestWithParam<Scenario> {};

TEST_P(HostScenario, RunsOnTheHost) {
    const Scenario& s = GetParam();
    const fs::path stub = s.hostSeams.empty() ? HostStub : HostSeamStub;
    if (!fs::exists(stub)) GTEST_SKIP() << stub << " is not built";
    DosDrive drive;  // only its folders: the host run needs no DOSBox
    const fs::path root = drive.Root();
    const fs::path program = root / s.fileName;
    dostest::WriteBytes(program, s.file(ReadBytes(stub)));
    fs::permissions(program, fs::perms::owner_all, fs::perm_options::add);
    for (const auto& [name, bytes] : s.before) dostest::WriteBytes(root / name, bytes);
    for (const auto& dir : s.directoriesBefore) fs::create_directories(root / dir);
    std::string directory = s.directory;
    std::replace(directory.begin(), directory.end(), '\\', '/');
    const fs::path cwd = root / directory;
    fs::create_directories(cwd);
    const fs::path io = root.parent_path() / "d";
    dostest::WriteBytes(io / "KEYS.TXT", ToBytes(s.keys));

    // The command's first word names the program; the others are its
    // arguments, which the host joins with blanks into the command tail.
    std::string cmd = "cd " + Quoted(cwd.string()) + " && env";
    for (const std::string& seam : s.hostSeams) cmd += " " + Quoted(seam);
    cmd += " " + Quoted(program.string());
    size_t at = s.command.find(' ');
    while (at != std::string::npos) {
        const size_t next = s.command.find(' ', at + 1);
        const std::string word = s.command.substr(at + 1, next == std::string::npos ? next : next - at - 1);
        if (!word.empty()) cmd += " " + Quoted(word);
        at = next;
    }
    cmd += " < " + Quoted((io / "KEYS.TXT").string()) + " > " + Quoted((io / "OUT.TXT").string()) +
           " 2>/dev/null";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << cmd;
    const Bytes console = ReadBytes(io / "OUT.TXT");
    EXPECT_EQ(std::string(console.begin(), console.end()), HostConsole(s.console));
    EXPECT_EQ(WEXITSTATUS(status), s.exitCode);
    for (const auto& [name, bytes] : s.files) {
        ASSERT_TRUE(fs::is_regular_file(root / name)) << name;
        EXPECT_TRUE(ReadBytes(root / name) == bytes) << name << " differs";
    }
    for (const auto& name : s.absent) EXPECT_FALSE(fs::exists(root / name)) << name;
}

INSTANTIATE_TEST_SUITE_P(Table, HostScenario, ::testing::ValuesIn(HostRows()),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return info.param.name; });

// The whole way: sfxtool makes the file with the DOS stub it finds beside
// itself, and DOS unpacks the tree it was given.
TEST(DosTool, CreatedWithDosStubUnpacksUnderDos) {
    if (dostest::DosboxProgram().empty()) GTEST_SKIP() << "dosbox is not installed";
    const fs::path tool = fs::path(SFX_BINARY_DIR) / "sfxtool";
    if (!fs::exists(tool)) GTEST_SKIP() << "sfxtool is not built";
    if (!fs::exists(StubImage)) GTEST_SKIP() << "sfxstub.exe is not built";
    DosDrive drive;
    const fs::path source = drive.Root().parent_path() / "tree";
    fs::create_directories(source / "docs");
    dostest::WriteBytes(source / "readme.txt", Text11);
    dostest::WriteBytes(source / "docs" / "mixed.bin", Mixed);
    const std::string cmd = "\"" + tool.string() + "\" create -q --stub dos -r -c \"Tree\" \"" +
                            (drive.Root() / "TREE.EXE").string() + "\" \"" + source.string() + "\"";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    const DosOutcome out = drive.Run({"TREE.EXE /n /p OUT", "", "", 0, {}});
    ASSERT_TRUE(out.finished);
    EXPECT_EQ(out.exitCode, 0) << out.console;
    EXPECT_EQ(out.console.substr(0, 6), "Tree\r\n");
    EXPECT_TRUE(ReadBytes(drive.Root() / "OUT" / "README.TXT") == Text11);
    EXPECT_TRUE(ReadBytes(drive.Root() / "OUT" / "DOCS" / "MIXED.BIN") == Mixed);
}

// The image itself: an MZ header whose page counts cover exactly the stub,
// the largest extra allocation asked for, no relocations, and the field tag
// once, so that a builder can fill in the fields.
TEST(DosImage, HeaderCoversTheStubAlone) {
    if (!fs::exists(StubImage)) GTEST_SKIP() << "sfxstub.exe is not built";
    const Bytes image = ReadBytes(StubImage);
    ASSERT_GE(image.size(), 32u);
    auto word = [&](size_t at) { return image[at] | image[at + 1] << 8; };
    EXPECT_EQ(word(0), 0x5A4D);
    const size_t lastPage = word(2), pages = word(4);
    EXPECT_EQ((pages - (lastPage ? 1 : 0)) * 512 + lastPage, image.size());
    EXPECT_EQ(word(6), 0);        // relocations
    EXPECT_EQ(word(8) * 16, 32);  // header paragraphs
    EXPECT_EQ(word(12), 0xFFFF);  // most extra paragraphs
    EXPECT_GT(word(10), 0);       // bss and stack
    const auto tag = sfx::FindStubFields(image);
    ASSERT_TRUE(tag.has_value());
    EXPECT_LT(*tag + 33, image.size());
}

}  // namespace
