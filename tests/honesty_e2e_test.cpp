// The shipped Linux stub against archives as damage and attackers leave
// them: sizes that wrap the 32-bit position, downloads cut short, flipped
// bytes in headers and records, parts of a file that failed. A run either
// does its whole job or says it did not: it never hangs, never writes files
// flat under 8.3 names because the names behind were lost, and never ends
// with 0 when something was not extracted or not checked.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "format/crc16.h"
#include "format/extension_record.h"
#include "format/method14_member.h"
#include "encoders/method14_encoder.h"
#include "archive/sfx_writer.h"
#include "tests/support/outside_sandbox.h"
#include "tests/support/process_run.h"

namespace {

namespace fs = std::filesystem;
using sfx::Bytes;

const std::string Stub = std::string(SFX_BINARY_DIR) + "/sfxstub";
const std::string Incomplete = "The archive is incomplete or damaged (";
const std::string NothingExtracted = "); nothing was extracted.";

Bytes Text(const std::string& s) { return sfxtest::TextBytes(s); }

Bytes Pattern(size_t size, uint32_t seed) { return sfxtest::PatternBytes(size, seed); }

uint32_t Crc32(const Bytes& b) { return static_cast<uint32_t>(crc32(0, b.data(), static_cast<uInt>(b.size()))); }

sfx::MemberPlan Stored(const std::string& name, const Bytes& data) {
    sfx::MemberPlan m;
    m.name = name;
    m.data = data;
    m.expandedSize = static_cast<uint32_t>(data.size());
    m.crc = Crc16Update(0, static_cast<uint16_t>(data.size()), data.data());
    m.fileDate = sfx::PackDosDate(2001, 2, 3);
    m.fileTime = sfx::PackDosTime(4, 5, 6);
    return m;
}

Bytes Record(MemberExtension e) {
    uint8_t out[ExtensionRecordMax];
    const uint32_t n = BuildExtension(e, out, sizeof out);
    EXPECT_NE(n, 0u);
    return Bytes(out, out + n);
}

// A member under a long name, with its whole-file CRC-32.
sfx::MemberPlan Named(const std::string& shortName, const std::string& longName, const Bytes& data) {
    sfx::MemberPlan m = Stored(shortName, data);
    MemberExtension e{};
    e.has = HasName | HasWhole;
    e.name = reinterpret_cast<const uint8_t*>(longName.data());
    e.nameLength = static_cast<uint16_t>(longName.size());
    e.wholeSize = static_cast<uint32_t>(data.size());
    e.wholeCrc32 = Crc32(data);
    m.extension = Record(e);
    return m;
}

// A file in parts of partSize bytes: BIG.001 carries the name and the whole
// size and CRC-32 (wholeCrc, when given, in place of the true one).
std::vector<sfx::MemberPlan> Parts(const std::string& longName, const Bytes& data, size_t partSize,
                                   std::optional<uint32_t> wholeCrc = std::nullopt) {
    std::vector<sfx::MemberPlan> out;
    for (size_t at = 0, k = 1; at < data.size(); at += partSize, ++k) {
        char name[13];
        std::snprintf(name, sizeof name, "BIG.%03zu", k);
        const Bytes piece(data.begin() + static_cast<long>(at),
                          data.begin() + static_cast<long>(std::min(data.size(), at + partSize)));
        sfx::MemberPlan m = Stored(name, piece);
        MemberExtension e{};
        if (k == 1) {
            e.has = HasName | HasWhole;
            e.name = reinterpret_cast<const uint8_t*>(longName.data());
            e.nameLength = static_cast<uint16_t>(longName.size());
            e.wholeSize = static_cast<uint32_t>(data.size());
            e.wholeCrc32 = wholeCrc ? *wholeCrc : Crc32(data);
        } else {
            e.has = HasPart;
            e.part = static_cast<uint16_t>(k);
        }
        m.extension = Record(e);
        out.push_back(std::move(m));
    }
    return out;
}

Bytes Build(const std::vector<sfx::MemberPlan>& members, const std::vector<Bytes>& entries = {}) {
    sfx::ArchivePlan plan;
    plan.stub = sfxtest::ReadFileBytes(Stub);
    plan.ownFileName = "SETUP.EXE";
    plan.members = members;
    plan.entries = entries;
    return sfx::BuildSelfExtractor(plan);
}

// The entry record of a link: kind EntrySymlink or EntryHardLink.
Bytes LinkEntry(uint8_t kind, const std::string& name, const std::string& target) {
    MemberExtension e{};
    e.has = HasName | HasKind | HasTarget;
    e.kind = kind;
    e.name = reinterpret_cast<const uint8_t*>(name.data());
    e.nameLength = static_cast<uint16_t>(name.size());
    e.target = reinterpret_cast<const uint8_t*>(target.data());
    e.targetLength = static_cast<uint16_t>(target.size());
    return Record(e);
}

// Where the archive starts in a built file: behind the stub.
size_t ArchiveStart() { return sfxtest::ReadFileBytes(Stub).size(); }

// A tree of files whose names and folders only the records carry.
std::vector<sfx::MemberPlan> Tree() {
    std::vector<sfx::MemberPlan> t;
    for (int i = 0; i < 6; ++i) {
        char shortName[13], longName[64];
        std::snprintf(shortName, sizeof shortName, "FILE%d.TXT", i);
        std::snprintf(longName, sizeof longName, "src/pkg%d/module_%d.py", i % 2, i);
        t.push_back(Named(shortName, longName, Pattern(3000 + 100 * i, i)));
    }
    return t;
}

using sfxtest::Outcome;  // out: standard output and error together

class Honesty : public sfxtest::OutsideSandbox {
protected:
    // Runs the file in dest with the words; a run that does not end within
    // two minutes is killed (status -1), so that a hang fails the test
    // instead of holding up the suite.
    Outcome RunFile(const Bytes& bytes, const std::string& words, const std::string& keys = "") {
        Write(bytes);
        return RunWritten(words, keys);
    }
    void Write(const Bytes& bytes) {
        sfxtest::WriteFileBytes(File(), bytes);
        fs::permissions(File(), fs::perms(0755));
    }
    fs::path File() const { return root / "SETUP.EXE"; }
    Outcome RunWritten(const std::string& words, const std::string& keys = "") {
        sfxtest::RunOptions o = InDest();
        o.input = keys;
        o.timeoutSeconds = 120;
        return sfxtest::RunProgram(File().string(), sfxtest::Words(words), o);
    }
    std::map<std::string, Bytes> Dest() const { return sfxtest::FilesBelow(dest); }
    void ExpectOutsideUntouched() { OutsideSandbox::ExpectOutsideUntouched({"SETUP.EXE"}); }
};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// ---- sizes that wrap ---------------------------------------------------------

// Two headers whose sizes add up to 4 GiB less the two headers: the second
// one's size brings a 32-bit position back to the first header. The file is
// sparse: the second header stands 2 GB behind the first.
TEST_F(Honesty, WrappingSizesNeverBringTheWalkBackToAnEarlierHeader) {
    const Bytes stub = sfxtest::ReadFileBytes(Stub);
    sfx::MemberPlan first = Stored("A.TXT", {});
    MemberHeader h1 = sfx::MakeMemberHeader(first);
    h1.compressedSize = 0x7FFFFFF0u;
    MemberHeader h2 = h1;
    std::memcpy(h2.name, "B.TXT\0\0\0\0\0\0\0", 13);
    h2.compressedSize = static_cast<uint32_t>(0x100000000ull - 2 * sizeof(MemberHeader) - h1.compressedSize);
    Bytes head = stub;
    sfx::PatchStubFields(head, *sfx::FindStubFields(head), static_cast<uint32_t>(stub.size()), "SETUP.EXE");
    sfx::AppendMemberHeader(head, h1);
    Bytes second;
    sfx::AppendMemberHeader(second, h2);
    sfx::AppendEndMarker(second);
    sfx::AppendEndOfList(second);
    {
        std::ofstream out(File(), std::ios::binary);
        out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
        out.seekp(static_cast<std::streamoff>(head.size() + h1.compressedSize));
        out.write(reinterpret_cast<const char*>(second.data()), static_cast<std::streamsize>(second.size()));
    }
    fs::permissions(File(), fs::perms(0755));
    for (const char* words : {"", "--list", "--test", "--salvage --list"}) {
        SCOPED_TRACE(words);
        const Outcome o = RunWritten(words);
        EXPECT_EQ(o.status, 1) << o.out.substr(0, 2000);
        EXPECT_TRUE(Dest().empty());
    }
    const Outcome o = RunWritten("");
    EXPECT_TRUE(Has(o.out, Incomplete) && Has(o.out, NothingExtracted)) << o.out;
    ExpectOutsideUntouched();
}

// ---- downloads cut short and flipped bytes ------------------------------------

struct Damage {
    const char* what;
    // Changes the built file; start is where the archive begins.
    void (*apply)(Bytes& file, size_t start);
};

// Where the end marker stands (0x1A 0x00 behind the last member's data).
size_t EndMarkerAt(const Bytes& file, size_t start) {
    size_t at = start;
    for (;;) {
        MemberHeader h;
        std::memcpy(&h, file.data() + at, sizeof h);
        if (h.method == MethodEndMarker) return at;
        at += sizeof h + h.compressedSize;
    }
}

const Damage Damages[] = {
    {"cut in the middle of the members", [](Bytes& f, size_t s) { f.resize(s + (f.size() - s) / 2); }},
    {"cut inside a member header", [](Bytes& f, size_t s) { f.resize(s + 10); }},
    {"cut right behind the end marker", [](Bytes& f, size_t s) { f.resize(EndMarkerAt(f, s) + 2); }},
    {"cut in the middle of the records",
     [](Bytes& f, size_t s) { f.resize(EndMarkerAt(f, s) + (f.size() - EndMarkerAt(f, s)) / 2); }},
    {"the end of the list cut off", [](Bytes& f, size_t) { f.resize(f.size() - 2); }},
    {"a method byte flipped in the third header",
     [](Bytes& f, size_t s) {
         size_t at = s;
         for (int i = 0; i < 2; ++i) {
             MemberHeader h;
             std::memcpy(&h, f.data() + at, sizeof h);
             at += sizeof h + h.compressedSize;
         }
         f[at + 1] = 0x7F;
     }},
    {"a record marker flipped", [](Bytes& f, size_t s) { f[EndMarkerAt(f, s) + 2] ^= 0x01; }},
};

TEST_F(Honesty, ADamagedOrCutArchiveExtractsNothingAndSaysSo) {
    const Bytes whole = Build(Tree());
    for (const Damage& d : Damages) {
        SCOPED_TRACE(d.what);
        Bytes file = whole;
        d.apply(file, ArchiveStart());
        for (const char* words : {"/P", "", "--test"}) {
            SCOPED_TRACE(words);
            std::error_code ec;
            fs::remove_all(dest, ec);
            fs::create_directories(dest);
            const Outcome o = RunFile(file, words);
            EXPECT_EQ(o.status, 1) << o.out;
            EXPECT_TRUE(Has(o.out, Incomplete) && Has(o.out, NothingExtracted)) << o.out;
            EXPECT_TRUE(Dest().empty()) << o.out;
        }
    }
    ExpectOutsideUntouched();
}

TEST_F(Honesty, TheSalvageWordExtractsWhatCanBeReadOfACutArchive) {
    Bytes file = Build(Tree());
    file.resize(ArchiveStart() + (file.size() - ArchiveStart()) / 2);
    const Outcome o = RunFile(file, "--salvage /P");
    EXPECT_EQ(o.status, 1) << o.out;
    EXPECT_FALSE(Has(o.out, Incomplete)) << o.out;
    const auto files = Dest();
    EXPECT_FALSE(files.empty());
    for (const auto& [path, bytes] : files) EXPECT_NE(path.find(".TXT"), std::string::npos) << path;
    ExpectOutsideUntouched();
}

TEST_F(Honesty, AWholeArchiveIsExtractedAsBefore) {
    const Outcome o = RunFile(Build(Tree()), "/P");
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_EQ(Dest().size(), 6u);
    EXPECT_TRUE(Dest().count("src/pkg1/module_5.py"));
}

// ---- what a name may send to a terminal ------------------------------------------

const std::string Tool = std::string(SFX_BINARY_DIR) + "/sfxtool";

// The raw bytes of a C1 control (CSI, OSC), a right-to-left override or ESC.
bool HoldsRawControls(const std::string& text) {
    for (const char* raw : {"\xC2\x9B", "\xC2\x9D", "\xE2\x80\xAE", "\x1B"})
        if (Has(text, raw)) return true;
    return false;
}

// What a command line through the shell says on its output and error.
std::string Capture(const std::string& command) {
    sfxtest::RunOptions o;
    o.errIntoOut = true;
    return sfxtest::RunProgram("/bin/sh", {"-c", command}, o).out;
}

TEST_F(Honesty, ControlsAndDirectionMarksInNamesReachNoTerminal) {
    const std::string csi = "clear\xC2\x9B" "2J\xC2\x9D" "0;title\xC2\x9C.txt";
    const std::string rlo = "invoice\xE2\x80\xAEtxt.exe";
    const std::string bad = "x/\x9B" "2Jy";  // not UTF-8: refused, and shown
    const Bytes file = Build({Named("A.TXT", csi, Text("a")), Named("B.TXT", rlo, Text("b")),
                              Named("C.TXT", bad, Text("c"))});
    for (const char* words : {"/P", "--list", "--test"}) {
        SCOPED_TRACE(words);
        const Outcome o = RunFile(file, words);
        EXPECT_FALSE(HoldsRawControls(o.out) || Has(o.out, "\x9B" "2Jy")) << o.out;
    }
    const Outcome o = RunFile(file, "/P /W");
    EXPECT_TRUE(Has(o.out, "clear\\u009B2J\\u009D0;title\\u009C.txt")) << o.out;
    EXPECT_TRUE(Has(o.out, "invoice\\u202Etxt.exe")) << o.out;
    EXPECT_TRUE(Has(o.out, "Unsafe path refused: x/\\x9B2Jy")) << o.out;
    const std::string archive = "'" + File().string() + "'";
    for (const std::string& command : {"list", "list --json", "test -v", "extract -v --overwrite"}) {
        SCOPED_TRACE(command);
        const std::string said = Capture("cd '" + dest.string() + "' && '" + Tool + "' " + command + " " + archive);
        EXPECT_TRUE(Has(said, "title")) << said;
        EXPECT_FALSE(HoldsRawControls(said) || Has(said, "\x9B" "2Jy")) << said;
    }
}

TEST_F(Honesty, HostNamesShownByCreateCarryNoEscape) {
    const fs::path tree = root / "tree";
    fs::create_directories(tree);
    sfxtest::WriteFileBytes(tree / "a\x1B]0;owned\x07" "b.txt", Text("x"));
    sfxtest::WriteFileBytes(tree / "r\xE2\x80\xAEgpj.exe", Text("y"));
    const std::string said = Capture("'" + Tool + "' create -r '" + (root / "OUT.EXE").string() + "' '" +
                                     tree.string() + "'");
    EXPECT_FALSE(HoldsRawControls(said)) << said;
    EXPECT_TRUE(Has(said, "a^[]0;owned^Gb.txt")) << said;
    fs::remove(root / "OUT.EXE");
    fs::remove_all(tree);
}

// ---- unattended runs --------------------------------------------------------------

// A log of the run (output to a pipe or file) gets lines, not bar cells and
// backspaces, unless --progress asks for the bar; -q leaves nothing but the
// errors, each behind the name of its member.
TEST_F(Honesty, ALogGetsLinesAndQuietGetsOnlyErrors) {
    sfx::ArchivePlan plan;
    plan.stub = sfxtest::ReadFileBytes(Stub);
    plan.ownFileName = "SETUP.EXE";
    plan.comment = "Read me";
    plan.members = {Stored("A.TXT", Text("a")), Stored("BAD.TXT", Text("bad")), Stored("C.TXT", Text("c"))};
    plan.members[1].crc ^= 1;
    const Bytes file = sfx::BuildSelfExtractor(plan);
    const std::string bar = "\xE2\x96\x91";
    const Outcome log = RunFile(file, "/N");
    EXPECT_EQ(log.status, 1);
    EXPECT_EQ(log.out, "Read me\r\nExpanding A.TXT Finished. \r\nExpanding BAD.TXT CRC mismatch, file damaged.\r\n"
                           "Expanding C.TXT Finished. \r\n");
    const Outcome barred = RunFile(file, "/N /W --progress");
    EXPECT_TRUE(Has(barred.out, bar) && Has(barred.out, "\b")) << barred.out;
    const Outcome quiet = RunFile(file, "-q /W");
    EXPECT_EQ(quiet.status, 1);
    EXPECT_EQ(quiet.out, "Expanding BAD.TXT CRC mismatch, file damaged.\r\n");
    EXPECT_EQ(RunFile(Build({Stored("A.TXT", Text("a"))}), "--quiet /W").out, "");
    EXPECT_EQ(Dest(), (std::map<std::string, Bytes>{{"A.TXT", Text("a")}, {"C.TXT", Text("c")}}));
}

// An error line goes to the error stream as well when standard output is a
// log, so that a script keeping only the log still sees the failure; other
// lines stay out of it. On a terminal, or with both streams in one file, the
// line is shown once.
TEST_F(Honesty, ErrorLinesReachTheErrorStreamWhenOutputIsALog) {
    std::vector<sfx::MemberPlan> members = {Stored("A.TXT", Text("a")), Stored("BAD.TXT", Text("bad"))};
    members[1].crc ^= 1;
    Write(Build(members));
    const std::string failure = "CRC mismatch, file damaged.";
    const std::string out = (root / "out").string(), err = (root / "err").string();
    const std::string run = "cd '" + dest.string() + "' && timeout -s KILL 120 '" + File().string() + "' /W";
    struct Case {
        const char* name;
        std::string command;
        std::string errors;
        bool terminal = false;  // run on a terminal, which out shows
    };
    const Case cases[] = {
        {"a log", run + " > '" + out + "' 2> '" + err + "'", failure + "\r\n"},
        {"a quiet log", run + " -q > '" + out + "' 2> '" + err + "'", failure + "\r\n"},
        {"one file for both", ": > '" + err + "'; " + run + " > '" + out + "' 2>&1", ""},
        {"a terminal", run + " 2> '" + err + "'", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(out);
        fs::remove(err);
        sfxtest::RunOptions o;
        o.terminal = c.terminal;
        const Outcome r = sfxtest::RunProgram("/bin/sh", {"-c", c.command}, o);
        if (c.terminal && !r.modes) GTEST_SKIP() << "no pseudo-terminal on this machine";
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        const Bytes log = sfxtest::ReadFileBytes(out), errors = sfxtest::ReadFileBytes(err);
        const std::string shown = c.terminal ? r.out : std::string(log.begin(), log.end());
        size_t count = 0;
        for (size_t at = shown.find(failure); at != std::string::npos; at = shown.find(failure, at + 1)) ++count;
        EXPECT_EQ(count, 1u) << shown;
        EXPECT_EQ(std::string(errors.begin(), errors.end()), c.errors);
    }
}

// One answer for all the files that follow: A overwrites them, S keeps them,
// each asked once; the status stays 0, as for any answer typed.
TEST_F(Honesty, TheOverwriteQuestionTakesAnAnswerForAllFiles) {
    const Bytes file = Build({Stored("A.TXT", Text("a")), Stored("B.TXT", Text("b")), Stored("C.TXT", Text("c"))});
    const std::string asks = " exists.  Overwrite it? [Y/N, A yes to all, S no to all]:";
    const struct {
        const char* keys;
        std::string console;
        const char* kept;  // the files left old
    } cases[] = {
        {"a", "A.TXT" + asks + "a\r\nExpanding A.TXT Finished. \r\nExpanding B.TXT Finished. \r\n"
              "Expanding C.TXT Finished. \r\n", ""},
        {"s", "A.TXT" + asks + "s\r\n", "ABC"},
        {"ys", "A.TXT" + asks + "y\r\nExpanding A.TXT Finished. \r\nB.TXT" + asks + "s\r\n", "BC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        for (const char* name : {"A.TXT", "B.TXT", "C.TXT"}) sfxtest::WriteFileBytes(dest / name, Text("old"));
        const Outcome o = RunFile(file, "", c.keys);
        EXPECT_EQ(o.status, 0) << o.out;
        EXPECT_EQ(o.out, c.console);
        for (const char* name : {"A", "B", "C"}) {
            const bool kept = std::string(c.kept).find(name) != std::string::npos;
            EXPECT_EQ(sfxtest::ReadFileBytes(dest / (std::string(name) + ".TXT")),
                      kept ? Text("old") : Text(std::string(1, static_cast<char>(name[0] + 32))))
                << name;
        }
    }
}

// ---- read-only files --------------------------------------------------------------

// A file the stub made read-only (its record's mode 0444) is replaced by the
// next run with /W, as sfxtool extract --overwrite replaces it; the new file
// gets the stored mode again. Without /W and with No, it stays.
TEST_F(Honesty, AReadOnlyFileFromAnEarlierRunIsReplacedWithW) {
    auto readOnly = [](const std::string& text) {
        sfx::MemberPlan m = Stored("RO.TXT", Text(text));
        MemberExtension e{};
        e.has = HasMode;
        e.mode = 0444;
        m.extension = Record(e);
        return Build({m});
    };
    ASSERT_EQ(RunFile(readOnly("first"), "").status, 0);
    ASSERT_EQ(fs::status(dest / "RO.TXT").permissions(), fs::perms(0444));
    const Outcome declined = RunFile(readOnly("second"), "", "n");
    EXPECT_EQ(declined.status, 0) << declined.out;
    EXPECT_EQ(Dest(), (std::map<std::string, Bytes>{{"RO.TXT", Text("first")}}));
    const Outcome o = RunFile(readOnly("second"), "/W");
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_EQ(Dest(), (std::map<std::string, Bytes>{{"RO.TXT", Text("second")}})) << "no scratch file stays";
    EXPECT_EQ(fs::status(dest / "RO.TXT").permissions(), fs::perms(0444));
    ExpectOutsideUntouched();
}

// ---- one answer for one archive ------------------------------------------------------

// The stub's --list and sfxtool list show one ratio for a large member: the
// stub halved both sizes until the product fitted 32 bits (55.5%), the tool
// did not (55.6%). The file is sparse: the member's data is a hole.
TEST_F(Honesty, TheListingRatioIsOneForLargeMembers) {
    const Bytes stub = sfxtest::ReadFileBytes(Stub);
    MemberHeader h = sfx::MakeMemberHeader(Stored("LARGE.BIN", {}));
    h.compressedSize = 9478753;
    h.expandedSize = 17063461;
    Bytes head = stub;
    sfx::PatchStubFields(head, *sfx::FindStubFields(head), static_cast<uint32_t>(stub.size()), "SETUP.EXE");
    sfx::AppendMemberHeader(head, h);
    Bytes tail;
    sfx::AppendEndMarker(tail);
    sfx::AppendEndOfList(tail);
    {
        std::ofstream out(File(), std::ios::binary);
        out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
        out.seekp(static_cast<std::streamoff>(head.size() + h.compressedSize));
        out.write(reinterpret_cast<const char*>(tail.data()), static_cast<std::streamsize>(tail.size()));
    }
    fs::permissions(File(), fs::perms(0755));
    const Outcome listed = RunWritten("--list");
    EXPECT_EQ(listed.status, 0) << listed.out;
    EXPECT_TRUE(Has(listed.out, " 55.6% ")) << listed.out;
    const std::string tool = Capture("'" + Tool + "' list '" + File().string() + "'");
    EXPECT_TRUE(Has(tool, " 55.6% ")) << tool;
}

// The stub's --list names each member as extraction will write it: the
// record's long name (whole with /P, its last component without), the 8.3
// name where there is none or it would be refused.
TEST_F(Honesty, TheListShowsTheNamesThatWillBeWritten) {
    const Bytes file = Build({Named("MODULE~1.PY", "src/pkg/module_one.py", Text("x")), Stored("PLAIN.TXT", Text("p")),
                              Named("EVIL.TXT", "../evil.txt", Text("e"))});
    const Outcome paths = RunFile(file, "--list /P");
    EXPECT_EQ(paths.status, 0) << paths.out;
    EXPECT_TRUE(Has(paths.out, "  src/pkg/module_one.py\r\n")) << paths.out;
    EXPECT_TRUE(Has(paths.out, "  PLAIN.TXT\r\n")) << paths.out;
    EXPECT_TRUE(Has(paths.out, "  EVIL.TXT\r\n")) << paths.out;
    const Outcome flat = RunFile(file, "--list");
    EXPECT_TRUE(Has(flat.out, "  module_one.py\r\n")) << flat.out;
    EXPECT_FALSE(Has(flat.out, "MODULE~1.PY")) << flat.out;
}

// ---- the stub's own path ----------------------------------------------------------

// A folder whose name holds a backslash: x\y/SETUP.EXE is the program, and
// x/y/SETUP.EXE another file; the stub opens the one it was started as.
TEST_F(Honesty, TheOwnPathIsUsedAsTheSystemGaveIt) {
    fs::create_directories(dest / "x\\y");
    fs::create_directories(dest / "x/y");
    const fs::path mine = dest / "x\\y/SETUP.EXE", other = dest / "x/y/SETUP.EXE";
    sfxtest::WriteFileBytes(mine, Build({Stored("MINE.TXT", Text("mine"))}));
    sfxtest::WriteFileBytes(other, Build({Stored("OTHER.TXT", Text("other"))}));
    fs::permissions(mine, fs::perms(0755));
    fs::permissions(other, fs::perms(0755));
    const std::string said = Capture("cd '" + dest.string() + "' && ./'x\\y/SETUP.EXE' /N < /dev/null");
    EXPECT_TRUE(fs::exists(dest / "MINE.TXT")) << said;
    EXPECT_FALSE(fs::exists(dest / "OTHER.TXT")) << said;
}

// ---- a flipped byte in a record ------------------------------------------------

// One byte of a long name changed in transit: the record's check catches it.
// The member keeps its 8.3 name and the run, --test and sfxtool test all end
// with 1; without the check the folder came out renamed with status 0.
TEST_F(Honesty, AFlippedByteInARecordNeverRenamesAFolder) {
    const std::string name = "test/__pycache__/mod.pyc";
    Bytes file = Build({Named("MOD.PYC", name, Text("bytecode"))});
    const std::string bytes(file.begin(), file.end());
    const size_t at = bytes.find("__pycache__");
    ASSERT_NE(at, std::string::npos);
    file[at + 6] = '6';  // __pyca6he__
    const Outcome o = RunFile(file, "/P");
    EXPECT_EQ(o.status, 1) << o.out;
    EXPECT_EQ(Dest(), (std::map<std::string, Bytes>{{"MOD.PYC", Text("bytecode")}})) << o.out;
    EXPECT_EQ(RunFile(file, "--test").status, 1);
    EXPECT_NE(std::system(("'" + Tool + "' test '" + File().string() + "' > /dev/null 2>&1").c_str()), 0);
    ExpectOutsideUntouched();
}

// ---- parts of a file that failed ---------------------------------------------

TEST_F(Honesty, ThePartsOfAFileWhoseFirstRecordIsDamagedAreNotExtractedAlone) {
    const Bytes data = Pattern(9000, 7);
    std::vector<sfx::MemberPlan> members = Parts("big.bin", data, 3000);
    // The first part's record cut short: its name and whole size are lost.
    members[0].extension->resize(members[0].extension->size() - 1);
    for (const char* words : {"", "--salvage"}) {
        SCOPED_TRACE(words);
        std::error_code ec;
        fs::remove_all(dest, ec);
        fs::create_directories(dest);
        const Outcome o = RunFile(Build(members), words);
        EXPECT_EQ(o.status, 1) << o.out;
        const auto files = Dest();
        EXPECT_FALSE(files.count("BIG.002")) << o.out;
        EXPECT_FALSE(files.count("BIG.003")) << o.out;
    }
}

// ---- --test checks what extraction checks ---------------------------------------

// A method-14 member alone in its group, LZ.TXT: the head's fields, then
// the stream; the group and the member are size bytes.
sfx::MemberPlan SoleHead(const Bytes& stream, uint8_t properties, uint32_t dictionary, uint32_t size, uint16_t crc) {
    sfx::MemberPlan m = Stored("LZ.TXT", {});
    m.method = Method14;
    m.data = {GroupStarts, properties};
    for (uint32_t v : {dictionary, size})
        for (int k = 0; k < 4; ++k) m.data.push_back(static_cast<uint8_t>(v >> (8 * k)));
    m.data.insert(m.data.end(), stream.begin(), stream.end());
    m.expandedSize = size;
    m.crc = crc;
    return m;
}

struct TestCase {
    const char* what;
    std::vector<sfx::MemberPlan> (*make)();
    // sfxtool test's line for the member or entry that fails; null where it
    // does not judge the case.
    const char* toolSays;
    // The folders and links behind the members; none when null.
    std::vector<Bytes> (*entries)() = nullptr;
};

const TestCase TestCases[] = {
    {"a whole-file CRC-32 that is wrong",
     [] {
         auto m = Named("A.TXT", "a.txt", Pattern(500, 1));
         (*m.extension)[m.extension->size() - 1] ^= 0x55;
         return std::vector<sfx::MemberPlan>{m};
     },
     "A.TXT: damaged extension record"},
    {"parts whose whole CRC-32 is wrong", [] { return Parts("big.bin", Pattern(9000, 2), 3000, 0x12345678u); },
     "CRC-32 mismatch over the whole of big.bin"},
    {"the last part missing",
     [] {
         auto p = Parts("big.bin", Pattern(9000, 3), 3000);
         p.pop_back();
         return p;
     },
     "big.bin: file cut short (its last parts are missing)"},
    {"parts out of order",
     [] {
         auto p = Parts("big.bin", Pattern(9000, 4), 3000);
         std::swap(p[1], p[2]);
         return p;
     },
     "big.bin: file cut short (a part is missing or lies about its place)"},
    {"a part with no file before it",
     [] {
         auto p = Parts("big.bin", Pattern(9000, 5), 3000);
         p.erase(p.begin());
         return p;
     },
     "BIG.002: extension record does not fit the archive"},
    {"an unsafe long name",
     [] { return std::vector<sfx::MemberPlan>{Named("A.TXT", "../a.txt", Pattern(100, 6))}; },
     "A.TXT: Unsafe path refused: ../a.txt"},
    {"a stored path that climbs, no record",
     [] {
         auto m = Stored("A.TXT", Pattern(100, 12));
         m.storedPath = "..\\";
         return std::vector<sfx::MemberPlan>{m};
     },
     "A.TXT: refused: the name or stored path would lead outside the destination"},
    {"a symbolic link that leaves the destination",
     [] { return std::vector<sfx::MemberPlan>{Named("A.TXT", "a.txt", Pattern(100, 8))}; },
     "up: Unsafe link refused: up -> ../../etc",
     [] { return std::vector<Bytes>{LinkEntry(EntrySymlink, "up", "../../etc")}; }},
    {"a link under an unsafe name",
     [] { return std::vector<sfx::MemberPlan>{Named("A.TXT", "a.txt", Pattern(100, 9))}; },
     "../up: Unsafe path refused: ../up",
     [] { return std::vector<Bytes>{LinkEntry(EntrySymlink, "../up", "a.txt")}; }},
    {"a hard link to a file outside",
     [] { return std::vector<sfx::MemberPlan>{Named("A.TXT", "a.txt", Pattern(100, 10))}; },
     "h: Unsafe link refused: h => ../outside/a.txt",
     [] { return std::vector<Bytes>{LinkEntry(EntryHardLink, "h", "../outside/a.txt")}; }},
    {"a solid group's stream broken before its member's bytes, the CRC that of none",
     [] {
         // The stream's first byte is never 1: the decoder stops at once,
         // and the CRC of the nothing it gave is 0.
         return std::vector<sfx::MemberPlan>{SoleHead({1, 2, 3, 4, 5, 6, 7, 8}, 0x5D, 4096, 9, 0),
                                             Stored("B.TXT", Text("b"))};
     },
     "LZ.TXT: damaged LZMA data"},
    {"a solid group's stream with an end mark before its size, the CRC that of what came",
     [] {
         const Bytes came = Pattern(3000, 7);
         sfx::Method14Options o;
         o.endMark = true;
         const sfx::Method14Stream s = sfx::CompressMethod14(came.data(), came.size(), o);
         const uint16_t crc = Crc16Update(0, static_cast<uint16_t>(came.size()), came.data());
         return std::vector<sfx::MemberPlan>{SoleHead(s.data, s.properties, s.dictionarySize, 4000, crc),
                                             Stored("B.TXT", Text("b"))};
     },
     "LZ.TXT: the solid group's data ends early"},
};

TEST_F(Honesty, TestFailsWhereExtractionFails) {
    for (const TestCase& c : TestCases) {
        SCOPED_TRACE(c.what);
        const Bytes file = Build(c.make(), c.entries ? c.entries() : std::vector<Bytes>{});
        std::error_code ec;
        fs::remove_all(dest, ec);
        fs::create_directories(dest);
        const Outcome extracted = RunFile(file, "/P");
        EXPECT_EQ(extracted.status, 1) << extracted.out;
        // Tested with the paths the extraction had: without them a link's
        // target is placed by its last name alone.
        const Outcome tested = RunFile(file, "/P --test");
        EXPECT_EQ(tested.status, 1) << tested.out;
        if (!c.toolSays) continue;
        const std::string tool = Capture("{ '" + Tool + "' test '" + File().string() + "'; echo status $?; }");
        EXPECT_TRUE(Has(tool, c.toolSays) && Has(tool, "status 1")) << tool;
    }
}

// The other side of the rows above: folders and links that stay inside pass
// sfxtool test and --test alike.
TEST_F(Honesty, LinksAndFoldersThatStayInsidePassTheTest) {
    MemberExtension folder{};
    const std::string empty = "share/empty";
    folder.has = HasName | HasKind;
    folder.kind = EntryFolder;
    folder.name = reinterpret_cast<const uint8_t*>(empty.data());
    folder.nameLength = static_cast<uint16_t>(empty.size());
    Write(Build({Named("A.TXT", "lib/a.txt", Pattern(100, 11))},
                {Record(folder), LinkEntry(EntrySymlink, "bin/a", "../lib/a.txt"),
                 LinkEntry(EntrySymlink, "gone", "no/such"), LinkEntry(EntryHardLink, "b.txt", "lib/a.txt")}));
    const Outcome tested = RunWritten("/P --test");
    EXPECT_EQ(tested.status, 0) << tested.out;
    const std::string tool = Capture("{ '" + Tool + "' test '" + File().string() + "'; echo status $?; }");
    EXPECT_TRUE(Has(tool, "1 member tested, 0 failed") && Has(tool, "status 0")) << tool;
}

}  // namespace
