// The extension records through the shipped Linux stub, as a process: long
// names with and without /P, modes under a umask, exact times outside the
// DOS range, files joined from parts, the whole-file CRC-32, every way a
// chain of parts can go wrong, damaged and foreign records, and hostile
// names as an attacker would write them. Nothing outside the destination
// may change, and no set-ID bit may appear.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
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
#include "format/archive_record.h"
#include "format/extension_record.h"
#include "archive/sfx_reader.h"
#include "archive/sfx_writer.h"
#include "tests/support/outside_sandbox.h"
#include "tests/support/process_run.h"

namespace {

namespace fs = std::filesystem;
using sfx::Bytes;

// Builds archives whose members carry extension records, runs them through the stub in a sandbox
// folder, and compares console text, exit status and resulting files exactly. Small helpers turn
// data into members and records; Build joins these to the stub in file order, and the fixture runs
// the result through a shell with chosen words, keys and umask. Record writes well-formed records
// through the real builder, while Field and Raw assemble bytes by hand for the malformed ones. The
// cases go from restored names, modes and times through joined parts to records and names that
// must be passed over or refused.
const std::string Stub = std::string(SFX_BINARY_DIR) + "/sfxstub";

Bytes Read(const fs::path& p) { return sfxtest::ReadFileBytes(p); }
void Write(const fs::path& p, const Bytes& b) { sfxtest::WriteFileBytes(p, b); }
Bytes Text(const std::string& s) { return sfxtest::TextBytes(s); }

Bytes Pattern(size_t size, uint32_t seed) { return sfxtest::PatternBytes(size, seed); }

// Crc16Update takes a 16-bit length, so longer data goes through in pieces of 32768 with the CRC
// carried along. 120000 bytes take four calls, the last one for 21696; no data gives 0.
uint16_t Crc16(const uint8_t* data, size_t size) {
    uint16_t crc = 0;
    for (size_t i = 0; i < size; i += 0x8000)
        crc = Crc16Update(crc, static_cast<uint16_t>(std::min<size_t>(0x8000, size - i)), data + i);
    return crc;
}

uint32_t Crc32(const Bytes& b) { return static_cast<uint32_t>(crc32(0, b.data(), static_cast<uInt>(b.size()))); }

// The data is stored unpacked, so both sizes are the same and the CRC covers exactly the bytes in
// the archive.
sfx::MemberPlan Stored(const std::string& name, const uint8_t* data, size_t size) {
    sfx::MemberPlan m;
    m.name = name;
    m.data.assign(data, data + size);
    m.expandedSize = static_cast<uint32_t>(size);
    m.crc = Crc16(data, size);
    m.fileDate = sfx::PackDosDate(2001, 2, 3);
    m.fileTime = sfx::PackDosTime(4, 5, 6);
    return m;
}
sfx::MemberPlan Stored(const std::string& name, const Bytes& data) { return Stored(name, data.data(), data.size()); }

// ---- the records ---------------------------------------------------------

struct Ext {
    std::optional<std::string> name;
    std::optional<uint16_t> mode;
    std::optional<std::pair<int64_t, uint32_t>> time;
    std::optional<std::pair<uint32_t, uint32_t>> whole;  // size, CRC-32
    uint16_t part = 0;
    std::optional<uint32_t> fileCrc;  // the CRC-32 alone, of a file in one member
};

// The record's data as the builder writes it.
std::string Record(const Ext& x) {
    MemberExtension e{};
    if (x.name) {
        e.has |= HasName;
        e.name = reinterpret_cast<const uint8_t*>(x.name->data());
        e.nameLength = static_cast<uint16_t>(x.name->size());
    }
    if (x.mode) {
        e.has |= HasMode;
        e.mode = *x.mode;
    }
    if (x.time) {
        e.has |= HasTime;
        e.secondsLow = static_cast<uint32_t>(static_cast<uint64_t>(x.time->first));
        e.secondsHigh = static_cast<int32_t>(x.time->first >> 32);
        e.nanoseconds = x.time->second;
    }
    if (x.whole) {
        e.has |= HasWhole;
        e.wholeSize = x.whole->first;
        e.wholeCrc32 = x.whole->second;
    }
    if (x.part) {
        e.has |= HasPart;
        e.part = x.part;
    }
    if (x.fileCrc) {
        e.has |= HasFileCrc;
        e.wholeCrc32 = *x.fileCrc;
    }
    uint8_t out[ExtensionRecordMax];
    const uint32_t n = BuildExtension(e, out, sizeof out);
    EXPECT_NE(n, 0u) << "the builder refused the record";
    return std::string(reinterpret_cast<const char*>(out), n);
}

// Record data byte by byte, for what no builder writes.
std::string Field(uint8_t tag, const std::string& data) {
    // A field is its tag, a 16-bit length with the low byte first, and the data. A name of 4096
    // bytes therefore gets the length bytes 00 10.
    std::string f(1, static_cast<char>(tag));
    f += static_cast<char>(data.size() & 0xFF);
    f += static_cast<char>(data.size() >> 8);
    return f + data;
}
// Puts the five-byte head in front of the fields. The last byte of the head counts: the same
// letters followed by 9 are treated as a foreign record further down.
std::string Raw(const std::string& fields) { return std::string("HOST\x01", 5) + fields; }
// Low byte first, so 07777 becomes FF 0F.
std::string Le16(uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

struct Entry {
    sfx::MemberPlan member;
    // More than one is possible, so that a test can give a member a second record.
    std::vector<std::string> extensions;  // type 3 data, in order
};

// The record holds the long name, the mode if given, and the size and CRC-32 of the complete data,
// so the whole-file check applies to single members too.
Entry Named(const std::string& shortName, const std::string& longName, const Bytes& data,
            std::optional<uint16_t> mode = std::nullopt) {
    return {Stored(shortName, data), {Record({longName, mode, {}, std::pair{static_cast<uint32_t>(data.size()), Crc32(data)}})}};
}

// A file cut into parts of at most partSize bytes: NAME.001, NAME.002 ...
std::vector<Entry> Parts(const std::string& stem, const std::string& longName, const Bytes& data, size_t partSize) {
    std::vector<Entry> out;
    // 300000 bytes cut at 120000 give parts of 120000, 120000 and 60000. Empty data gives no parts
    // at all.
    for (size_t at = 0, k = 1; at < data.size(); at += partSize, ++k) {
        char name[13];
        // An 8.3 name and its closing zero fill the 13 bytes, so the stem may have at most 8
        // characters.
        std::snprintf(name, sizeof name, "%s.%03zu", stem.c_str(), k);
        Entry e{Stored(name, data.data() + at, std::min(partSize, data.size() - at)), {}};
        // The first part speaks for the whole file: its name, mode, total size and CRC-32. The
        // later ones carry nothing but their number, so they make sense only behind it.
        if (k == 1)
            e.extensions.push_back(Record({longName, 0644, {}, std::pair{static_cast<uint32_t>(data.size()), Crc32(data)}}));
        else
            e.extensions.push_back(Record({{}, {}, {}, {}, static_cast<uint16_t>(k)}));
        out.push_back(std::move(e));
    }
    return out;
}

// archive: type 3 records of file number 0, written before the members'.
Bytes Build(const std::vector<Entry>& entries, const std::vector<std::string>& archive = {}) {
    Bytes out = Read(Stub);
    const auto tag = sfx::FindStubFields(out);
    EXPECT_TRUE(tag.has_value());
    const auto start = static_cast<uint32_t>(out.size());
    for (const Entry& e : entries) {
        sfx::AppendMemberHeader(out, sfx::MakeMemberHeader(e.member));
        out.insert(out.end(), e.member.data.begin(), e.member.data.end());
    }
    sfx::AppendEndMarker(out);
    for (const std::string& x : archive) sfx::AppendRecord(out, RecordExtension, 0, x);
    for (size_t k = 0; k < entries.size(); ++k) {
        const auto number = static_cast<uint16_t>(k + 1);
        if (!entries[k].member.storedPath.empty()) sfx::AppendRecord(out, RecordPath, number, entries[k].member.storedPath);
        for (const std::string& x : entries[k].extensions) sfx::AppendRecord(out, RecordExtension, number, x);
    }
    sfx::AppendEndOfList(out);
    sfx::PatchStubFields(out, *tag, start, "SETUP.EXE");
    return out;
}

// The console with the bar taken out: "Expanding NAME Finished. \r\n".
std::string Plain(const std::string& console) {
    std::string out;
    for (size_t i = 0; i < console.size(); ++i) {
        if (console[i] == '\b') continue;
        // The two bar characters, a light shade and a full block, are three bytes each in UTF-8.
        // Skipping 2 here and 1 in the loop header removes the complete character and leaves other
        // UTF-8 text intact.
        if (console.compare(i, 3, "\xE2\x96\x91") == 0 || console.compare(i, 3, "\xE2\x96\x88") == 0) {
            i += 2;
            continue;
        }
        out += console[i];
    }
    return out;
}

using sfxtest::Outcome;

class HostRecords : public sfxtest::OutsideSandbox {
protected:
    // Runs the file in dest with the words and keys, under the umask.
    Outcome Run(const std::vector<Entry>& entries, const std::string& words, const std::string& keys = "",
                mode_t mask = 022) {
        return RunFile(Build(entries), words, keys, mask);
    }
    Outcome RunFile(const Bytes& bytes, const std::string& words, const std::string& keys = "", mode_t mask = 022) {
        const fs::path file = Place(bytes);
        sfxtest::RunOptions o = InDest();
        o.input = keys;
        o.umask = static_cast<int>(mask);
        Outcome r = sfxtest::RunProgram(file, sfxtest::Words(words), o);
        r.out = Plain(r.out);  // what it said, the bar taken out
        return r;
    }
    static std::map<std::string, Bytes> Tree(const fs::path& dir) { return sfxtest::FilesBelow(dir); }
    void ExpectOutsideUntouched() { OutsideSandbox::ExpectOutsideUntouched({"SETUP.EXE"}); }
};

// With an empty verdict the line is the name, a blank and the line end, which is how a part is
// shown when more parts of its file follow.
std::string Expanded(const std::string& name, const std::string& verdict = "Finished. ") {
    return "Expanding " + name + " " + verdict + "\r\n";
}

const std::string Damaged = "CRC mismatch, file damaged.";

// ---- long names ------------------------------------------------------------

// A tree whose names the 8.3 form loses: deep paths, mixed case, blanks,
// UTF-8, two names that collide in 8.3.
std::vector<Entry> LossyTree() {
    std::vector<Entry> t;
    t.push_back(Named("ATOMIC_L.H", "12/bits/atomic_lockfree_defines.h", Text("#define X 1\n")));
    // The only member here that also has a DOS path. The expected tree has "bits" in small
    // letters, so with /P the long name's folders are used and not this path.
    t.back().member.storedPath = "12\\BITS\\";
    t.push_back(Named("READ_ME.TXT", "Docs/Read Me First.txt", Text("read me")));
    // The literal is split before the "e" because a hex escape takes in all hex digits that follow
    // it.
    t.push_back(Named("GRE.TXT", "gr\xC3\xBC\xC3\x9F" "e/\xC3\x96lfa\xC3\x9F.txt", Text("umlauts")));
    t.push_back(Named("COPYRIGH", "a/copyright", Text("first")));
    t.push_back(Named("COPYRI~1", "b/copyright", Text("second")));
    return t;
}

TEST_F(HostRecords, LongNamesWithPathsRestoreTheTreeAsStored) {
    const Outcome o = Run(LossyTree(), "/P");
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_EQ(o.out, Expanded("12/bits/atomic_lockfree_defines.h") + Expanded("Docs/Read Me First.txt") +
                             Expanded("gr\xC3\xBC\xC3\x9F" "e/\xC3\x96lfa\xC3\x9F.txt") + Expanded("a/copyright") +
                             Expanded("b/copyright"));
    EXPECT_EQ(Tree(dest), (std::map<std::string, Bytes>{
                              {"12/bits/atomic_lockfree_defines.h", Text("#define X 1\n")},
                              {"Docs/Read Me First.txt", Text("read me")},
                              {"gr\xC3\xBC\xC3\x9F" "e/\xC3\x96lfa\xC3\x9F.txt", Text("umlauts")},
                              {"a/copyright", Text("first")},
                              {"b/copyright", Text("second")}}));
}

TEST_F(HostRecords, LongNamesWithoutPathsTakeTheLastComponentAndAskOnACollision) {
    const Outcome o = Run(LossyTree(), "", "n");
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_EQ(o.out, Expanded("atomic_lockfree_defines.h") + Expanded("Read Me First.txt") +
                             Expanded("\xC3\x96lfa\xC3\x9F.txt") + Expanded("copyright") +
                             "copyright exists.  Overwrite it? [Y/N, A yes to all, S no to all]:n\r\n");
    EXPECT_EQ(Tree(dest), (std::map<std::string, Bytes>{{"atomic_lockfree_defines.h", Text("#define X 1\n")},
                                                        {"Read Me First.txt", Text("read me")},
                                                        {"\xC3\x96lfa\xC3\x9F.txt", Text("umlauts")},
                                                        {"copyright", Text("first")}}));
}

TEST_F(HostRecords, AnExistingLongNameIsReplacedByAVerifiedCopy) {
    fs::create_directories(dest / "Docs");
    Write(dest / "Docs/Read Me First.txt", Text("old"));
    const Outcome o = Run({Named("READ_ME.TXT", "Docs/Read Me First.txt", Text("new"), 0600)}, "/P", "y");
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_EQ(o.out, "Docs/Read Me First.txt exists.  Overwrite it? [Y/N, A yes to all, S no to all]:y\r\n" + Expanded("Docs/Read Me First.txt"));
    EXPECT_EQ(Tree(dest), (std::map<std::string, Bytes>{{"Docs/Read Me First.txt", Text("new")}}));
    EXPECT_EQ(fs::status(dest / "Docs/Read Me First.txt").permissions(), fs::perms(0600));
}

// ---- modes and times -------------------------------------------------------

struct ModeCase {
    const char* name;
    uint16_t recorded;
    mode_t umask;
    // The recorded bits without those in the umask: 0666 under 027 leaves 0640.
    unsigned expected;
};

TEST_F(HostRecords, ModesAreAppliedUnderTheUmask) {
    const ModeCase cases[] = {
        {"install.sh", 0755, 022, 0755},  // the executable keeps its x bits
        {"private.key", 0600, 022, 0600},
        {"shared.txt", 0666, 027, 0640},  // the umask takes what it takes
        {"read-only.txt", 0444, 022, 0444},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        fs::remove_all(dest, ec);
        fs::create_directories(dest);
        const Outcome o = Run({Named("FILE.TXT", c.name, Text("x"), c.recorded)}, "", "", c.umask);
        EXPECT_EQ(o.status, 0) << o.out;
        struct stat st {};
        ASSERT_EQ(lstat((dest / c.name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.expected);
    }
}

TEST_F(HostRecords, ExactTimesBeyondTheDosRangeToTheNanosecond) {
    const struct {
        const char* name;
        int64_t seconds;
        uint32_t nanoseconds;
    } cases[] = {
        {"1950.txt", -631152000 + 12345, 123456789},  // 1950, before the DOS epoch
        {"2200.txt", 7258118400 + 6789, 987654321},   // 2200, past 2107
        {"1970.txt", 0, 1},
        // Whole seconds, in their short field: 2200 needs five bytes.
        {"2200s.txt", 7258118400, 0},
        {"1950s.txt", -631152000, 0},
        {"epoch.txt", 0, 0},
    };
    std::vector<Entry> entries;
    for (const auto& c : cases)
        entries.push_back({Stored("T.TXT", Text(c.name)), {Record({c.name, 0644, std::pair{c.seconds, c.nanoseconds}, {}})}});
    const Outcome o = Run(entries, "");
    EXPECT_EQ(o.status, 0) << o.out;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        struct stat st {};
        ASSERT_EQ(stat((dest / c.name).c_str(), &st), 0);
        EXPECT_EQ(static_cast<int64_t>(st.st_mtim.tv_sec), c.seconds);
        EXPECT_EQ(static_cast<uint32_t>(st.st_mtim.tv_nsec), c.nanoseconds);
    }
}

// ---- parts and the whole-file check ----------------------------------------

TEST_F(HostRecords, ThreePartsAreJoinedIntoOneFileWithOneQuestion) {
    const Bytes data = Pattern(300000, 1);
    Write(dest / "big.bin", Text("old"));
    const Outcome o = Run(Parts("BIG", "big.bin", data, 120000), "", "y");
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_EQ(o.out, "big.bin exists.  Overwrite it? [Y/N, A yes to all, S no to all]:y\r\n" + Expanded("big.bin", "") +
                             Expanded("big.bin", "") + Expanded("big.bin"));
    EXPECT_EQ(Tree(dest), (std::map<std::string, Bytes>{{"big.bin", data}}));
}

TEST_F(HostRecords, ASeventyMegabyteFileInThreeParts) {
    const Bytes data = Pattern(70u << 20, 2);
    const Outcome o = Run(Parts("BIG", "big.iso", data, 30081023), "");
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_EQ(o.out, Expanded("big.iso", "") + Expanded("big.iso", "") + Expanded("big.iso"));
    EXPECT_EQ(Read(dest / "big.iso"), data);
}

TEST_F(HostRecords, AWholeCrcMismatchKeepsNothingThoughEveryPartsCrc16IsGood) {
    const Bytes data = Pattern(50000, 3);
    std::vector<Entry> joined = Parts("BIG", "big.bin", data, 20000);
    joined[0].extensions[0] = Record({"big.bin", 0644, {}, std::pair{static_cast<uint32_t>(data.size()), Crc32(data) ^ 1}});
    Entry single = Named("ONE.TXT", "one.txt", Text("one"));
    single.extensions[0] = Record({"one.txt", {}, {}, std::pair{3u, Crc32(Text("one")) + 1}});
    joined.push_back(single);
    const Outcome o = Run(joined, "");
    EXPECT_EQ(o.status, 1) << o.out;
    EXPECT_EQ(o.out, Expanded("big.bin", "") + Expanded("big.bin", "") + Expanded("big.bin", Damaged) +
                             Expanded("one.txt", Damaged));
    EXPECT_TRUE(Tree(dest).empty());
}

// A file in one member whose record carries its CRC-32 alone: checked over
// the file as written, as the whole-file field is.
TEST_F(HostRecords, AFileCrcAloneIsCheckedOverTheFileAsWritten) {
    const Bytes one = Pattern(70000, 5), two = Text("two");
    const Outcome o = Run({{Stored("ONE.BIN", one), {Record({"one.bin", {}, {}, {}, 0, Crc32(one)})}},
                           {Stored("TWO.TXT", two), {Record({"two.txt", {}, {}, {}, 0, Crc32(two) ^ 1})}}},
                          "");
    EXPECT_EQ(o.status, 1) << o.out;
    EXPECT_EQ(o.out, Expanded("one.bin") + Expanded("two.txt", Damaged));
    EXPECT_EQ(Tree(dest), (std::map<std::string, Bytes>{{"one.bin", one}}));
}

// Beyond the 65,534th member the records are far records, and the CRC-32
// alone stands in them as in a near member's: the reader and the stub
// check both alike.
TEST_F(HostRecords, AFarMembersFileCrcIsCheckedAsANearOnesIs) {
    constexpr size_t count = 65536;
    const Bytes data = Text("x");
    sfx::ArchivePlan plan;
    plan.stub = Read(Stub);
    plan.ownFileName = "SETUP.EXE";
    plan.members.reserve(count);
    for (size_t n = 1; n <= count; ++n) {
        sfx::MemberPlan m = Stored("N" + std::to_string(n), data);
        const bool wrong = n == 3 || n == 65535;
        const std::string r = Record({"n" + std::to_string(n), {}, {}, {}, 0, Crc32(data) ^ (wrong ? 1u : 0u)});
        m.extension = Bytes(r.begin(), r.end());
        plan.members.push_back(std::move(m));
    }
    const Bytes file = sfx::BuildSelfExtractor(plan);
    const auto a = sfx::ReadArchive(file, sfx::FindArchiveStart(file));
    ASSERT_EQ(a.members.size(), count);
    for (size_t k : {size_t{2}, size_t{65534}}) {
        SCOPED_TRACE(k + 1);
        ASSERT_TRUE(a.members[k].extension);
        EXPECT_EQ(a.members[k].extension->has & (HasWhole | HasFileCrc), uint32_t{HasWhole});
        EXPECT_EQ(a.members[k].extension->wholeSize, 1u);
        EXPECT_EQ(a.members[k].extension->wholeCrc32, Crc32(data) ^ 1u);
    }
    const Outcome o = RunFile(file, "/W");
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.out.find(Expanded("n3", Damaged)), std::string::npos);
    EXPECT_NE(o.out.find(Expanded("n65535", Damaged)), std::string::npos);
    for (const char* gone : {"n3", "n65535"}) EXPECT_FALSE(fs::exists(dest / gone)) << gone;
    for (const char* kept : {"n1", "n65534", "n65536"}) EXPECT_EQ(Read(dest / kept), data) << kept;
}

// Each way a chain of parts goes wrong, end to end.
struct ChainCase {
    const char* name;
    // Receives the 30000 bytes and returns the members to pack, usually three parts of 10000 with
    // one thing changed.
    std::function<std::vector<Entry>(const Bytes&)> entries;
    std::string console;
    // The complete contents of the destination afterwards, so a partial file left behind fails the
    // case.
    std::map<std::string, Bytes> files;
};

TEST_F(HostRecords, ChainsThatGoWrong) {
    const Bytes data = Pattern(30000, 4);
    const Bytes tail(data.begin() + 20000, data.end());
    const Bytes other = Text("other");
    const ChainCase cases[] = {
        {"APartWithNothingBeforeIsAFileOfItsOwnUnderIts83Name",
         [&](const Bytes& d) {
             auto p = Parts("BIG", "big.bin", d, 10000);
             return std::vector<Entry>{p[2]};
         },
         Expanded("BIG.003"),
         {{"BIG.003", tail}}},
        {"APartLargerThanWhatTheFileLacksRemovesItAndDropsTheRest",
         [&](const Bytes& d) {
             auto p = Parts("BIG", "big.bin", d, 10000);
             p[1] = {Stored("BIG.002", Pattern(25000, 5)), {Record({{}, {}, {}, {}, 2})}};
             p.push_back(Named("OTHER.TXT", "other.txt", other));
             return p;
         },
         Expanded("big.bin", "") + Damaged + "\r\n" + Expanded("other.txt"),
         {{"other.txt", other}}},
        {"APartOutOfOrderRemovesTheFileAndDropsTheRest",
         [&](const Bytes& d) {
             auto p = Parts("BIG", "big.bin", d, 10000);
             std::swap(p[1], p[2]);
             return p;
         },
         Expanded("big.bin", "") + Damaged + "\r\n",
         {}},
        {"AnotherFileBeforeTheLastPartRemovesTheOpenOne",
         [&](const Bytes& d) {
             auto p = Parts("BIG", "big.bin", d, 10000);
             p.insert(p.begin() + 2, Named("OTHER.TXT", "other.txt", other));
             return p;
         },
         // The last part then has no file before it.
         Expanded("big.bin", "") + Expanded("big.bin", "") + Damaged + "\r\n" + Expanded("other.txt") +
             Expanded("BIG.003"),
         {{"other.txt", other}, {"BIG.003", tail}}},
        {"TheWalkEndingEarlyRemovesTheFile",
         [&](const Bytes& d) {
             auto p = Parts("BIG", "big.bin", d, 10000);
             p.pop_back();
             return p;
         },
         Expanded("big.bin", "") + Expanded("big.bin", "") + Damaged + "\r\n",
         {}},
        {"AWholeSizeBelowTheMembersOwnIsAFileOfItsOwn",
         [&](const Bytes& d) {
             return std::vector<Entry>{
                 {Stored("BIG.BIN", d), {Record({"big.bin", {}, {}, std::pair{100u, Crc32(d)}})}}};
         },
         Expanded("BIG.BIN"),
         {{"BIG.BIN", data}}},
    };
    for (const ChainCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        fs::remove_all(dest, ec);
        fs::create_directories(dest);
        const Outcome o = Run(c.entries(data), "");
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.out, c.console);
        EXPECT_EQ(Tree(dest), c.files);
    }
}

// ---- records passed over -----------------------------------------------------

TEST_F(HostRecords, DamagedRecordsFallBackToThe83NameWithStatusOne) {
    const Bytes data = Text("data");
    const std::string good = Record({"long name.txt", {}, {}, {}});
    const struct {
        const char* name;
        std::vector<std::string> records;
    } cases[] = {
        {"a field cut short", {Raw(Field(FieldName, "long name.txt")).substr(0, 12)}},
        {"a mode of the wrong size", {Raw(Field(FieldName, "x") + Field(FieldMode, "\x01"))}},
        {"a name given twice", {Raw(Field(FieldName, "x") + Field(FieldName, "y"))}},
        {"an empty name", {Raw(Field(FieldName, ""))}},
        {"a name over 4095 bytes", {Raw(Field(FieldName, std::string(4096, 'a')))}},
        {"a part number below 2", {Raw(Field(FieldPart, Le16(1)))}},
        {"a second record", {good, good}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        fs::remove_all(dest, ec);
        fs::create_directories(dest);
        const Outcome o = Run({{Stored("SHORT.TXT", data), c.records}}, "");
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.out, Expanded("SHORT.TXT"));
        EXPECT_EQ(Tree(dest), (std::map<std::string, Bytes>{{"SHORT.TXT", data}}));
    }
}

TEST_F(HostRecords, ARecordForAMemberThatIsNotThereRaisesTheStatus) {
    const Bytes data = Text("data");
    for (const bool ours : {true, false}) {
        SCOPED_TRACE(ours ? "ours" : "another builder's");
        std::error_code ec;
        fs::remove_all(dest, ec);
        fs::create_directories(dest);
        Bytes file = Build({Named("SHORT.TXT", "short.txt", data)});
        file.resize(file.size() - 2);  // the end of the list, written again below
        sfx::AppendRecord(file, RecordComment, 2, "a comment no member shows");
        sfx::AppendRecord(file, RecordExtension, 2, ours ? Record({"ghost.txt", {}, {}, {}}) : "OTHR\x01");
        sfx::AppendEndOfList(file);
        const Outcome o = RunFile(file, "");
        EXPECT_EQ(o.status, ours ? 1 : 0);
        EXPECT_EQ(o.out, Expanded("short.txt"));
        EXPECT_EQ(Tree(dest), (std::map<std::string, Bytes>{{"short.txt", data}}));
    }
}

TEST_F(HostRecords, AForeignTypeThreeRecordIsPassedOverSilently) {
    const Bytes data = Text("data");
    const Outcome o = Run({{Stored("SHORT.TXT", data), {"OTHR\x01 another builder's record", std::string("HOST\x09", 5)}}}, "");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, Expanded("SHORT.TXT"));
    EXPECT_EQ(Tree(dest), (std::map<std::string, Bytes>{{"SHORT.TXT", data}}));
}

// ---- the archive record ------------------------------------------------------

std::string ArchiveRecord(uint16_t flags, const std::string& run) {
    ArchiveExtension a{};
    a.has = HasArchiveFlags | (run.empty() ? 0u : HasArchiveRun);
    a.flags = flags;
    a.run = reinterpret_cast<const uint8_t*>(run.data());
    a.runLength = static_cast<uint16_t>(run.size());
    uint8_t out[ExtensionRecordMax];
    const uint32_t n = BuildArchiveRecord(a, out, sizeof out);
    EXPECT_NE(n, 0u);
    return std::string(reinterpret_cast<const char*>(out), n);
}

struct ArchiveRecordCase {
    const char* what;
    std::vector<std::string> archive;        // records of file number 0
    std::vector<std::string> memberRecords;  // behind the member's own
    int status;
    bool taken;  // the tool's reader takes the archive record
};

// The stub and the tool's reader judge the archive record alike: taken for
// file number 0 once, passed over when it is another version, and damage
// (status 1) when it is cut, doubled or stands for a member; the member is
// extracted under its long name whatever stands behind its own record.
TEST_F(HostRecords, TheArchiveRecordIsTakenOnceForTheArchiveAlone) {
    const std::string good = ArchiveRecord(ArchiveFlagTree, std::string("setup.sh\0--quiet\0\0", 18));
    const std::string cut = std::string("HARC\x01", 5) + Field(ArchiveFieldRun, "setup.sh");
    const ArchiveRecordCase cases[] = {
        // Taken: it names a program that no member is, which never runs.
        {"taken", {good}, {}, 1, true},
        {"a later version", {std::string("HARC\x02", 5) + Field(ArchiveFieldFlags, Le16(1))}, {}, 0, false},
        {"run words not closed", {cut}, {}, 1, false},
        {"a field cut short", {good.substr(0, good.size() - 1)}, {}, 1, false},
        {"two of them", {good, good}, {}, 1, false},
        {"one for a member", {}, {good}, 1, false},
        {"another builder's behind the member's own", {}, {"OTHR\x01 a record as long as a name"}, 0, false},
    };
    const Bytes data = Text("data");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        fs::remove_all(dest, ec);
        fs::create_directories(dest);
        Entry e = Named("SHORT.TXT", "short.txt", data);
        for (const auto& x : c.memberRecords) e.extensions.push_back(x);
        const Bytes file = Build({e}, c.archive);
        const Outcome o = RunFile(file, "");
        EXPECT_EQ(o.status, c.status);
        EXPECT_EQ(o.out, Expanded("short.txt") +
                                 (c.taken ? "Not running setup.sh: it is not a file of this archive\r\n" : ""));
        EXPECT_EQ(Tree(dest), (std::map<std::string, Bytes>{{"short.txt", data}}));

        const sfx::Archive a = sfx::ReadArchive(file, sfx::FindArchiveStart(file));
        EXPECT_EQ(a.archiveRecord.has_value(), c.taken);
        EXPECT_EQ(a.archiveRecordDamaged, c.status == 1 && !c.taken);
        if (c.taken) {
            EXPECT_EQ(a.archiveRecord->flags, ArchiveFlagTree);
            EXPECT_EQ(a.archiveRecord->run, (std::vector<std::string>{"setup.sh", "--quiet", ""}));
        }
    }
}

// ---- hostile names -----------------------------------------------------------

TEST_F(HostRecords, HostileLongNamesAreRefusedAndNothingOutsideChanges) {
    const struct {
        const char* name;
        std::string longName;
        std::string shown;
    } cases[] = {
        {"climbs out", "../outside/KEEP.TXT", "../outside/KEEP.TXT"},
        {"climbs out later", "a/../../outside/x", "a/../../outside/x"},
        {"absolute", std::string("/") + "tmp/sfx-hostile-absolute", "/tmp/sfx-hostile-absolute"},
        {"NUL inside", std::string("ok\0/../x", 8), "ok^@/../x"},
        {"escape sequence", "\x1B[2Jx", "^[[2Jx"},
        {"overlong UTF-8 slash", "a\xC0\xAF..\xC0\xAFx", "a\\xC0\\xAF..\\xC0\\xAFx"},
        {"backslash", "..\\outside\\x", "..\\outside\\x"},
        {"empty component", "a//b", "a//b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = Run({Named("X.TXT", c.longName, Text("evil"), 0755)}, "/P /W");
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.out, "Unsafe path refused: " + c.shown + "\r\n");
        EXPECT_TRUE(Tree(dest).empty());
        ExpectOutsideUntouched();
    }
    EXPECT_FALSE(fs::exists("/tmp/sfx-hostile-absolute"));
}

// Linux holds a colon in a name: "c:" is a folder below the destination,
// never a drive that would make the rest a path of the user's own.
TEST_F(HostRecords, ALongNameThatLooksLikeADriveStaysBelowTheDestination) {
    const std::string target = (root / "drive-escape").string();
    const Outcome o = Run({Named("X.TXT", "c:" + target, Text("inside"))}, "/P");
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_EQ(Tree(dest), (std::map<std::string, Bytes>{{"c:" + target, Text("inside")}}));
    ExpectOutsideUntouched();
}

// Without /P only the last component is written, but the whole name is
// judged, as sfxtool extract -j judges it: a name that climbs is refused
// either way, so that the stub and the tool give one answer.
TEST_F(HostRecords, WithoutPathsAClimbingNameIsStillRefused) {
    const Outcome o = Run({Named("X.TXT", "../../outside/x.txt", Text("fine"))}, "");
    EXPECT_EQ(o.status, 1) << o.out;
    EXPECT_EQ(o.out, "Unsafe path refused: ../../outside/x.txt\r\n");
    EXPECT_TRUE(Tree(dest).empty());
    const Outcome kept = Run({Named("X.TXT", "deep/er/x.txt", Text("fine"))}, "");
    EXPECT_EQ(kept.status, 0) << kept.out;
    EXPECT_EQ(Tree(dest), (std::map<std::string, Bytes>{{"x.txt", Text("fine")}}));
    ExpectOutsideUntouched();
}

TEST_F(HostRecords, ALinkPlantedAtAFolderOfTheLongNameIsNotFollowed) {
    fs::create_directory_symlink(outside, dest / "docs");
    const Outcome o = Run({Named("X.TXT", "docs/KEEP.TXT", Text("evil")), Named("Y.TXT", "docs/new.txt", Text("evil"))},
                          "/P /W");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "Unsafe path refused: docs/KEEP.TXT\r\nUnsafe path refused: docs/new.txt\r\n");
    ExpectOutsideUntouched();
}

// ---- paths longer than the system takes in one piece ----------------------

// The folders of a path below dir, each opened (made first with make)
// relative to the one before, as the whole path is too long for one call;
// -1 when one is missing.
int OpenFolders(const fs::path& dir, const std::string& folders, bool make) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (size_t at = 0; fd >= 0 && at < folders.size();) {
        const size_t slash = std::min(folders.find('/', at), folders.size());
        const std::string name = folders.substr(at, slash - at);
        if (make) mkdirat(fd, name.c_str(), 0755);
        const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(fd);
        fd = next;
        at = slash + 1;
    }
    return fd;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}
std::string LeafOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::optional<Bytes> ReadDeep(const fs::path& dir, const std::string& path) {
    const int folder = OpenFolders(dir, FolderOf(path), false);
    if (folder < 0) return std::nullopt;
    const int fd = openat(folder, LeafOf(path).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    close(folder);
    if (fd < 0) return std::nullopt;
    Bytes out;
    uint8_t buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) out.insert(out.end(), buffer, buffer + n);
    close(fd);
    return out;
}

std::vector<std::string> Entries(int folder) {
    std::vector<std::string> out;
    DIR* d = fdopendir(dup(folder));
    while (const dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) out.emplace_back(e->d_name);
    closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

// Removes what is below folder (closed here), one level at a time.
void RemoveBelow(int folder) {
    for (const std::string& name : Entries(folder)) {
        const int sub = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub >= 0) {
            RemoveBelow(sub);
            unlinkat(folder, name.c_str(), AT_REMOVEDIR);
        } else {
            unlinkat(folder, name.c_str(), 0);
        }
    }
    close(folder);
}

std::string Repeat(const std::string& s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

// The longest name a record holds is as long as the longest path the system
// takes: a file there, 2,047 folders deep, is replaced (its scratch file may
// not be longer than it), and members in folders beside it, one whose name
// shares all but its last letter with a folder walked before, and one in the
// destination itself land where they belong.
TEST_F(HostRecords, AFileAtTheLongestPathIsReplacedAndItsNeighboursLandBesideIt) {
    const std::string longest = Repeat("d/", 2047) + "f";
    ASSERT_EQ(longest.size(), ExtensionNameMax);
    const std::vector<std::string> names = {longest, Repeat("d/", 2046) + "e/g", Repeat("d/", 2045) + "dd/g",
                                            Repeat("d/", 2046) + "h", "j"};
    struct Cleanup {
        fs::path dest;
        ~Cleanup() { RemoveBelow(open(dest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); }
    } cleanup{dest};
    {
        const int folder = OpenFolders(dest, FolderOf(longest), true);
        ASSERT_GE(folder, 0);
        const int fd = openat(folder, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_EQ(write(fd, "old", 3), 3);
        close(fd);
        close(folder);
    }
    std::vector<Entry> entries;
    for (size_t k = 0; k < names.size(); ++k)
        entries.push_back(Named("M" + std::to_string(k), names[k], Text("new " + std::to_string(k))));
    const Outcome o = Run(entries, "/P /W");
    EXPECT_EQ(o.status, 0) << o.out.substr(0, 300);
    for (size_t k = 0; k < names.size(); ++k)
        EXPECT_EQ(ReadDeep(dest, names[k]), Text("new " + std::to_string(k))) << "member " << k;
    const int deepest = OpenFolders(dest, FolderOf(longest), false);
    ASSERT_GE(deepest, 0);
    EXPECT_EQ(Entries(deepest), (std::vector<std::string>{"f"}));  // no scratch file stays
    close(deepest);
    ExpectOutsideUntouched();
}

// The walk holds folders open from one member to the next; a process that
// may open only a dozen files still extracts a tree 60 folders deep, with a
// branch beside it and a file back at the top, giving held folders back as
// it needs descriptors.
TEST_F(HostRecords, ADeepTreeExtractsUnderALowDescriptorLimit) {
    std::string deep;
    for (int i = 0; i < 60; ++i) deep += "d" + std::to_string(i) + "/";
    const std::vector<std::string> names = {deep + "a", deep + "b", deep.substr(0, deep.size() / 2) + "x/c", "top",
                                            deep + "d"};
    std::vector<Entry> entries;
    for (size_t k = 0; k < names.size(); ++k)
        entries.push_back(Named("M" + std::to_string(k), names[k], Text("data " + std::to_string(k))));
    const fs::path file = Place(Build(entries));
    sfxtest::RunOptions o = InDest();
    o.limits.push_back({RLIMIT_NOFILE, 12});
    const Outcome r = sfxtest::RunProgram(file, {"/P"}, o);
    const std::string console = Plain(r.out);
    EXPECT_EQ(r.status, 0) << console;
    std::map<std::string, Bytes> want;
    for (size_t k = 0; k < names.size(); ++k) want[names[k]] = Text("data " + std::to_string(k));
    EXPECT_EQ(Tree(dest), want) << console;
}

// The folders a run went through stay open from one member to the next. An
// attacker who may write to the destination swaps such a folder for a link
// to the outside while the stub waits at a question: what the stub writes
// afterwards goes into the folder it holds (wherever that now is), never
// through the link.
TEST_F(HostRecords, AFolderSwappedForALinkWhileTheStubAsksIsNotFollowed) {
    fs::create_directories(dest / "docs");
    Write(dest / "docs/old.txt", Text("old"));
    const Bytes archive = Build({Named("NEW.TXT", "docs/new.txt", Text("first")),
                                 Named("OLD.TXT", "docs/old.txt", Text("second")),
                                 Named("LAST.TXT", "docs/last.txt", Text("third"))});
    const fs::path file = Place(archive);
    sfxtest::RunOptions o = InDest();
    o.keepInputOpen = true;
    bool swapped = false;
    o.watch = [&](sfxtest::Running& run) {
        if (swapped || run.Out().find("Overwrite it?") == std::string::npos) return;
        fs::rename(dest / "docs", dest / "moved");
        fs::create_directory_symlink(outside, dest / "docs");
        swapped = true;
        run.Type("y");
        run.EndInput();
    };
    const Outcome r = sfxtest::RunProgram(file, {"/P"}, o);
    const std::string& console = r.out;
    ASSERT_TRUE(swapped) << console;
    ASSERT_NE(console.find("docs/old.txt exists.  Overwrite it?"), std::string::npos) << console;
    ASSERT_EQ(r.signal, 0) << console;
    OutsideSandbox::ExpectOutsideUntouched({"SETUP.EXE"});
    EXPECT_TRUE(fs::is_symlink(dest / "docs"));
    EXPECT_EQ(Tree(dest / "moved"), (std::map<std::string, Bytes>{{"new.txt", Text("first")},
                                                                 {"old.txt", Text("second")},
                                                                 {"last.txt", Text("third")}}))
        << console;
}

TEST_F(HostRecords, NoSetIdOrStickyBitIsEverApplied) {
    // Written byte by byte: the builder itself never stores those bits.
    const std::string record = Raw(Field(FieldName, "tool") + Field(FieldMode, Le16(07777)));
    const Outcome o = Run({{Stored("TOOL", Text("#!/bin/sh\n")), {record}}}, "", "", 0);
    EXPECT_EQ(o.status, 0) << o.out;
    struct stat st {};
    ASSERT_EQ(lstat((dest / "tool").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0777u);
}

}  // namespace
