#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <map>
#include <set>
#include <sstream>

#include "format/extension_record.h"
#include "archive/sfx_reader.h"
#include "tests/support/process_run.h"
#include "tests/tool_test_util.h"
#include "tools/member_text.h"
#include "tools/tool_create.h"
#include "tools/tool_extract.h"
#include "tools/tool_list.h"

namespace {

using namespace tooltest;

using sfxtest::Outcome;

// Takes the options by value, as it fills in "none" for an empty stub; the caller's copy keeps its
// empty field. A test that wants a stub sets one before the call.
Outcome Create(sfx::CreateOptions o) {
    std::ostringstream out, err;
    if (o.stub.empty()) o.stub = "none";
    const int status = sfx::RunCreate(o, out, err);
    return {status, out.str(), err.str()};
}

// Compressible text with a slow change in it: a phrase of 20 characters repeats, and each block of
// 5000 bytes shifts its letters by 0, 1 or 2. Byte 0 is 't', byte 5000 is 'u', byte 15000 is 't'
// again. The same length gives the same bytes, so tests call it again to get the expected
// contents.
std::string Pattern(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>("the quick brown fox "[i % 20] + (i / 5000) % 3));
    return s;
}

// One record as it stands in the file. The data is a copy without the 8 bytes of header, so it
// outlives the file's bytes.
struct RecordSeen {
    uint8_t type;
    uint16_t number;
    std::string data;
};

// The extended records of a file, walked from behind the end marker.
std::vector<RecordSeen> RecordsOf(const std::string& file) {
    const std::vector<uint8_t> bytes(file.begin(), file.end());
    const auto a = sfx::ReadArchive(bytes, sfx::FindArchiveStart(bytes));
    std::vector<RecordSeen> records;
    size_t at = a.recordsOffset;
    // A record is 0xFE, a type, a member number of two bytes and a data length of four, both low
    // byte first, then the data. A type of 0 ends the list. With a length of 5 the next record
    // begins 13 bytes on.
    while (at + 2 <= bytes.size() && bytes[at] == 0xFE && bytes[at + 1] != 0) {
        // The top byte is widened to unsigned before the shift; as a plain int, a value of 0x80 or
        // more would be shifted into the sign bit.
        const uint32_t length = bytes[at + 4] | bytes[at + 5] << 8 | bytes[at + 6] << 16 | uint32_t(bytes[at + 7]) << 24;
        records.push_back({bytes[at + 1], static_cast<uint16_t>(bytes[at + 2] | bytes[at + 3] << 8),
                           file.substr(at + 8, length)});
        at += 8 + length;
    }
    // The length of 2 is given because the marker holds a zero byte, at which a plain literal
    // would end. Comparing the whole rest of the file also catches bytes left behind the list.
    EXPECT_EQ(file.substr(at), std::string("\xFE\x00", 2)) << "the list ends at the end of the file";
    return records;
}

// The file with its extension records taken out.
std::string WithoutExtensions(const std::string& file) {
    const std::vector<uint8_t> bytes(file.begin(), file.end());
    const auto a = sfx::ReadArchive(bytes, sfx::FindArchiveStart(bytes));
    // Everything before the record list is copied unchanged, then each other record with its
    // header, and last the end of the list. Member numbers in the kept records are not touched, so
    // the result can be compared directly with a file made without extensions.
    std::string out = file.substr(0, a.recordsOffset);
    size_t at = a.recordsOffset;
    for (const auto& r : RecordsOf(file)) {
        if (r.type != RecordExtension) out += file.substr(at, 8 + r.data.size());
        at += 8 + r.data.size();
    }
    return out + file.substr(at);
}

// Member number to its extension record, parsed (the data stays in records).
std::map<uint16_t, MemberExtension> ExtensionsOf(const std::vector<RecordSeen>& records) {
    std::map<uint16_t, MemberExtension> out;
    for (const auto& r : records) {
        // Entry records (folders, links) and the archive's own describe no
        // member.
        if (r.type != RecordExtension || r.data.rfind("HOST", 0) != 0) continue;
        MemberExtension e{};
        EXPECT_EQ(ParseExtension(reinterpret_cast<const uint8_t*>(r.data.data()), static_cast<uint32_t>(r.data.size()), &e),
                  ExtensionTaken) << r.number;
        EXPECT_TRUE(out.emplace(r.number, e).second) << "two records for member " << r.number;
    }
    return out;
}

// Gives "" when the record carries no name, which lets a test tell a left-out name from a kept
// one. The length comes from the record, not from a terminating zero.
std::string NameOf(const MemberExtension& e) {
    return e.has & HasName ? std::string(reinterpret_cast<const char*>(e.name), e.nameLength) : "";
}

// Joins the two halves of a signed 64-bit time. The high half goes through an unsigned type so
// that its sign does not spread: for -14182940 it is 0xFFFFFFFF and the low half 4280784356, which
// together give the negative number back.
int64_t SecondsOf(const MemberExtension& e) { return int64_t(uint64_t(uint32_t(e.secondsHigh)) << 32 | e.secondsLow); }

// The reference checksum comes from zlib, computed over the test's own copy of the data and not
// from anything the archive says.
uint32_t Crc32Of(const std::string& s) {
    return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

// Each test gets a fresh scratch directory with the same four source files: a plain name, a long
// one with spaces, one below two directories, and an empty file. Tests add their own files to it
// and count on these four when they check the number or order of members.
class CreateTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFile(d / "src/readme.txt", "hello\r\n");
        WriteFile(d / "src/Long File Name.text", Pattern(1000));
        WriteFile(d / "src/sub dir/deep/x.bin", Pattern(70000));
        WriteFile(d / "src/empty.dat", "");
        // The fake stub is 300 bytes long, with its 16-byte tag at 100 and 17 bytes of zeroed
        // fields from 116 to 132. Tests rely on these positions: an archive behind this stub
        // starts at offset 300.
        std::string stub(300, '\x90');
        std::string tag = "<SFXSTUB";
        tag += "-FIELDS>";
        stub.replace(100, 16, tag);
        stub.replace(116, 17, std::string(17, '\0'));  // the fields, as a stub is built
        WriteFile(d / "stub.bin", stub);
        when = LocalTime(2021, 6, 15, 10, 20, 31);  // odd second: stored as :30
        // The dates are set after the files are written, since writing would move them to the
        // present. The stub is not in this list and keeps the time of its making.
        for (const char* f : {"src/readme.txt", "src/Long File Name.text", "src/sub dir/deep/x.bin", "src/empty.dat"})
            SetMtime(d / f, when);
    }
    ScratchDir d;
    // The modification time of the four source files, built from local time so that the DOS date
    // and time in the headers are the same in any time zone.
    time_t when = 0;
};

TEST_F(CreateTest, ExtractGivesBackEveryFileWithItsPathDateAndComments) {
    WriteFile(d / "notes.tsv", "# member comments\n" + (d / "src/readme.txt") + "\tread me\\r\\nfirst\n" +
                                   (d / "src/sub dir/deep/x.bin") + "\tbinary\\tdata\n");
    sfx::CreateOptions o;
    o.output = d / "out.sfx";
    o.inputs = {d / "src"};
    o.recurse = true;
    o.comment = "Archive comment\r\n";
    o.memberComments = d / "notes.tsv";
    // The 8.3 way back: a reader that takes the records gives back the
    // original names and exact times instead.
    o.dosOnly = true;
    const auto r = Create(o);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("SUB_DIR\\DEEP\\X.BIN  <- sub dir/deep/x.bin"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("LONG_FIL.TEX  <- Long File Name.text"), std::string::npos) << r.out;

    const auto l = sfx::LoadArchive(o.output);
    const auto& a = l.archive;
    EXPECT_EQ(a.comments, std::vector<std::string>{"Archive comment\r\n"});
    ASSERT_EQ(a.members.size(), 4u);
    std::vector<std::string> stored;
    for (const auto& m : a.members) stored.push_back(m.storedPath + m.name);
    // Sorted walk of the tree, directories where they fall.
    EXPECT_EQ(stored, (std::vector<std::string>{"LONG_FIL.TEX", "EMPTY.DAT", "README.TXT", "SUB_DIR\\DEEP\\X.BIN"}));
    EXPECT_EQ(a.members[2].comments, std::vector<std::string>{"read me\r\nfirst"});
    EXPECT_EQ(a.members[3].comments, std::vector<std::string>{"binary\tdata"});
    for (const auto& m : a.members) {
        EXPECT_EQ(m.header.fileDate, (41 << 9) | (6 << 5) | 15);
        EXPECT_EQ(m.header.fileTime, (10 << 11) | (20 << 5) | 15);
    }

    std::ostringstream out, err;
    EXPECT_EQ(sfx::RunTest({.archive = o.output, .quiet = true}, out, err), 0) << err.str();
    sfx::ExtractOptions x;
    x.archive = o.output;
    x.dir = d / "dest";
    x.paths = true;
    ASSERT_EQ(sfx::RunExtract(x, out, err), 0) << err.str();
    EXPECT_EQ(out.str().rfind("Archive comment\n", 0), 0u) << out.str();
    EXPECT_NE(out.str().find("EMPTY.DAT\nread me\nfirst\n  extracted README.TXT\n"), std::string::npos) << out.str();
    const std::pair<const char*, const char*> files[] = {{"README.TXT", "src/readme.txt"},
                                                         {"LONG_FIL.TEX", "src/Long File Name.text"},
                                                         {"SUB_DIR/DEEP/X.BIN", "src/sub dir/deep/x.bin"},
                                                         {"EMPTY.DAT", "src/empty.dat"}};
    for (const auto& [got, from] : files) {
        EXPECT_EQ(ReadFile(d / ("dest/" + std::string(got))), ReadFile(d / from)) << got;
        EXPECT_EQ(Mtime(d / ("dest/" + std::string(got))), when - 1) << got;
    }
    EXPECT_EQ(Tree(d / "dest").size(), 6u);  // four files, two directories
}

// Two runs to differently named outputs must agree, so neither the name of the output nor the time
// of the run may get into an archive without a stub.
TEST_F(CreateTest, TheSameInputsGiveTheSameBytes) {
    sfx::CreateOptions o;
    o.inputs = {d / "src"};
    o.recurse = true;
    o.comment = "c";
    o.output = d / "one.sfx";
    ASSERT_EQ(Create(o).status, 0);
    o.output = d / "two.sfx";
    ASSERT_EQ(Create(o).status, 0);
    EXPECT_EQ(ReadFile(d / "one.sfx"), ReadFile(d / "two.sfx"));

    // An output inside the tree is not taken in by the next run.
    o.output = d / "src/self.sfx";
    ASSERT_EQ(Create(o).status, 0);
    const std::string first = ReadFile(o.output);
    // The output now exists, so the second run needs leave to replace it. It also stands in the
    // tree being read; taken in as a member it would change the bytes.
    o.force = true;
    ASSERT_EQ(Create(o).status, 0);
    EXPECT_EQ(ReadFile(o.output), first);
}

TEST_F(CreateTest, EveryNumberOfJobsAndEveryLimitOnHeldInputGiveTheSameBytes) {
    // Members above, at and below the limit set here, so that workers wait
    // for the writer and members run alone.
    for (size_t size : {size_t(30000), size_t(3000), size_t(9000), size_t(20000), size_t(10000), size_t(1), size_t(15000)})
        WriteFile(d / ("src/sizes/m" + std::to_string(size)), Pattern(size));
    // The reference file is made with the default jobs and limit; every combination below must
    // reproduce it.
    sfx::CreateOptions o;
    o.inputs = {d / "src"};
    o.recurse = true;
    o.quiet = true;
    o.output = d / "first.sfx";
    ASSERT_EQ(Create(o).status, 0);
    const std::string first = ReadFile(o.output);
    // 40 jobs are more than the 11 members of the tree. A limit of 1 is below nearly every file,
    // 10000 is exactly the size of one with others on both sides, and 24 MiB holds them all at
    // once.
    for (unsigned jobs : {1u, 2u, 7u, 40u})
        for (uint64_t limit : {uint64_t(1), uint64_t(10000), uint64_t(24) << 20}) {
            o.jobs = jobs;
            o.heldInputLimit = limit;
            o.output = d / "again.sfx";
            o.force = true;  // made again and again
            ASSERT_EQ(Create(o).status, 0) << jobs << " " << limit;
            EXPECT_EQ(ReadFile(o.output), first) << "-j" << jobs << ", " << limit << " bytes held";
        }
}

TEST_F(CreateTest, EveryMethodChoiceGivesMembersThatTestGood) {
    WriteFile(d / "noise.bin", [] {
        std::string s;
        uint32_t x = 12345;
        for (int i = 0; i < 5000; ++i) s.push_back(static_cast<char>((x = x * 1103515245 + 12345) >> 24));
        return s;
    }());
    for (std::string method : {"auto", "2", "10", "11"}) {
        sfx::CreateOptions o;
        o.output = d / ("m" + method + ".sfx");
        o.inputs = {d / "src", d / "noise.bin"};
        o.recurse = true;
        o.method = method;
        o.quiet = true;
        ASSERT_EQ(Create(o).status, 0) << method;
        std::ostringstream out, err;
        EXPECT_EQ(sfx::RunTest({.archive = o.output, .quiet = true}, out, err), 0) << method << err.str();
        const auto l = sfx::LoadArchive(o.output);
        for (const auto& m : l.archive.members) {
            // Stored when asked, when empty, and when nothing helps.
            if (method == "2" || m.header.expandedSize == 0 || m.name == "NOISE.BIN") {
                EXPECT_EQ(m.header.method, 2) << method << m.name;
            }
            EXPECT_LE(m.header.compressedSize, m.header.expandedSize) << method << m.name;
        }
    }
}

TEST_F(CreateTest, BestKeepsTheSmallestOfEveryMethodOnAnyNumberOfJobs) {
    WriteFile(d / "src/noise.bin", [] {
        std::string s;
        uint32_t x = 12345;
        for (int i = 0; i < 5000; ++i) s.push_back(static_cast<char>((x = x * 1103515245 + 12345) >> 24));
        return s;
    }());
    WriteFile(d / "src/runs.txt", std::string(3000, 'a') + std::string(3000, 'b'));
    // The members of one archive, by name: method and packed size.
    auto members = [&](const std::string& method, bool best, unsigned jobs) {
        sfx::CreateOptions o;
        o.output = d / ("m" + method + (best ? "best" : "") + std::to_string(jobs) + ".sfx");
        o.inputs = {d / "src"};
        o.recurse = true;
        o.method = method;
        o.best = best;
        o.jobs = jobs;
        o.quiet = true;
        EXPECT_EQ(Create(o).status, 0) << method;
        std::ostringstream out, err;
        EXPECT_EQ(sfx::RunTest({.archive = o.output, .quiet = true}, out, err), 0) << method << err.str();
        std::map<std::string, std::pair<int, uint32_t>> m;
        for (const auto& e : sfx::LoadArchive(o.output).archive.members)
            if (e.header.expandedSize) m[e.name] = {e.header.method, e.header.compressedSize};
        return std::make_pair(m, ReadFile(o.output));
    };
    const auto stored = members("2", false, 1).first;
    const auto ten = members("10", false, 1).first;
    const auto eleven = members("11", false, 1).first;
    const auto best = members("11", true, 1).first;
    const auto chosen = members("auto", true, 1);
    EXPECT_EQ(members("auto", true, 4).second, chosen.second) << "the bytes depend on the jobs";
    ASSERT_EQ(chosen.first.size(), stored.size());
    for (const auto& [name, kept] : chosen.first) {
        EXPECT_LE(best.at(name).second, eleven.at(name).second) << name;
        // Ties go to the method tried first: stored, 10, 11.
        std::pair<int, uint32_t> smallest = stored.at(name);
        for (const auto* m : {&ten, &best})
            if (m->at(name).second < smallest.second) smallest = m->at(name);
        EXPECT_EQ(kept, smallest) << name;
    }
}

TEST_F(CreateTest, InputTheStubWouldTakeForDamageIsRefusedBeforeAnyOutput) {
    WriteFile(d / "nul.txt", std::string("a\0b", 3));
    WriteFile(d / "bad.tsv", (d / "src/readme.txt") + "\tbad \\q escape\n");
    WriteFile(d / "stray.tsv", (d / "src/missing.txt") + "\tno such member\n");
    WriteFile(d / "nostub.bin", "MZ no tag in here");
    std::string deep = "long/";
    for (int i = 0; i < 9; ++i) deep += "abcdefgh/";  // 5 + 9 * 9 bytes of stored path
    WriteFile(d / (deep + "f.txt"), "x");
    {
        std::ofstream big(d / "big.bin");
    }
    // Sparse: one byte above what the whole size of a file in parts, and the
    // archive's positions, can hold. (A file above the largest member size
    // alone now goes in parts.)
    fs::resize_file(d / "big.bin", 0x100000000);

    struct Case {
        const char* what;
        std::function<void(sfx::CreateOptions&)> set;
        const char* message;
    };
    const Case cases[] = {
        {"NUL in -c", [](auto& o) { o.comment = std::string("a\0b", 3); }, "NUL byte"},
        {"NUL in comment file", [&](auto& o) { o.commentFile = d / "nul.txt"; }, "NUL byte"},
        {"directory without -r", [](auto& o) { o.recurse = false; }, "use -r"},
        {"missing input", [&](auto& o) { o.inputs.push_back(d / "nothing"); }, "no such file"},
        {"file of 4 GiB", [&](auto& o) { o.inputs.push_back(d / "big.bin"); }, "beyond the 4 GiB"},
        {"path over 79 bytes for DOS alone",
         [&](auto& o) {
             o.inputs.push_back(d / "long");
             o.dosOnly = true;
         },
         "longer than 79"},
        {"bad escape", [&](auto& o) { o.memberComments = d / "bad.tsv"; }, "unknown escape"},
        {"comment for no member", [&](auto& o) { o.memberComments = d / "stray.tsv"; }, "no such member"},
        {"stub without tag", [&](auto& o) { o.stub = d / "nostub.bin"; }, "no field tag"},
        {"stub missing", [&](auto& o) { o.stub = d / "nostub.exe"; }, "nostub.exe"},
        {"DOS stub not built", [](auto& o) { o.stub = "dos"; }, "sfxstub.exe is not built"},
        {"own name not 8.3", [&](auto& o) { o.stub = d / "stub.bin"; o.ownName = "toolongname.exe"; }, "not an 8.3"},
        {"unknown method", [](auto& o) { o.method = "7"; }, "expected auto, 2, 10, 11 or lzma"},
        {"output among the inputs", [&](auto& o) { o.inputs.push_back(d / "out.sfx"); }, "output file itself"},
    };
    for (const auto& c : cases) {
        WriteFile(d / "out.sfx", "old");
        sfx::CreateOptions o;
        o.output = d / "out.sfx";
        o.force = true;  // the old output is in the way of no other refusal
        o.inputs = {d / "src"};
        o.recurse = true;
        c.set(o);
        const auto r = Create(o);
        EXPECT_EQ(r.status, 3) << c.what;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
        EXPECT_EQ(ReadFile(d / "out.sfx"), "old") << c.what;
    }
    // No temporary file is left behind.
    for (const auto& e : fs::directory_iterator(d.path()))
        EXPECT_EQ(e.path().filename().string().rfind("out.sfx.", 0), std::string::npos) << e.path();
}

// Without a name given, the stub receives one derived from the output's file name; a given name is
// used instead, in upper case. The second half feeds the result back in as a stub.
TEST_F(CreateTest, StubFieldsArePatchedAndNamesCollideIntoTildes) {
    WriteFile(d / "two/abcdefghij.txt", "1");
    WriteFile(d / "two/abcdefghik.txt", "2");
    for (const auto& [name, own] : std::vector<std::pair<std::optional<std::string>, std::string>>{
             {std::nullopt, "MY_SETUP.EXE"}, {std::string("go.exe"), "GO.EXE"}}) {
        sfx::CreateOptions o;
        o.output = d / "my setup.exe";
        o.force = true;  // made twice
        o.inputs = {d / "two"};
        o.recurse = true;
        o.stub = d / "stub.bin";
        o.ownName = name;
        ASSERT_EQ(Create(o).status, 0);
        const auto l = sfx::LoadArchive(o.output);
        EXPECT_EQ(l.archive.start.rule, sfx::StartRule::FieldTag);
        EXPECT_EQ(l.archive.start.offset, 300u);
        // Reads up to the first zero byte from 120, four bytes behind the tag's end at 116, where
        // the stub's own name is patched in.
        EXPECT_EQ(std::string(ReadFile(o.output).c_str() + 120), own);
        ASSERT_EQ(l.archive.members.size(), 2u);
        // Both long names shorten to ABCDEFGH.TXT. The first in order keeps it, and the second
        // gives up two letters for the tilde and a number.
        EXPECT_EQ(l.archive.members[0].name, "ABCDEFGH.TXT");
        EXPECT_EQ(l.archive.members[1].name, "ABCDEF~1.TXT");
        EXPECT_TRUE(fs::status(o.output).permissions() != fs::perms::none);
    }
    // A self-extracting file given as the stub gives its stub part only.
    sfx::CreateOptions o;
    o.output = d / "again.exe";
    o.inputs = {d / "two/abcdefghij.txt"};
    // This file has an archive behind its stub. Had it been taken whole, the new archive would
    // start beyond offset 300.
    o.stub = d / "my setup.exe";
    o.dosOnly = true;  // the size below counts no extension record
    ASSERT_EQ(Create(o).status, 0);
    const auto l = sfx::LoadArchive(o.output);
    EXPECT_EQ(l.archive.start.offset, 300u);
    ASSERT_EQ(l.archive.members.size(), 1u);
    EXPECT_EQ(l.file->Size(), 300u + 30 + 2 + 8 + 2);
}

TEST_F(CreateTest, AStubTakenFromASelfExtractingFileIsItsStubPartAlone) {
    // The file carries a stub image as a member, so the tag stands twice in
    // it, once in the stub part.
    sfx::CreateOptions o;
    o.output = d / "carrier.exe";
    o.inputs = {d / "stub.bin"};
    o.stub = d / "stub.bin";
    // Stored, the stub image stands in the member byte for byte, tag included; a compressing
    // method could break the tag up, and the file would no longer hold it twice.
    o.method = "2";
    ASSERT_EQ(Create(o).status, 0);
    ASSERT_EQ(sfx::LoadArchive(o.output).archive.members.at(0).header.method, MethodStored);
    o.output = d / "again.exe";
    o.inputs = {d / "src/readme.txt"};
    o.stub = d / "carrier.exe";
    const auto r = Create(o);
    ASSERT_EQ(r.status, 0) << r.err;
    // Only the first 100 bytes are compared, because the tag begins there and the fields behind it
    // are patched for each output.
    EXPECT_EQ(ReadFile(o.output).substr(0, 100), ReadFile(d / "stub.bin").substr(0, 100));
    EXPECT_EQ(sfx::LoadArchive(o.output).archive.start.offset, 300u);
}

// Each member's record gives back what the 8.3 header loses: the path as
// it stands below the argument (or the file's own name for a file argument),
// the permission bits without set-ID or sticky, the time to the nanosecond
// on either side of the DOS range, and the size and CRC-32 of the file.
TEST_F(CreateTest, EachMembersRecordHoldsItsNameModeExactTimeAndCrc32) {
    struct File {
        std::string rel;
        std::string data;
        unsigned mode;
        int64_t seconds;
        uint32_t nanoseconds;
    };
    const File files[] = {
        {"12/bits/atomic_lockfree_defines.h", "#define X 1\n", 0644, 1700000000, 123456789},
        {"Mixed Case/Include Vector", Pattern(5000), 0640, 1600000000, 0},
        {"copyright", "one", 0444, 315532800, 999999999},  // the first DOS second
        {"doc/abcdefghij.txt", "two", 0600, -14182940, 500},  // 1969
        {"doc/abcdefghik.txt", "three", 0604, 0, 1},
        {"na\xC3\xAFve caf\xC3\xA9.txt", "utf-8", 0664, 7258118400, 42},  // 2200
        {"install.sh", "#!/bin/sh\n", 04755, 1234567890, 0},                   // set-user-ID
        {"sticky dir file", "", 01777, 1000000000, 7},
    };
    for (const auto& f : files) {
        WriteFile(d / ("tree/" + f.rel), f.data);
        ASSERT_EQ(::chmod((d / ("tree/" + f.rel)).c_str(), f.mode), 0) << f.rel;
        struct timespec t[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(f.seconds), static_cast<long>(f.nanoseconds)}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (d / ("tree/" + f.rel)).c_str(), t, 0), 0) << f.rel;
    }
    WriteFile(d / "notes.tsv", (d / "tree/copyright") + "\tthe notice\n");
    sfx::CreateOptions o;
    o.output = d / "out.sfx";
    o.inputs = {d / "tree", d / "src/Long File Name.text"};
    o.recurse = true;
    o.memberComments = d / "notes.tsv";
    const auto r = Create(o);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");

    const std::string file = ReadFile(o.output);
    const auto records = RecordsOf(file);
    const auto ext = ExtensionsOf(records);
    const auto a = sfx::LoadArchive(o.output).archive;
    ASSERT_EQ(a.members.size(), std::size(files) + 1);
    ASSERT_EQ(ext.size(), a.members.size());
    std::map<std::string, const File*> byName;
    for (const auto& f : files) byName[f.rel] = &f;
    for (const auto& m : a.members) {
        // A file in one member carries its CRC-32 alone; readers take the
        // whole size from the header.
        MemberExtension e = ext.at(static_cast<uint16_t>(m.number));
        const std::string name = NameOf(e);
        EXPECT_EQ(e.has, HasName | HasMode | HasTime | HasFileCrc) << name;
        CompleteWhole(&e, m.header.expandedSize);
        if (name == "Long File Name.text") {
            EXPECT_EQ(m.name, "LONG_FIL.TEX");
            EXPECT_EQ(e.wholeCrc32, Crc32Of(Pattern(1000)));
            continue;
        }
        ASSERT_TRUE(byName.count(name)) << "member " << m.number << " named " << name;
        const File& f = *byName[name];
        EXPECT_EQ(e.mode, f.mode & 0777) << name;
        EXPECT_EQ(SecondsOf(e), f.seconds) << name;
        EXPECT_EQ(e.nanoseconds, f.nanoseconds) << name;
        EXPECT_EQ(e.wholeSize, f.data.size()) << name;
        EXPECT_EQ(e.wholeCrc32, Crc32Of(f.data)) << name;
        byName.erase(name);
    }
    EXPECT_TRUE(byName.empty());
    // The 8.3 side is as without the records: names collide into tildes.
    EXPECT_EQ(a.members[4].storedPath + a.members[4].name, "DOC\\ABCDEF~1.TXT");
    // Member by member: path, extension, comment.
    std::vector<std::pair<uint16_t, uint8_t>> order;
    for (const auto& rec : records) order.push_back({rec.number, rec.type});
    const auto copyright = std::find(order.begin(), order.end(), std::make_pair(uint16_t(3), uint8_t(RecordPath)));
    ASSERT_LE(copyright + 3, order.end());
    EXPECT_EQ(copyright[1], std::make_pair(uint16_t(3), uint8_t(RecordExtension)));
    EXPECT_EQ(copyright[2], std::make_pair(uint16_t(3), uint8_t(RecordComment)));
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end(), [](auto x, auto y) { return x.first < y.first; }));

    std::ostringstream out, err;
    EXPECT_EQ(sfx::RunTest({.archive = o.output, .quiet = true}, out, err), 0) << err.str();
}

// A name that the long-name rule refuses is not carried (its member keeps
// its 8.3 name, and the rest of its record), and the user is told.
TEST_F(CreateTest, ANameTheLongNameRuleRefusesIsLeftOutWithAWarning) {
    const std::string refused[] = {"back\\slash.txt", "bad \xFF byte.txt", "over\xC0\xAFlong.txt",
                                   "tab\there.txt", "del\x7F.txt"};
    for (const auto& name : refused) {
        ScratchDir s;
        WriteFile(s / ("tree/" + name), "data");
        WriteFile(s / "tree/fine.txt", "fine");
        sfx::CreateOptions o;
        o.output = s / "out.sfx";
        o.inputs = {s / "tree"};
        o.recurse = true;
        o.quiet = true;
        const auto r = Create(o);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(sfx::PrintableUtf8(s / ("tree/" + name)) + ": its name is not kept"), std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("fine.txt"), std::string::npos) << r.err;
        const auto records = RecordsOf(ReadFile(o.output));
        const auto ext = ExtensionsOf(records);
        ASSERT_EQ(ext.size(), 2u);
        std::set<std::string> names;
        for (const auto& [number, e] : ext) {
            names.insert(NameOf(e));
            EXPECT_EQ(e.has & (HasMode | HasTime | HasFileCrc), HasMode | HasTime | HasFileCrc);
        }
        EXPECT_EQ(names, (std::set<std::string>{"", "fine.txt"})) << name.size();
    }
}

// --dos-only makes the bytes of builders before the records: a digest of a
// file that covers a stub, an archive comment, member comments, stored
// paths, 8.3 collisions and an empty member, taken from the builder as it
// was; and for every method, the file with records is the same file with
// the records added and nothing else changed.
TEST_F(CreateTest, DosOnlyMakesTheBytesOfBuildersWithoutRecords) {
    WriteFile(d / "notes.tsv", (d / "src/readme.txt") + "\tread me\n");
    // The stub is an input here as well as the stub, so its date goes into a member header and
    // must be fixed for the digest to hold.
    SetMtime(d / "stub.bin", when);
    sfx::CreateOptions o;
    o.output = d / "out.exe";
    o.inputs = {d / "src", d / "stub.bin"};
    o.recurse = true;
    o.comment = "Archive comment\n";
    o.memberComments = d / "notes.tsv";
    o.stub = d / "stub.bin";
    // With stored members the expected digest does not depend on how a compressor packs the data.
    o.method = "2";
    o.quiet = true;
    o.dosOnly = true;
    ASSERT_EQ(Create(o).status, 0);
    const std::string dosOnly = ReadFile(o.output);
    EXPECT_EQ(dosOnly.size(), 71849u);
    EXPECT_EQ(Crc32Of(dosOnly), 0x46405d29u);
    EXPECT_TRUE(ExtensionsOf(RecordsOf(dosOnly)).empty());
    // The same from the command line.
    const auto run = RunCommand(Quote(std::string(SFX_BINARY_DIR) + "/sfxtool") + " create -q -m 2 --dos-only -r --name OUT.EXE --stub " +
                                Quote(d / "stub.bin") + " -c 'Archive comment\\n' --member-comments " +
                                Quote(d / "notes.tsv") + " " + Quote(d / "cli.exe") + " " + Quote(d / "src") + " " +
                                Quote(d / "stub.bin"));
    ASSERT_EQ(run.status, 0) << run.output;
    // The command line gives --name OUT.EXE because its output is called cli.exe, and the name
    // derived from that would make the stub's fields differ from those of out.exe.
    EXPECT_TRUE(ReadFile(d / "cli.exe") == dosOnly);

    for (std::string method : {"auto", "2", "10", "11"}) {
        // The test for "auto" comes first, as std::stoi would throw on it. A method this build
        // does not have is skipped.
        if (method != "auto" && !sfx::HaveMethod(std::stoi(method))) continue;
        o.method = method;
        o.force = true;
        o.dosOnly = true;
        ASSERT_EQ(Create(o).status, 0);
        const std::string without = ReadFile(o.output);
        // Nothing but this option differs between the two runs, so any difference in the bytes
        // comes from the records.
        o.dosOnly = false;
        ASSERT_EQ(Create(o).status, 0);
        const std::string with = ReadFile(o.output);
        // One record for each member: the four files of the tree and the stub given as an input.
        EXPECT_EQ(ExtensionsOf(RecordsOf(with)).size(), 5u) << method;
        EXPECT_EQ(WithoutExtensions(with), without) << method;
    }
}

// A file above the largest member size goes in parts NAME.001 ... on one
// 8.3 base (here the namer's second choice: a file of the tree holds the
// first), each part a member of at most that size; the first part's record
// has the name, mode, time and the whole file's size and CRC-32, each other
// one its part number alone. The bytes do not depend on the jobs.
TEST_F(CreateTest, AFileAboveTheLargestMemberGoesInPartsOnOneBase) {
    const size_t size = 70000000;
    std::string big(size, '\0');
    uint32_t x = 7;
    for (size_t i = 0; i < size; i += 4096) big[i] = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
    WriteFile(d / "tree/big.001", "a file of its own");
    WriteFile(d / "tree/big.bin", big);
    ASSERT_EQ(::chmod((d / "tree/big.bin").c_str(), 0750), 0);
    SetMtime(d / "tree/big.bin", when);
    sfx::CreateOptions o;
    o.output = d / "one.sfx";
    o.inputs = {d / "tree"};
    o.recurse = true;
    o.method = "2";
    o.jobs = 1;
    const auto r = Create(o);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("  adding BIG~1.002  <- big.bin (part 2 of 3)  (stored, 30081023 -> 30081023)"),
              std::string::npos) << r.out;
    const std::string file = ReadFile(o.output);

    const auto a = sfx::LoadArchive(o.output).archive;
    ASSERT_EQ(a.members.size(), 4u);
    const char* names[] = {"BIG.001", "BIG~1.001", "BIG~1.002", "BIG~1.003"};
    const uint32_t sizes[] = {17, 30081023, 30081023, 70000000 - 2 * 30081023};
    std::string joined;
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(a.members[k].name, names[k]);
        EXPECT_EQ(a.members[k].header.expandedSize, sizes[k]);
        if (k) joined += file.substr(a.members[k].dataOffset, a.members[k].header.compressedSize);
    }
    EXPECT_TRUE(joined == big);
    const auto records = RecordsOf(file);
    const auto ext = ExtensionsOf(records);
    ASSERT_EQ(ext.size(), 4u);
    const MemberExtension& first = ext.at(2);
    EXPECT_EQ(first.has, HasName | HasMode | HasTime | HasWhole);
    EXPECT_EQ(NameOf(first), "big.bin");
    EXPECT_EQ(first.mode, 0750);
    EXPECT_EQ(SecondsOf(first), when);
    EXPECT_EQ(first.wholeSize, size);
    EXPECT_EQ(first.wholeCrc32, Crc32Of(big));
    for (uint16_t k : {3, 4}) {
        EXPECT_EQ(ext.at(k).has, HasPart);
        EXPECT_EQ(ext.at(k).part, k - 1);
    }
    std::ostringstream out, err;
    EXPECT_EQ(sfx::RunTest({.archive = o.output, .quiet = true}, out, err), 0) << err.str();

    o.jobs = 4;
    o.heldInputLimit = 1000;
    o.quiet = true;
    o.output = d / "four.sfx";
    ASSERT_EQ(Create(o).status, 0);
    EXPECT_TRUE(ReadFile(o.output) == file) << "the bytes depend on the jobs";
    // With --dos-only the parts stand as they are, for COPY /B.
    o.dosOnly = true;
    o.output = d / "dos.sfx";
    ASSERT_EQ(Create(o).status, 0);
    EXPECT_TRUE(ReadFile(o.output) == WithoutExtensions(file));
}

}  // namespace

namespace {

// Two inputs under one name would leave one on extraction: refused, both
// named; names equal but for case are warned about; an input that cannot
// be read is named with its reason, the others are packed, and the status
// is 1. Never an exception's own text.
TEST(CreateTree, NothingIsLostSilently) {
    struct Case {
        const char* what;
        std::vector<std::string> files;  // below the scratch folder
        std::vector<std::string> inputs;
        bool followLinks;
        int status;
        std::vector<std::string> said;
    };
    const Case cases[] = {
        {"one name from two files", {"a/x.txt", "b/x.txt"}, {"a/x.txt", "b/x.txt"}, false, 3, {"a/x.txt and "}},
        // Several trees are kept apart below their own names, as zip keeps them.
        {"one name from two trees", {"a/x.txt", "b/x.txt"}, {"a", "b"}, false, 0, {}},
        {"two trees of one name", {"1/t/x.txt", "2/t/x.txt"}, {"1/t", "2/t"}, false, 3,
         {"1/t/x.txt and ", "2/t/x.txt would both be stored as t/x.txt"}},
        {"names equal but for case",
         {"t/Index.html", "t/index.html"},
         {"t"},
         false,
         0,
         {"warning: Index.html and index.html differ only in case"}},
        {"three names equal but for case, each told against the first",
         {"t/INDEX.html", "t/Index.html", "t/index.html"},
         {"t"},
         false,
         0,
         {"warning: INDEX.html and Index.html differ only in case", "warning: INDEX.html and index.html differ"}},
        {"a folder in two trees, names equal but for case, then a clash",
         {"1/t/A.txt", "1/t/a.txt", "2/t/a.txt"},
         {"1/t", "2/t"},
         false,
         3,
         {"warning: t/A.txt and t/a.txt differ only in case", "1/t/a.txt and ",
          "2/t/a.txt would both be stored as t/a.txt"}},
        {"a link to nothing, followed", {"t/kept.txt"}, {"t"}, true, 1, {"t/gone: symbolic link to nothing"}},
    };
    for (const Case& c : cases) {
        ScratchDir d;
        for (const auto& f : c.files) WriteFile(d / f, f);
        fs::create_directories(d / "t");
        fs::create_symlink("nowhere", d / "t/gone");
        sfx::CreateOptions o;
        o.output = d / "out.sfx";
        for (const auto& in : c.inputs) o.inputs.push_back(d / in);
        o.recurse = true;
        o.quiet = true;
        o.followLinks = c.followLinks;
        const Outcome r = Create(o);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
        for (const auto& s : c.said) EXPECT_NE(r.err.find(s), std::string::npos) << c.what << ": " << r.err;
        EXPECT_EQ(r.err.find("filesystem error"), std::string::npos) << r.err;
        EXPECT_EQ(fs::exists(d / "out.sfx"), c.status != 3) << c.what;
        if (c.status == 1) EXPECT_EQ(sfx::LoadArchive(o.output).archive.members.size(), 1u) << c.what;
        if (std::string(c.what) == "one name from two trees") {
            std::set<std::string> names;
            for (const auto& m : sfx::LoadArchive(o.output).archive.members) names.insert(m.longName);
            EXPECT_EQ(names, (std::set<std::string>{"a/x.txt", "b/x.txt"}));
        }
    }
}

// A file and a folder that cannot be read, as a user other than root (who
// reads everything): run as nobody where the test runs as root.
TEST(CreateTree, AnUnreadableInputIsLeftOutAndSaid) {
    ScratchDir d;
    std::string as;
    if (geteuid() == 0) {
        if (RunCommand("setpriv --version").status != 0) GTEST_SKIP() << "root, and no setpriv to be another user";
        as = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
        chmod(d.path().c_str(), 0777);
    }
    WriteFile(d / "t/a.txt", "a");
    WriteFile(d / "t/secret.txt", "s");
    WriteFile(d / "t/closed/inside.txt", "i");
    chmod((d / "t").c_str(), 0777);
    chmod((d / "t/secret.txt").c_str(), 0);
    chmod((d / "t/closed").c_str(), 0);
    const auto r = RunCommand(as + Quote(std::string(SFX_BINARY_DIR) + "/sfxtool") + " create -q -r --stub none " +
                              Quote(d / "out.sfx") + " " + Quote(d / "t"));
    chmod((d / "t/closed").c_str(), 0755);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("sfxtool: " + (d / "t/secret.txt") + ": cannot be read (Permission denied)"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("t/closed: cannot read the folder (Permission denied)"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("filesystem error"), std::string::npos) << r.output;
    if (r.status == 1) EXPECT_EQ(sfx::LoadArchive(d / "out.sfx").archive.members.size(), 1u);
}

// SOURCE_DATE_EPOCH: no stored time later than it, in the header's DOS
// date and in the record; earlier ones as they are.
TEST(CreateTree, TimesAreClampedToTheSourceDateEpoch) {
    ScratchDir d;
    WriteFile(d / "t/new.txt", "n");
    WriteFile(d / "t/old.txt", "o");
    const time_t limit = LocalTime(2020, 1, 2, 3, 4, 6);
    SetMtime(d / "t/new.txt", limit + 86400 * 400);
    SetMtime(d / "t/old.txt", limit - 86400);
    const auto run = RunCommand("SOURCE_DATE_EPOCH=" + std::to_string(limit) + " " +
                                Quote(std::string(SFX_BINARY_DIR) + "/sfxtool") + " create -q -r --stub none " +
                                Quote(d / "out.sfx") + " " + Quote(d / "t"));
    ASSERT_EQ(run.status, 0) << run.output;
    const auto a = sfx::LoadArchive(d / "out.sfx").archive;
    ASSERT_EQ(a.members.size(), 2u);
    for (const auto& m : a.members) {
        const time_t want = m.longName == "new.txt" ? limit : limit - 86400;
        EXPECT_EQ(sfx::ExtensionSeconds(*m.extension), want) << m.longName;
        EXPECT_EQ(m.header.fileDate, sfx::PackDosDate(2020, 1, m.longName == "new.txt" ? 2 : 1)) << m.longName;
        EXPECT_EQ(m.header.fileTime, sfx::PackDosTime(3, 4, 6)) << m.longName;
    }
    const auto bad = RunCommand("SOURCE_DATE_EPOCH=soon " + Quote(std::string(SFX_BINARY_DIR) + "/sfxtool") +
                                " create -q --stub none " + Quote(d / "bad.sfx") + " " + Quote(d / "t/old.txt"));
    EXPECT_EQ(bad.status, 2) << bad.output;
}

// -L stores what links point at, folders and all; by default they are links.
TEST(CreateTree, FollowLinksStoresWhatTheyPointAt) {
    ScratchDir d;
    WriteFile(d / "real/data/x.txt", "x");
    fs::create_directories(d / "t");
    fs::create_directory_symlink(d / "real/data", d / "t/data");
    fs::create_symlink(d / "real/data/x.txt", d / "t/x");
    for (bool follow : {false, true}) {
        sfx::CreateOptions o;
        o.output = d / (follow ? "followed.sfx" : "links.sfx");
        o.inputs = {d / "t"};
        o.recurse = true;
        o.quiet = true;
        o.followLinks = follow;
        ASSERT_EQ(Create(o).status, 0);
        const auto a = sfx::LoadArchive(o.output).archive;
        std::set<std::string> names;
        for (const auto& m : a.members) names.insert(m.longName);
        for (const auto& e : a.entries) names.insert(e.name + (e.record.kind == EntrySymlink ? " -> " + e.target : "/"));
        const std::set<std::string> want =
            follow ? std::set<std::string>{"data/x.txt", "x", "data/"}
                   : std::set<std::string>{"data -> " + (d / "real/data"), "x -> " + (d / "real/data/x.txt")};
        EXPECT_EQ(names, want);
    }
}

// The windowed stubs' title and default folder travel in the archive
// record, which the reader gives back as written; what a stub would refuse
// is refused before anything is written.
TEST_F(CreateTest, TitleAndDefaultDirGoInTheArchiveRecord) {
    sfx::CreateOptions o;
    o.output = d / "out.sfx";
    o.inputs = {d / "src/readme.txt"};
    o.quiet = true;
    o.comment = "Read me";
    o.title = "Sample \xC3\x9C" "bersicht";
    o.defaultDir = "%ProgramFiles%\\Sample App";
    ASSERT_EQ(Create(o).status, 0);
    const std::string file = ReadFile(d / "out.sfx");
    const std::vector<uint8_t> bytes(file.begin(), file.end());
    const auto a = sfx::ReadArchive(bytes, sfx::FindArchiveStart(bytes));
    ASSERT_TRUE(a.archiveRecord.has_value());
    EXPECT_FALSE(a.archiveRecordDamaged);
    EXPECT_EQ(a.archiveRecord->title, o.title);
    EXPECT_EQ(a.archiveRecord->destination, o.defaultDir);
    EXPECT_EQ(a.comments, std::vector<std::string>{"Read me"});
    // list names both.
    std::ostringstream listed, listErr;
    EXPECT_EQ(sfx::RunList({.archive = d / "out.sfx"}, listed, listErr), 0) << listErr.str();
    EXPECT_NE(listed.str().find("\nTitle: Sample \xC3\x9C" "bersicht\nDefault folder: %ProgramFiles%\\Sample App\n"),
              std::string::npos)
        << listed.str();

    // Neither given: no archive record at all.
    o.title.reset();
    o.defaultDir.reset();
    fs::remove(d / "out.sfx");
    ASSERT_EQ(Create(o).status, 0);
    const std::string plain = ReadFile(d / "out.sfx");
    const std::vector<uint8_t> plainBytes(plain.begin(), plain.end());
    EXPECT_FALSE(sfx::ReadArchive(plainBytes, sfx::FindArchiveStart(plainBytes)).archiveRecord.has_value());

    const struct {
        const char* name;
        std::optional<std::string> title, defaultDir;
        bool dosOnly;
        const char* says;
    } refused[] = {
        {"an empty title", std::string(), std::nullopt, false, "--title: empty"},
        {"a NUL in the folder", std::nullopt, std::string("C:\\A\0B", 6), false, "--default-dir holds a NUL"},
        {"a title over 4095 bytes", std::string(4096, 't'), std::nullopt, false, "--title: longer than 4095 bytes"},
        {"with --dos-only", std::string("T"), std::nullopt, true, "--dos-only leaves out"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        sfx::CreateOptions bad = o;
        bad.output = d / "bad.sfx";
        bad.title = r.title;
        bad.defaultDir = r.defaultDir;
        bad.dosOnly = r.dosOnly;
        const Outcome out = Create(bad);
        EXPECT_NE(out.status, 0);
        EXPECT_NE(out.err.find(r.says), std::string::npos) << out.err;
        EXPECT_FALSE(fs::exists(d / "bad.sfx"));
    }
}

}  // namespace
