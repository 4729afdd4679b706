// list, test and extract over archives with extension records, built byte
// by byte so that every record can be as hostile as an attacker makes it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <optional>
#include <sstream>

#include "format/crc16.h"
#include "format/extension_record.h"
#include "archive/sfx_writer.h"
#include "tests/support/process_run.h"
#include "tests/tool_test_util.h"
#include "tools/tool_extract.h"
#include "tools/tool_list.h"
#include "tools/tool_test.h"

namespace {

using namespace tooltest;

// What a member's extension record says; nothing set: no record.
struct Record {
    // An unset optional leaves its field out of the record, so a test describes a partial record
    // by setting just what it needs.
    std::optional<std::string> name;
    std::optional<uint16_t> mode;
    std::optional<int64_t> seconds;
    uint32_t nanoseconds = 0;
    // The two belong together: RecordData writes them as one field when wholeSize is set, with 0
    // for a missing CRC, and ignores wholeCrc32 without it.
    std::optional<uint32_t> wholeSize, wholeCrc32;
    std::optional<uint32_t> fileCrc;  // the CRC-32 alone, of a file in one member
    // Part numbers count from 1, and 0 means that the record has no part field.
    uint16_t part = 0;
    std::optional<std::string> raw;  // the record's data as it stands, for hostile bytes
};

// Turns the description into the bytes of an extension record: the fields that are set get their
// flag in has and their value in e, and BuildExtension then writes them out. raw bypasses this and
// goes out unchanged, whatever else is set.
std::string RecordData(const Record& r) {
    if (r.raw) return *r.raw;
    MemberExtension e{};
    if (r.name) {
        e.has |= HasName;
        // e borrows the characters of r.name instead of copying them, so r has to outlive the
        // BuildExtension call below.
        e.name = reinterpret_cast<const uint8_t*>(r.name->data());
        e.nameLength = static_cast<uint16_t>(r.name->size());
    }
    if (r.mode) e.has |= HasMode, e.mode = *r.mode;
    if (r.seconds) {
        e.has |= HasTime;
        // The signed 64-bit time is cut into two halves: -1 gives 0xFFFFFFFF and -1, 4354819200
        // gives 59851904 and 1. The detour over uint64_t makes the shift a plain move of bits for
        // times before 1970.
        e.secondsLow = static_cast<uint32_t>(*r.seconds);
        e.secondsHigh = static_cast<int32_t>(static_cast<uint64_t>(*r.seconds) >> 32);
        e.nanoseconds = r.nanoseconds;
    }
    if (r.wholeSize) e.has |= HasWhole, e.wholeSize = *r.wholeSize, e.wholeCrc32 = r.wholeCrc32.value_or(0);
    if (r.part) e.has |= HasPart, e.part = r.part;
    // Uses the same e.wholeCrc32 as the line for wholeSize and would overwrite that CRC if both
    // were set. Alone clears wholeSize, so the two do not meet there.
    if (r.fileCrc) e.has |= HasFileCrc, e.wholeCrc32 = *r.fileCrc;
    std::string out(ExtensionRecordMax, '\0');
    // The buffer starts at ExtensionRecordMax bytes and is cut to the length written. A length of
    // 0 counts as a failure to build the record and fails the test here.
    const uint32_t n = BuildExtension(e, reinterpret_cast<uint8_t*>(out.data()), ExtensionRecordMax);
    EXPECT_NE(n, 0u);
    out.resize(n);
    return out;
}

uint32_t Crc32(const std::string& s) {
    return static_cast<uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

// A member as Build will store it. The constructor lets a brace list stop after the data, which
// gives a member without a record or a stored path; badCrc16 is no constructor argument and is set
// on a finished entry.
struct Entry {
    Entry(std::string n, std::string d, std::optional<Record> r = {}, std::string p = {})
        : name(std::move(n)), data(std::move(d)), record(std::move(r)), storedPath(std::move(p)) {}
    std::string name;  // 8.3
    std::string data;
    std::optional<Record> record;
    std::string storedPath;
    // Makes Build flip the lowest bit of the CRC-16 in the member header. The data stay right, so
    // the CRC-32 of the whole file would still match.
    bool badCrc16 = false;
};

// A record for a file of its own: name, mode, time and the whole-file
// check as a builder writes them.
Record Whole(const std::string& name, const std::string& data, uint16_t mode = 0644) {
    Record r;
    r.name = name;
    r.mode = mode;
    // 1700000000 is 2023-11-14 22:13:20 UTC, the time that the list tests look for.
    r.seconds = 1700000000;
    r.nanoseconds = 123456789;
    r.wholeSize = static_cast<uint32_t>(data.size());
    r.wholeCrc32 = Crc32(data);
    return r;
}

// The same for a file in one member, its CRC-32 alone (as create writes it).
Record Alone(const std::string& name, const std::string& data, uint32_t crc) {
    // crc is passed apart from data so that a test can hand in one that does not match. The value
    // Whole left in wholeCrc32 has no effect once wholeSize is unset.
    Record r = Whole(name, data);
    r.wholeSize.reset();
    r.fileCrc = crc;
    return r;
}

Record Raw(const std::string& data) {
    Record r;
    r.raw = data;
    return r;
}

// A later part carries its number alone; name, mode, time and the whole-file check stand in the
// record of the first part.
Record Part(uint16_t k) {
    Record r;
    r.part = k;
    return r;
}

// A bare archive: the members stored, then each one's path and record.
std::string Build(const ScratchDir& d, const std::vector<Entry>& entries) {
    sfx::Bytes f;
    for (const auto& e : entries) {
        // The DOS date and time differ from the ones in the records, so a file stamped from the
        // header instead of its record shows up in the time checks.
        auto m = StoredMember(e.name, e.data, e.storedPath, sfx::PackDosDate(2001, 2, 3), sfx::PackDosTime(4, 5, 6));
        if (e.badCrc16) m.crc ^= 1;
        sfx::AppendMemberHeader(f, sfx::MakeMemberHeader(m));
        f.insert(f.end(), m.data.begin(), m.data.end());
    }
    sfx::AppendEndMarker(f);
    // Records come after the end marker and refer to a member by its number, counted from 1, so
    // entries[0] is member 1. They need a loop of their own because the members have to be
    // complete first.
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto k = static_cast<uint16_t>(i + 1);
        if (!entries[i].storedPath.empty()) sfx::AppendRecord(f, RecordPath, k, entries[i].storedPath);
        if (entries[i].record) sfx::AppendRecord(f, RecordExtension, k, RecordData(*entries[i].record));
    }
    sfx::AppendEndOfList(f);
    const std::string path = d / "a.sfx";
    WriteBytes(path, f);
    return path;
}

// A file cut into stored parts BIG.001 ... of the given sizes.
std::vector<Entry> InParts(const std::string& longName, const std::string& data, const std::vector<size_t>& sizes) {
    // Cuts data in the order of sizes: 2500 bytes with {1000, 1000, 500} give BIG.001 from 0,
    // BIG.002 from 1000 and BIG.003 from 2000. The first entry gets the record for the whole of
    // data, with its full size and CRC-32, the others just their part number. The sizes should add
    // up to data.size(): substr shortens a part that runs past the end and throws when a part
    // would start beyond it.
    std::vector<Entry> out;
    size_t at = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "BIG.%03zu", i + 1);
        Entry e{name, data.substr(at, sizes[i])};
        at += sizes[i];
        e.record = i == 0 ? Whole(longName, data) : Part(static_cast<uint16_t>(i + 1));
        out.push_back(e);
    }
    return out;
}

std::string Text(size_t n, uint32_t seed) {
    std::string s(n, '\0');
    // A linear congruential generator, wrapping modulo 2^32, of which bits 16 to 23 are taken. The
    // same seed gives the same bytes, and they do not repeat from one part to the next, so
    // swapping two parts changes the joined data.
    for (auto& c : s) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
    return s;
}

using sfxtest::Outcome;

// Runs extract in process and returns its status with what it printed. select holds two lists, the
// patterns to take and then the patterns to leave out; with both empty the whole archive is
// extracted.
Outcome Extract(const std::string& archive, const std::string& dir, bool paths = true,
                const sfx::MemberPatterns& select = {}) {
    sfx::ExtractOptions o;
    o.archive = archive;
    o.dir = dir;
    o.paths = paths;
    o.select = select;
    std::ostringstream out, err;
    const int status = sfx::RunExtract(o, out, err);
    return {status, out.str(), err.str()};
}

Outcome TestArchive(const std::string& archive) {
    std::ostringstream out, err;
    const int status = sfx::RunTest({.archive = archive}, out, err);
    return {status, out.str(), err.str()};
}

Outcome List(const std::string& archive, bool json, const sfx::MemberPatterns& select = {}) {
    std::ostringstream out, err;
    const int status = sfx::RunList({.archive = archive, .json = json, .select = select}, out, err);
    return {status, out.str(), err.str()};
}

struct stat Stat(const std::string& path) {
    // The type needs the word struct because stat is a function as well. The braces zero it, so a
    // failed lstat returns zeros along with the reported failure. lstat describes a symbolic link
    // itself, not its target.
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

// The umask for the length of a test.
class Umask {
public:
    // umask returns the previous mask as it sets the new one. The destructor puts it back also
    // when an ASSERT leaves the test early, which matters because the mask belongs to the whole
    // process and would reach later tests.
    explicit Umask(mode_t m) : old_(::umask(m)) {}
    ~Umask() { ::umask(old_); }

private:
    mode_t old_;
};

TEST(RecordsExtract, LongNamesModesAndExactTimesComeBack) {
    // 027 takes write from the group and everything from others, so 0644 has to arrive as 0640 and
    // 0777 as 0750.
    Umask mask(027);
    struct Case {
        std::string longName, data;
        uint16_t mode;
        int64_t seconds;
        uint32_t nanoseconds;
        std::string flat;  // where it lands without --paths
    };
    // The times lie on both sides of what DOS dates can hold, 1980 to 2107: 315532799 is one
    // second too early, and 4354819200 is the first second of 2108. 4102444800 has the top bit of
    // the low half set and would come back wrong if that half were read as signed. 4354819200 and
    // 7258118400 are above 2^32 and need the high half.
    const Case cases[] = {
        {"12/bits/atomic_lockfree_defines.h", "#define X 1\n", 0644, 1700000000, 5, "atomic_lockfree_defines.h"},
        {"include/vector", "template", 0755, -1, 999999999, "vector"},  // a second before 1970
        {"Docs/Read Me First.txt", "spaces", 0777, 315532799, 0, "Read Me First.txt"},  // the last second of 1979
        {"Gr\xC3\xBC\xC3\x9F" "e/\xE6\x97\xA5\xE6\x9C\xAC.txt", "utf-8", 0600, 4354819200, 1, "\xE6\x97\xA5\xE6\x9C\xAC.txt"},
        {"copyright", "one of four", 0444, 4102444800, 500000000, "copyright"},  // 2100
        {"pkg/copyright", "two of four", 0640, 7258118400, 7, "copyright"},       // 2200, beyond DOS dates
    };
    for (bool paths : {true, false}) {
        for (const auto& c : cases) {
            ScratchDir d;
            Record r = Whole(c.longName, c.data, c.mode);
            r.seconds = c.seconds;
            r.nanoseconds = c.nanoseconds;
            // The 8.3 name and the stored path are decoys: with a good record neither may show up
            // in the destination.
            const auto archive = Build(d, {{"LONGNA~1.TXT", c.data, r, "SOME\\"}});
            const auto x = Extract(archive, d / "dest", paths);
            ASSERT_EQ(x.status, 0) << c.longName << x.err;
            const std::string at = d / ("dest/" + (paths ? c.longName : c.flat));
            EXPECT_EQ(ReadFile(at), c.data) << at;
            const auto st = Stat(at);
            EXPECT_EQ(st.st_mode & 07777, c.mode & ~027u) << c.longName;
            EXPECT_EQ(st.st_mtim.tv_sec, c.seconds) << c.longName;
            EXPECT_EQ(st.st_mtim.tv_nsec, static_cast<long>(c.nanoseconds)) << c.longName;
            const std::vector<std::string> tree = Tree(d / "dest");
            // Tree lists folders as well as files, so a name with two slashes gives 2 + 1 = 3
            // entries with paths. Without paths there is the file alone.
            EXPECT_EQ(tree.size(), paths ? std::count(c.longName.begin(), c.longName.end(), '/') + 1u : 1u)
                << "no 8.3 name beside it, no temporary file";
            EXPECT_NE(x.out.find("extracted " + (paths ? c.longName : c.flat)), std::string::npos) << x.out;
        }
    }
}

TEST(RecordsExtract, AFileInThreePartsIsJoinedAndCheckedWhole) {
    ScratchDir d;
    const std::string data = Text(2500, 1);
    auto entries = InParts("big/disk.img", data, {1000, 1000, 500});
    // A member with a name of its own follows the parts, to show that the join ends at the third
    // one: 1000 + 1000 + 500 fill the 2500 bytes.
    entries.push_back({"AFTER.TXT", "after", Whole("after.txt", "after")});
    const auto archive = Build(d, entries);
    const auto x = Extract(archive, d / "dest");
    ASSERT_EQ(x.status, 0) << x.err;
    EXPECT_EQ(ReadFile(d / "dest/big/disk.img"), data);
    EXPECT_EQ(Tree(d / "dest"), (std::vector<std::string>{"after.txt", "big/", "big/disk.img"}));
    EXPECT_EQ(TestArchive(archive).status, 0);

    const auto l = List(archive, false);
    EXPECT_EQ(l.status, 0) << l.err;
    EXPECT_NE(l.out.find("       = big/disk.img, rw-r--r--, 2023-11-14 22:13:20.123456789 UTC, part 1 of 3, "
                         "2500 bytes in all, CRC-32 "),
              std::string::npos)
        << l.out;
    EXPECT_NE(l.out.find("BIG.002\n       = part 2 of big/disk.img\n"), std::string::npos) << l.out;
    EXPECT_NE(l.out.find("BIG.003\n       = part 3 of big/disk.img\n"), std::string::npos) << l.out;

    // Chosen by its long name, the file comes with all its parts; a
    // pattern that names a part alone takes nothing.
    const auto chosen = Extract(archive, d / "chosen", true, {{"BIG/DISK.*"}, {}});
    // The capitals in BIG/DISK.* still match big/disk.img, so case does not count in a selection.
    EXPECT_EQ(chosen.status, 0) << chosen.err;
    EXPECT_EQ(ReadFile(d / "chosen/big/disk.img"), data);
    EXPECT_EQ(Tree(d / "chosen"), (std::vector<std::string>{"big/", "big/disk.img"}));
    const auto part = Extract(archive, d / "part", true, {{"BIG.002"}, {}});
    // A selection that matches nothing ends with status 1.
    EXPECT_EQ(part.status, 1);
    EXPECT_EQ(Tree(d / "part"), std::vector<std::string>{});
    // An empty first list takes the whole archive, and the second then removes big/disk.img with
    // its three parts.
    const auto excluded = Extract(archive, d / "excluded", true, {{}, {"big/*"}});
    EXPECT_EQ(Tree(d / "excluded"), std::vector<std::string>{"after.txt"});
    // list chooses the same way, the parts counted though it keeps no member.
    const auto listed = List(archive, false, {{"BIG/DISK.*"}, {}});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("part 1 of 3, 2500 bytes in all"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("BIG.003\n       = part 3 of big/disk.img\n"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("3 members"), std::string::npos) << listed.out;
    // The listing shows members under their 8.3 names, so looking for the capitals is enough to
    // tell that AFTER.TXT was left out.
    EXPECT_EQ(listed.out.find("AFTER"), std::string::npos) << listed.out;
}

TEST(RecordsExtract, PipeSendsAFileInPartsWholeAndChecksIt) {
    const std::string data = Text(2500, 3);
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        std::string sent;
        int status;
        const char* message;
    };
    // change sees the three parts before AFTER.TXT is added, so its indexes 0 to 2 are the parts.
    // The entries are built anew on each call, and a change in one case does not reach the next.
    auto parts = [&](auto change) {
        auto e = InParts("big.img", data, {1000, 1000, 500});
        change(e);
        e.push_back({"AFTER.TXT", "after", Whole("after.txt", "after")});
        return e;
    };
    // Bytes sent down a pipe cannot be taken back, so a failure shows in the status and in what is
    // held back. A wrong CRC-32 is known after the last byte, when the 2500 bytes are out. With
    // parts 2 and 3 swapped, the file stops after its first 1000. A bad CRC-16 in part 2 is found
    // once that part has gone out, which leaves 2000. The member behind the file is sent in all
    // four cases.
    const Case cases[] = {
        {"whole", parts([](auto&) {}), data + "after", 0, ""},
        {"CRC-32 wrong", parts([](auto& e) { e[0].record->wholeCrc32 = 1; }), data + "after", 1,
         "big.img: CRC mismatch, file damaged."},
        {"parts out of order", parts([](auto& e) { std::swap(e[1], e[2]); }), data.substr(0, 1000) + "after", 1,
         "big.img: CRC mismatch, file damaged."},
        {"a part failing its CRC-16", parts([](auto& e) { e[1].badCrc16 = true; }), data.substr(0, 2000) + "after",
         1, "BIG.002: CRC mismatch"},
    };
    for (const auto& c : cases) {
        ScratchDir d;
        sfx::ExtractOptions o;
        o.archive = Build(d, c.entries);
        o.pipe = true;
        std::ostringstream out, err;
        EXPECT_EQ(sfx::RunExtract(o, out, err), c.status) << c.what << err.str();
        EXPECT_EQ(out.str(), c.sent) << c.what;
        // An empty message is found at position 0, so the good case passes this check whatever err
        // holds.
        EXPECT_NE(err.str().find(c.message), std::string::npos) << c.what << err.str();
    }
}

// Every way a file in parts can fail, end to end: what is left in the
// destination, and the status of extract and test.
TEST(RecordsExtract, EachJoinStepEndToEnd) {
    const std::string data = Text(3000, 2);
    // Stands behind the file under test: its arrival shows that a failure in one file does not
    // stop the run.
    const Entry next{"NEXT.TXT", "next", Whole("next.txt", "next")};
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        std::vector<std::string> tree;
        int status;
        const char* message;
        int listStatus;  // list sees the records' faults, not the data's
    };
    auto parts = [&](std::vector<size_t> sizes) { return InParts("f.bin", data, sizes); };
    // Applies change first and appends next afterwards, so that pop_back in a case removes the
    // last part and not next.
    auto with = [&](std::vector<Entry> e, auto change) {
        change(e);
        e.push_back(next);
        return e;
    };
    // Nothing follows here, so the archive ends while the file still lacks 1000 bytes. The case
    // with a file of its own behind the same gap covers the other way a join is cut short, by the
    // start of another file.
    auto lastMissing = [&] {
        auto e = parts({1000, 1000, 1000});
        e.pop_back();
        return e;
    };
    // The tree tells two kinds of failure apart. Where a member's record is damaged or does not
    // fit, the member is kept under its 8.3 name, as LOST.002 or SMALL.TXT. Where a file was begun
    // under its long name and fails a check, nothing of it stays. In the case of the part that is
    // too large, 2000 of 3000 bytes are joined and a part of 1001 exceeds the 1000 still lacking.
    // listStatus is 0 where just a CRC is wrong, which list does not compare with the data.
    const Case cases[] = {
        {"whole", with(parts({1000, 1000, 1000}), [](auto&) {}), {"f.bin", "next.txt"}, 0, "", 0},
        {"a part with no file open", with(std::vector<Entry>{{"LOST.002", "lost", Part(2)}}, [](auto&) {}),
         {"LOST.002", "next.txt"}, 1, "does not fit", 1},
        {"a whole size below the member's own",
         with(std::vector<Entry>{{"SMALL.TXT", "four", Whole("small.txt", "")}}, [](auto&) {}),
         {"SMALL.TXT", "next.txt"}, 1, "does not fit", 1},
        {"parts out of order", with(parts({1000, 1000, 1000}), [](auto& e) { std::swap(e[1], e[2]); }),
         {"next.txt"}, 1, "CRC mismatch, file damaged.", 1},
        {"a part larger than what the file lacks",
         with(parts({1000, 1000, 1000}), [](auto& e) { e[2].data += "x"; }), {"next.txt"}, 1,
         "CRC mismatch, file damaged.", 1},
        {"the last part missing", lastMissing(), {}, 1, "CRC mismatch, file damaged.", 1},
        {"the last part missing, a file of its own behind",
         with(parts({1000, 1000, 1000}), [](auto& e) { e.pop_back(); }), {"next.txt"}, 1,
         "CRC mismatch, file damaged.", 1},
        {"a part failing its CRC-16", with(parts({1000, 1000, 1000}), [](auto& e) { e[1].badCrc16 = true; }),
         {"next.txt"}, 1, "CRC mismatch", 0},
        {"every CRC-16 good, the CRC-32 not",
         with(parts({1000, 1000, 1000}), [](auto& e) { e[0].record->wholeCrc32 = *e[0].record->wholeCrc32 ^ 1; }),
         {"next.txt"}, 1, "CRC mismatch, file damaged.", 0},
        {"a file of its own, the CRC-32 not matching",
         with(std::vector<Entry>{{"ONE.TXT", "one", Whole("one.txt", "One")}}, [](auto&) {}), {"next.txt"}, 1,
         "CRC mismatch, file damaged.", 0},
        {"a file of its own by its CRC-32 alone",
         with(std::vector<Entry>{{"ONE.TXT", "one", Alone("one.txt", "one", Crc32("one"))}}, [](auto&) {}),
         {"next.txt", "one.txt"}, 0, "", 0},
        {"a file of its own by its CRC-32 alone, not matching",
         with(std::vector<Entry>{{"ONE.TXT", "one", Alone("one.txt", "one", Crc32("One"))}}, [](auto&) {}),
         {"next.txt"}, 1, "CRC mismatch, file damaged.", 0},
        // A first part whose record names no whole size is a file of its
        // own (the header's size is the record's word): it fails the CRC-32
        // of the whole, and the parts behind it have no file to continue.
        {"a first part with the CRC-32 alone",
         with(parts({1000, 1000, 1000}), [&](auto& e) { e[0].record = Alone("f.bin", data, Crc32(data)); }),
         {"BIG.002", "next.txt"}, 1, "does not fit", 1},
        {"a damaged record", with(std::vector<Entry>{{"DAMAGED.TXT", "d", Raw(std::string("HOST\x01\x01\x09", 7))}},
                                  [](auto&) {}),
         {"DAMAGED.TXT", "next.txt"}, 1, "damaged extension record", 1},
        // The first part lost its record: the file cannot be joined, and its
        // other parts are not extracted as files of their own.
        {"the first part's record damaged",
         with(parts({1000, 1000, 1000}), [](auto& e) { e[0].record = Raw(std::string("HOST\x01\x01\x09", 7)); }),
         {"BIG.001", "next.txt"}, 1, "damaged extension record", 1},
        {"a whole size below the first part's own",
         with(parts({1000, 1000, 1000}), [](auto& e) { e[0].record = Whole("f.bin", "four"); }),
         {"BIG.001", "next.txt"}, 1, "does not fit", 1},
    };
    for (const auto& c : cases) {
        ScratchDir d;
        const auto archive = Build(d, c.entries);
        const auto x = Extract(archive, d / "dest", false);
        EXPECT_EQ(x.status, c.status) << c.what << "\n" << x.err;
        EXPECT_EQ(Tree(d / "dest"), c.tree) << c.what << "\n" << x.err;
        EXPECT_NE(x.err.find(c.message), std::string::npos) << c.what << "\n" << x.err;
        // The content is compared where next.txt closes the expected tree. In the good case with
        // one.txt that name sorts behind it, and the tree alone is checked.
        if (c.tree.size() && c.tree.back() == "next.txt") {
            EXPECT_EQ(ReadFile(d / "dest/next.txt"), "next") << c.what;
        }
        if (std::string(c.what) == "whole") {
            EXPECT_EQ(ReadFile(d / "dest/f.bin"), data);
        }
        const auto t = TestArchive(archive);
        // test has to agree with extract on the status, though it is given no destination.
        EXPECT_EQ(t.status, c.status) << c.what << "\n" << t.out << t.err;
        EXPECT_EQ(List(archive, false).status, c.listStatus) << c.what;
    }
}

// Long names as an attacker writes them: refused (never replaced by
// another path), the members around them extracted, nothing written
// outside the destination.
TEST(RecordsHostile, LongNamesLeadingOutsideAreRefused) {
    struct Case {
        std::string name;
        const char* message;
    };
    // The names are refused for their form as well as for where they lead: empty, . and ..
    // components, a slash at either end, a climb written with backslashes, control bytes and bytes
    // that are not valid UTF-8. The string with a zero byte is given its length of 5, as it would
    // otherwise end after ev. Messages show control bytes as ^@ and ^[ and invalid bytes in hex,
    // so the raw bytes do not reach the output.
    const Case cases[] = {
        {"../evil", "Unsafe path refused: ../evil"},
        {"ok/../../evil", "Unsafe path refused"},
        {"/tmp/evil", "Unsafe path refused"},
        {std::string("ev\0il", 5), "Unsafe path refused: ev^@il"},
        {"a\\..\\..\\evil", "Unsafe path refused"},
        {"a//evil", "Unsafe path refused"},
        {"a/./evil", "Unsafe path refused"},
        {". ./evil", "Unsafe path refused"},
        {"evil/", "Unsafe path refused"},
        {"\x1B[2Jevil", "Unsafe path refused: ^[[2Jevil"},
        {"\xC0\xAF" "evil", "Unsafe path refused: \\xC0\\xAFevil"},  // an overlong '/'
        {"\xED\xA0\x80", "Unsafe path refused"},                        // a surrogate
    };
    // Without paths ../evil would come down to plain evil, a name that could be written in the
    // destination. The refusal has to hold there too, and the name is not shortened to make it
    // fit.
    for (bool paths : {true, false}) {
        for (const auto& c : cases) {
            ScratchDir d;
            Record r = Whole(c.name, "evil");
            const auto archive = Build(d, {{"EVIL.TXT", "evil", r}, {"GOOD.TXT", "good", Whole("good", "good")}});
            // dest lies one level down in box, so a file that climbs out by one step would land in
            // a folder that is listed below. The second listing, of the whole scratch directory,
            // covers one step more.
            const auto x = Extract(archive, d / "box/dest", paths);
            EXPECT_EQ(x.status, 1) << c.name;
            EXPECT_NE(x.err.find(c.message), std::string::npos) << c.name << x.err;
            EXPECT_EQ(Tree(d / "box"), (std::vector<std::string>{"dest/", "dest/good"})) << c.name;
            EXPECT_EQ(Tree(d.path()), (std::vector<std::string>{"a.sfx", "box/", "box/dest/", "box/dest/good"}))
                << c.name;
            // list shows the name escaped, and says it would be refused.
            const auto l = List(archive, false);
            EXPECT_NE(l.out.find("(unsafe: refused)"), std::string::npos) << l.out;
            EXPECT_EQ(l.out.find('\x1B'), std::string::npos);
        }
    }
}

TEST(RecordsHostile, OverlongNamesLinksAndSetIdBits) {
    // A name longer than a record may carry damages the record: the member
    // keeps its 8.3 name.
    {
        ScratchDir d;
        Record r = Whole("x", "data");
        std::string raw = RecordData(r);
        const std::string name(4096, 'n');
        // Replaces the name field of the record. The first 5 bytes stay; a field is a type byte, a
        // 16-bit length with the low byte first and then the data, so the old one takes 3 + 1
        // bytes for the name x. The new one has type 1 and the length 0x1000 = 4096.
        raw = raw.substr(0, 5) + std::string("\x01\x00\x10", 3) + name + raw.substr(5 + 3 + 1);
        const auto archive = Build(d, {{"LONG.TXT", "data", Raw(raw)}});
        const auto x = Extract(archive, d / "dest");
        EXPECT_EQ(x.status, 1);
        EXPECT_EQ(Tree(d / "dest"), std::vector<std::string>{"LONG.TXT"});
        EXPECT_NE(x.err.find("damaged extension record"), std::string::npos) << x.err;
    }
    // A link planted at a folder of the long name is not followed.
    {
        ScratchDir d;
        fs::create_directories(d / "outside");
        fs::create_directories(d / "dest");
        fs::create_directory_symlink(d / "outside", d / "dest/share");
        // share already exists as a link to outside, so following it would create
        // outside/doc/evil.
        const auto archive = Build(d, {{"EVIL.TXT", "evil", Whole("share/doc/evil", "evil")}});
        const auto x = Extract(archive, d / "dest");
        EXPECT_EQ(x.status, 1);
        EXPECT_NE(x.err.find("symbolic link"), std::string::npos) << x.err;
        EXPECT_TRUE(fs::is_empty(d / "outside"));
        // The link is left in place, neither removed nor replaced by a folder.
        EXPECT_TRUE(fs::is_symlink(d / "dest/share"));
    }
    // Set-user-ID, set-group-ID and sticky written into the mode field are
    // never applied.
    {
        // With a mask of 0 the expected mode is the full 0777, with nothing taken off by the
        // umask.
        Umask mask(0);
        ScratchDir d;
        std::string raw = RecordData(Whole("tool", "#!/bin/sh\n", 0777));
        // Finds the mode field by its type 2 and its length 2, then steps over these 3 bytes to
        // the value. The value becomes 0xFFFF, which sets the bits of 07000 along with those of
        // 0777, and the file still has to end up with 0777.
        const size_t mode = raw.find(std::string("\x02\x02\x00", 3)) + 3;
        raw[mode] = '\xFF', raw[mode + 1] = '\xFF';
        // Without the record's check, as a builder before checks wrote it:
        // with the check the changed bytes would make the record damaged.
        raw.resize(raw.size() - RecordCheckSize);
        const auto archive = Build(d, {{"TOOL", "#!/bin/sh\n", Raw(raw)}});
        ASSERT_EQ(Extract(archive, d / "dest").status, 0);
        EXPECT_EQ(Stat(d / "dest/tool").st_mode & 07777, 0777u);
    }
}

TEST(RecordsList, JsonHasBothNamesAndTheRecordsFields) {
    ScratchDir d;
    // Ten bytes in parts of 6 and 4, so the record's wholeSize of 10 differs from the size of
    // either member.
    auto entries = InParts("dir/Big File.iso", "0123456789", {6, 4});
    // The length is given because the data hold a zero byte, at which a plain literal would end.
    entries.push_back({"DAMAGED.TXT", "d", Raw(std::string("HOST\x01\x05\x01\x00\x01", 9))});
    entries.push_back({"PLAIN.TXT", "p"});
    const auto archive = Build(d, entries);
    const auto j = List(archive, true);
    EXPECT_EQ(j.status, 1) << "a damaged record";
    EXPECT_NE(j.out.find("\"name\": \"BIG.001\", \"path\": \"\""), std::string::npos) << j.out;
    // Mode 420 is 0644 in decimal. The first member of a file reports the record's fields and the
    // number of parts; the later one, checked next, has just its place in the join and, in
    // fileMember, the number of the first.
    EXPECT_NE(j.out.find("\"comments\": [], \"record\": \"taken\", \"join\": \"starts\", \"fileMember\": 1, "
                         "\"parts\": 2, \"longName\": \"dir/Big File.iso\", \"longNameSafe\": true, \"mode\": 420, "
                         "\"mtime\": \"2023-11-14T22:13:20.123456789Z\", \"mtimeSeconds\": 1700000000, "
                         "\"mtimeNanoseconds\": 123456789, \"wholeSize\": 10, \"wholeCrc32\": " +
                         std::to_string(Crc32("0123456789")) + "}"),
              std::string::npos)
        << j.out;
    EXPECT_NE(j.out.find("\"comments\": [], \"record\": \"taken\", \"join\": \"ends\", \"fileMember\": 1, \"part\": 2}"),
              std::string::npos)
        << j.out;
    EXPECT_NE(j.out.find("\"name\": \"DAMAGED.TXT\"") , std::string::npos);
    EXPECT_NE(j.out.find("\"comments\": [], \"record\": \"damaged\"}"), std::string::npos) << j.out;
    EXPECT_NE(j.out.find("\"name\": \"PLAIN.TXT\", \"path\": \"\", \"compressedSize\": 1"), std::string::npos);
    const size_t plain = j.out.find("PLAIN.TXT");
    // PLAIN.TXT is the last member, so the search from its name to the end of the output meets no
    // other member's record key.
    EXPECT_EQ(j.out.find("\"record\"", plain), std::string::npos) << "a member without a record keeps today's keys";

    const auto t = List(archive, false);
    EXPECT_NE(t.out.find("DAMAGED.TXT\n       = damaged extension record: extracted under its 8.3 name\n"),
              std::string::npos)
        << t.out;
    // The two parts count singly, which makes four members. The total follows the name directly,
    // so a member without a record gets no line that starts with an equals sign.
    EXPECT_NE(t.out.find("PLAIN.TXT\n       4 members"), std::string::npos) << t.out;
    // Chosen by the long name: the file's parts come with it.
    const auto chosen = List(archive, false, {{"dir/big*"}, {}});
    EXPECT_NE(chosen.out.find("BIG.002"), std::string::npos) << chosen.out;
    EXPECT_EQ(chosen.out.find("PLAIN.TXT"), std::string::npos) << chosen.out;
}

TEST(RecordsTest, ExitCodesFollowTheRecords) {
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        int status;
        const char* says;
    };
    // A record that does not start with HOST is passed over, and the member is tested under its
    // 8.3 name with status 0. One that starts with HOST but has a mode field of 1 byte instead of
    // 2 is damaged and gives status 1.
    const Case cases[] = {
        {"good", {{"A.TXT", "a", Whole("a.txt", "a")}}, 0, "OK      a.txt"},
        {"CRC-32 mismatch", {{"A.TXT", "a", Whole("a.txt", "b")}}, 1, "CRC-32 mismatch"},
        {"damaged record", {{"A.TXT", "a", Raw(std::string("HOST\x01\x02\x01\x00\x07", 9))}}, 1,
         "damaged extension record"},
        {"foreign record", {{"A.TXT", "a", Raw("ELSE's own")}}, 0, "OK      A.TXT"},
        {"a part alone", {{"A.002", "a", Part(2)}}, 1, "does not fit"},
    };
    for (const auto& c : cases) {
        ScratchDir d;
        const auto t = TestArchive(Build(d, c.entries));
        EXPECT_EQ(t.status, c.status) << c.what << t.out << t.err;
        // The two streams are searched together, so a case does not say which of them carries its
        // text.
        EXPECT_NE((t.out + t.err).find(c.says), std::string::npos) << c.what << t.out << t.err;
    }
    // A record for a member that is not there.
    ScratchDir d;
    const auto archive = Build(d, {{"A.TXT", "a"}});
    auto bytes = ReadFile(archive);
    // Cuts off the two bytes with which AppendEndOfList closed the list, so that another record
    // can go in before a new end. The archive has one member, and the added record names member 7.
    bytes.resize(bytes.size() - 2);
    sfx::Bytes tail;
    sfx::AppendRecord(tail, RecordExtension, 7, RecordData(Whole("ghost", "")));
    sfx::AppendEndOfList(tail);
    WriteFile(archive, bytes + std::string(tail.begin(), tail.end()));
    const auto t = TestArchive(archive);
    EXPECT_EQ(t.status, 1);
    EXPECT_NE(t.err.find("1 extension record for no member"), std::string::npos) << t.err;
}

}  // namespace
