// Writes the seed corpora under a directory (fuzz/corpus): one folder per
// fuzz target, one file per seed, each named for the corner it reaches.
// Run: sfx_fuzz_seeds fuzz/corpus. The files are kept in the repository; the
// program is here so that they can be made again when a format detail or an
// input layout of a target changes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "format/crc16.h"
#include "format/crc32.h"
#include "format/extension_record.h"
#include "tests/support/sample_archive.h"
#include "tests/support/stream_builders.h"

namespace fs = std::filesystem;
using sfxtest::ByteVec;

namespace {

fs::path Root;

void Write(const std::string& target, const std::string& name, const ByteVec& bytes) {
    const fs::path dir = Root / target;
    fs::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Decoder targets take a 4-byte split seed in front of the stream.
ByteVec WithSeed(uint32_t seed, const ByteVec& stream) {
    ByteVec out{uint8_t(seed), uint8_t(seed >> 8), uint8_t(seed >> 16), uint8_t(seed >> 24)};
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

void Method10Seeds(const std::string& t) {
    Write(t, "empty", WithSeed(1, {}));
    Write(t, "end-code-only", WithSeed(2, {0x01}));
    Write(t, "two-literals", WithSeed(3, {0x82, 0x08, 0x05}));
    Write(t, "literals-and-entry-1", WithSeed(4, {0x82, 0x08, 0x1D}));
    {
        sfxtest::Method10Builder b;
        for (uint8_t c : {uint8_t('X'), uint8_t(0x90), uint8_t(0x00), uint8_t(0x90), uint8_t(0x05),
                          uint8_t('Y'), uint8_t(0x90), uint8_t(0x90), uint8_t('Z'), uint8_t(0x90),
                          uint8_t(0x01), uint8_t(0x90), uint8_t(0xFF)})
            b.Literal(c);
        Write(t, "runs", WithSeed(5, b.End()));
    }
    {
        // Long runs: far more repeated bytes than one call's room.
        sfxtest::Method10Builder b;
        b.Literal('r');
        for (int i = 0; i < 40; ++i) {
            b.Literal(0x90);
            b.Literal(0xFF);
        }
        Write(t, "runs-longer-than-room", WithSeed(6, b.End()));
    }
    {
        sfxtest::Method10Builder b;
        b.Literal('a');
        b.Reference(5);  // not in use yet: one 0xFF byte
        b.Reference(900);
        b.Literal('b');
        Write(t, "unused-entries", WithSeed(7, b.End()));
    }
    {
        // Enough references to reach plain mode, then literals to fall back.
        sfxtest::Method10Builder b;
        const char* text = "the quick brown fox jumps over the lazy dog ";
        for (const char* p = text; *p; ++p) b.Literal(uint8_t(*p));
        for (int i = 0; i < 700; ++i) b.Reference(uint16_t(1 + i % 40));
        for (int i = 0; i < 300; ++i) b.Literal(uint8_t('A' + i % 26));
        Write(t, "flag-plain-flag", WithSeed(8, b.End()));
    }
    {
        // Fill all 7935 entries and run the replacement scan a while.
        sfxtest::Method10Builder b;
        for (int i = 0; i < 8300; ++i) {
            if (i % 3 == 0) b.Literal(uint8_t(i * 7));
            else b.Reference(uint16_t(1 + (i * 31) % (b.HighestEntry() ? b.HighestEntry() : 1)));
        }
        Write(t, "full-dictionary", WithSeed(9, b.End()));
    }
    {
        // Each code names the newest entry, so strings grow by one byte a
        // code and fill a good part of the decode stack.
        sfxtest::Method10Builder b;
        b.Literal('c');
        b.Literal('d');
        for (int i = 0; i < 900; ++i) b.Reference(b.HighestEntry());
        Write(t, "long-strings", WithSeed(10, b.End()));
    }
    {
        sfxtest::Method10Builder b;
        for (int i = 0; i < 50; ++i) b.Literal(uint8_t(i));
        Write(t, "no-end-code", WithSeed(11, b.Unended()));
    }
}

std::vector<uint16_t> Range(uint16_t from, uint16_t to) {
    std::vector<uint16_t> v;
    for (uint32_t s = from; s <= to; ++s) v.push_back(uint16_t(s));
    return v;
}

void Method11Seeds() {
    const std::string t = "fuzz_method11";
    Write(t, "empty", WithSeed(1, {}));
    {
        sfxtest::Method11Builder b({'A', 'B', 256, 257});
        b.Literal('A');
        b.Literal('B');
        b.Match(3, 2);
        Write(t, "ababa", WithSeed(2, b.End()));
    }
    {
        // Literals and matches over more than the window, every distance
        // class and the longest match.
        std::vector<uint16_t> symbols = Range(32, 126);
        symbols.push_back(256);
        for (uint16_t s : Range(257, 300)) symbols.push_back(s);
        symbols.push_back(509);
        sfxtest::Method11Builder b(symbols);
        uint32_t written = 0;
        uint32_t x = 12345;
        while (written < 20000) {
            x = x * 1103515245u + 12345u;
            if (written < 10 || x % 3 == 0) {
                b.Literal(uint8_t(32 + (x >> 16) % 95));
                ++written;
            } else {
                const unsigned length = (x >> 8) % 7 == 0 ? 255 : 3 + (x >> 12) % 44;
                const uint32_t reach = written + 60 > 8192 ? 8192 : written + 60;
                const unsigned distance = 1 + (x >> 4) % reach;
                b.Match(length, distance);
                written += length;
            }
        }
        Write(t, "text-with-matches", WithSeed(3, b.End()));
    }
    {
        // 315 symbols give 628 entries; a width of 16 makes entries straddle
        // three bytes.
        std::vector<uint16_t> symbols = Range(0, 256);
        for (uint16_t s : Range(257, 314)) symbols.push_back(s);
        sfxtest::Method11Builder b(symbols, 16);
        for (int i = 0; i < 300; ++i) b.Literal(uint8_t(i * 13));
        b.Match(60, 1);
        Write(t, "wide-table", WithSeed(4, b.End()));
    }
    Write(t, "entry-count-630", WithSeed(5, {0x76, 0x02, 0x09, 0xFF, 0xFF}));
    Write(t, "entry-count-1", WithSeed(6, {0x01, 0x00, 0x08, 0x41, 0x42}));
}

// Files for the compressor round trips: each corner of the input that a
// compressor treats apart (runs, the run marker byte, data longer than the
// window or the dictionary, nothing to compress).
void RoundTripSeeds(const std::string& t) {
    Write(t, "empty", WithSeed(1, {}));
    Write(t, "one-byte", WithSeed(2, {'x'}));
    const std::string text =
        "It was the best of times, it was the worst of times, it was the age of wisdom.\r\n";
    ByteVec prose;
    for (int i = 0; i < 40; ++i) prose.insert(prose.end(), text.begin(), text.end());
    Write(t, "prose", WithSeed(3, prose));
    Write(t, "zeros", WithSeed(4, ByteVec(5000, 0)));
    ByteVec markers;
    for (int i = 0; i < 600; ++i) markers.push_back(i % 5 ? 0x90 : uint8_t(i));
    Write(t, "run-markers", WithSeed(5, markers));
    ByteVec noise;
    uint32_t x = 1;
    for (int i = 0; i < 3000; ++i) noise.push_back(uint8_t((x = x * 1103515245u + 12345u) >> 23));
    Write(t, "noise", WithSeed(6, noise));
    // A 9000-byte block repeated: its repeats lie just beyond the window.
    ByteVec far(noise.begin(), noise.end());
    while (far.size() < 9000) far.push_back(uint8_t(far.size() * 7));
    ByteVec twice = far;
    twice.insert(twice.end(), far.begin(), far.end());
    Write(t, "repeat-beyond-window", WithSeed(7, twice));
    ByteVec runs;
    for (int n = 1; n < 300; n += 37) runs.insert(runs.end(), size_t(n), uint8_t(n));
    Write(t, "runs-of-every-length", WithSeed(8, runs));
}

ByteVec StubInput(uint8_t switches, uint8_t answers, const ByteVec& archive);

// The data of an extension record for e (name given as text).
std::string Extension(MemberExtension e, const std::string& name = "") {
    if (!name.empty()) {
        e.has |= HasName;
        e.name = reinterpret_cast<const uint8_t*>(name.data());
        e.nameLength = static_cast<uint16_t>(name.size());
    }
    uint8_t out[ExtensionRecordMax];
    const uint32_t n = BuildExtension(e, out, sizeof out);
    return std::string(reinterpret_cast<const char*>(out), n);
}

// A field written byte by byte, for records that no builder writes.
std::string RawField(uint8_t tag, const std::string& data) {
    return std::string{char(tag), char(data.size() & 0xFF), char(data.size() >> 8)} + data;
}

// Members with their type 3 records, bare (no stub in front).
ByteVec WithExtensions(const std::vector<std::pair<sfx::MemberPlan, std::vector<std::string>>>& members) {
    ByteVec out;
    for (const auto& [m, records] : members) {
        sfx::AppendMemberHeader(out, sfx::MakeMemberHeader(m));
        out.insert(out.end(), m.data.begin(), m.data.end());
    }
    sfx::AppendEndMarker(out);
    for (size_t k = 0; k < members.size(); ++k) {
        if (!members[k].first.storedPath.empty())
            sfx::AppendRecord(out, RecordPath, uint16_t(k + 1), members[k].first.storedPath);
        for (const std::string& r : members[k].second) sfx::AppendRecord(out, RecordExtension, uint16_t(k + 1), r);
    }
    sfx::AppendEndOfList(out);
    return out;
}

// Extension records: long names into folders (one of them the planted link
// SUB/DEEP), a file in three parts, a chain that lies about its sizes, and
// hostile names, modes and records.
void ExtensionSeeds(const std::string& t) {
    const sfx::Bytes a{'p', 'a', 'r', 't', '-', '1'}, b{'p', 'a', 'r', 't', '-', '2'}, c{'e', 'n', 'd'};
    sfx::Bytes whole = a;
    whole.insert(whole.end(), b.begin(), b.end());
    whole.insert(whole.end(), c.begin(), c.end());
    auto member = [](const char* name, const sfx::Bytes& data) {
        return sfxtest::MakeSampleMember(name, MethodStored, data, data);
    };
    MemberExtension first{};
    first.has = HasMode | HasTime | HasWhole;
    first.mode = 0755;
    first.secondsLow = 0x80000000u;  // past 2038
    first.secondsHigh = 1;
    first.nanoseconds = 123456789;
    first.wholeSize = uint32_t(whole.size());
    first.wholeCrc32 = Crc32Update(0, uint32_t(whole.size()), whole.data());
    // A file in one member as create writes it: whole seconds, the CRC-32
    // alone.
    MemberExtension alone{};
    alone.has = HasMode | HasTime | HasFileCrc;
    alone.mode = 0644;
    alone.secondsLow = 1700000000u;
    alone.wholeCrc32 = Crc32Update(0, uint32_t(c.size()), c.data());
    MemberExtension part2{}, part3{};
    part2.has = part3.has = HasPart;
    part2.part = 2;
    part3.part = 3;
    const ByteVec joined = WithExtensions({
        {member("BIG.001", a), {Extension(first, "Big Folder/gro\xC3\x9F.bin")}},
        {member("BIG.002", b), {Extension(part2)}},
        {member("BIG.003", c), {Extension(part3)}},
        {member("LINKED.TXT", c), {Extension(MemberExtension{}, "SUB/DEEP/escaped.txt")}},
        {member("README.TXT", c), {Extension(MemberExtension{}, "README.TXT")}},
        {member("ALONE.TXT", c), {Extension(alone, "docs/alone.txt")}},
    });
    Write(t, "extension-parts-and-names", StubInput(0x03, 0xFF, joined));
    Write(t, "extension-without-paths", StubInput(0x01, 0x00, joined));

    MemberExtension lying = first;
    lying.wholeSize = uint32_t(a.size() + 1);
    const ByteVec lies = WithExtensions({
        {member("BIG.001", a), {Extension(lying, "lies.bin")}},
        {member("BIG.002", b), {Extension(part2)}},
        {member("BIG.003", c), {Extension(part3)}},
    });
    Write(t, "extension-lying-sizes", StubInput(0x03, 0xFF, lies));

    const std::string preamble("HOST\x01", 5);
    const ByteVec hostile = WithExtensions({
        {member("A.TXT", c), {preamble + RawField(FieldName, "../outside/A.TXT") + RawField(FieldMode, {'\xFF', '\x0F'})}},
        {member("B.TXT", c), {preamble + RawField(FieldName, std::string("ok\0/../B", 9))}},
        {member("C.TXT", c), {preamble + RawField(FieldName, "/tmp/C.TXT")}},
        {member("D.TXT", c), {preamble + RawField(FieldName, "SUB\\DEEP\\D.TXT")}},
        {member("E.TXT", c), {preamble + RawField(FieldName, "setid") + RawField(FieldMode, {'\xFF', '\x0F'})}},
        {member("F.TXT", c), {preamble + RawField(FieldName, std::string(4096, 'f'))}},
        {member("G.TXT", c), {preamble + RawField(FieldPart, {'\x01', '\x00'})}},
        {member("H.TXT", c), {Extension(part2)}},
        {member("I.TXT", c), {Extension(MemberExtension{}, "i"), Extension(MemberExtension{}, "again")}},
    });
    Write(t, "extension-hostile", StubInput(0x03, 0xFF, hostile));
}

// Stub runs: a switches byte and an answers byte in front of the archive.
ByteVec StubInput(uint8_t switches, uint8_t answers, const ByteVec& archive) {
    ByteVec out{switches, answers};
    out.insert(out.end(), archive.begin(), archive.end());
    return out;
}

// Folders and links as entry records (HENT, file number 0): a folder, a
// link that stays inside, one that climbs out, a chain, a hard link.
void TreeSeeds(const std::string& t, const std::string& both) {
    sfx::ArchivePlan plan;
    plan.members.push_back(sfxtest::MakeSampleMember("A.TXT", MethodStored, {'h', 'i'}, {'h', 'i'}));
    auto record = [](MemberExtension e) {
        uint8_t out[ExtensionRecordMax];
        const uint32_t n = BuildExtension(e, out, sizeof out);
        return sfx::Bytes(out, out + n);
    };
    MemberExtension file{};
    const std::string fileName = "lib/a.txt";
    file.has = HasName;
    file.name = reinterpret_cast<const uint8_t*>(fileName.data());
    file.nameLength = static_cast<uint16_t>(fileName.size());
    plan.members[0].extension = record(file);
    const struct {
        uint8_t kind;
        const char* name;
        const char* target;
    } entries[] = {
        {EntrySymlink, "bin/a", "../lib/a.txt"}, {EntrySymlink, "out", "../../x"}, {EntrySymlink, "l1", "lib/.."},
        {EntrySymlink, "l2", "l1/../x"},         {EntryHardLink, "b.txt", "lib/a.txt"}, {EntryFolder, "lib", nullptr},
    };
    for (const auto& en : entries) {
        MemberExtension e{};
        e.has = HasName | HasKind | HasMode | HasTime;
        e.kind = en.kind;
        e.name = reinterpret_cast<const uint8_t*>(en.name);
        e.nameLength = static_cast<uint16_t>(std::string(en.name).size());
        e.mode = 0700;
        e.secondsLow = 1000000000u;
        if (en.target) {
            e.has = (e.has & ~HasMode) | HasTarget;
            e.target = reinterpret_cast<const uint8_t*>(en.target);
            e.targetLength = static_cast<uint16_t>(std::string(en.target).size());
        }
        plan.entries.push_back(record(e));
    }
    const ByteVec tree = sfx::BuildSelfExtractor(plan);
    Write(t, "tree-links-and-folders", StubInput(0x03, 0xFF, tree));
    Write(both, "tree-links-and-folders", tree);
}

void StubSeeds() {
    const std::string t = "fuzz_stub";
    const std::string both = "fuzz_stub_tool";  // the archive alone
    const ByteVec sample = sfxtest::MakeSampleArchive().file;
    Write(t, "sample-overwrite-paths", StubInput(0x03, 0xFF, sample));
    Write(both, "sample", sample);
    Write(t, "sample-ask-and-decline", StubInput(0x02, 0x01, sample));
    Write(t, "sample-into-dir-no-pause", StubInput(0x0E, 0x00, sample));
    Write(t, "sample-comment-declined", StubInput(0x00, 0x00, sample));
    Write(t, "end-marker-only", StubInput(0x00, 0xFF, {0x1A, 0x00, 0xFE, 0x00}));
    // With bit 6 two bytes follow: the failing service and which call.
    ByteVec readFails{0x43, 0xFF, 0 /* read */, 9};
    readFails.insert(readFails.end(), sample.begin(), sample.end());
    Write(t, "sample-ninth-read-fails", readFails);
    ByteVec renameFails{0x41, 0xFF, 7 /* rename */, 0};
    renameFails.insert(renameFails.end(), sample.begin(), sample.end());
    Write(t, "sample-rename-fails", renameFails);
    Write(both, "end-marker-only", {0x1A, 0x00, 0xFE, 0x00});
    ByteVec damaged = sample;
    damaged.insert(damaged.begin(), {0x1A, 0x0C, 'x', 'y', 0x1A, 0x02});
    Write(t, "damaged-front", StubInput(0x03, 0xFF, damaged));
    Write(both, "damaged-front", damaged);
    ByteVec scattered = sample;
    for (size_t i = 40; i < scattered.size(); i += 97) scattered[i] ^= 0x5A;
    Write(both, "damaged-here-and-there", scattered);
    ByteVec cut(sample.begin(), sample.begin() + sample.size() / 2);
    Write(t, "cut-in-half", StubInput(0x03, 0xFF, cut));
    Write(both, "cut-in-half", cut);
    // Unsafe names and stored paths.
    sfx::ArchivePlan plan;
    for (const char* name : {"..", "A:B.TXT", "\\X.TXT", "OK.TXT"}) {
        sfx::MemberPlan m = sfxtest::MakeSampleMember(name, MethodStored, {'h', 'i'}, {'h', 'i'});
        m.name = name;
        plan.members.push_back(m);
    }
    plan.members.back().storedPath = "..\\UP\\";
    try {
        Write(t, "unsafe-names", StubInput(0x03, 0xFF, sfx::BuildSelfExtractor(plan)));
    } catch (const sfx::WriterError&) {
        // The writer refuses what it takes for a bad name; build it by hand.
        ByteVec out;
        for (const auto& m : plan.members) {
            MemberHeader h = sfx::MakeMemberHeader(m);
            sfx::AppendMemberHeader(out, h);
            out.insert(out.end(), m.data.begin(), m.data.end());
        }
        sfx::AppendEndMarker(out);
        sfx::AppendRecord(out, RecordPath, 4, "..\\UP\\");
        sfx::AppendEndOfList(out);
        Write(t, "unsafe-names", StubInput(0x03, 0xFF, out));
    }
    ExtensionSeeds(t);
    TreeSeeds(t, both);
}

// The data of an extension record for e, named name (empty: no name).
std::string ExtensionData(MemberExtension e, const std::string& name) {
    if (!name.empty()) {
        e.has |= HasName;
        e.name = reinterpret_cast<const uint8_t*>(name.data());
        e.nameLength = static_cast<uint16_t>(name.size());
    }
    std::string out(ExtensionRecordMax, '\0');
    out.resize(BuildExtension(e, reinterpret_cast<uint8_t*>(out.data()), ExtensionRecordMax));
    return out;
}

// Bare archives for sfxtool whose stored members carry extension records:
// long names with and without folders, a file in three parts, an unsafe
// name, a damaged record and a part with no file before it.
void ToolExtensionSeeds(const std::string& t) {
    struct Piece {
        const char* name;
        std::string data;
        std::string record;
    };
    const std::string whole = "part one|part two|three";
    MemberExtension first{};
    first.has = HasMode | HasTime | HasWhole;
    first.mode = 0755;
    first.secondsLow = 0xFFFFFFFFu, first.secondsHigh = -1, first.nanoseconds = 5;
    first.wholeSize = static_cast<uint32_t>(whole.size());
    first.wholeCrc32 = Crc32Update(0, static_cast<uint32_t>(whole.size()), reinterpret_cast<const uint8_t*>(whole.data()));
    MemberExtension part{};
    part.has = HasPart;
    MemberExtension plain{};
    plain.has = HasMode;
    plain.mode = 0644;
    std::vector<Piece> pieces = {
        {"README.TXT", "read me", ExtensionData(plain, "docs/Read Me.txt")},
        {"BIG.001", whole.substr(0, 9), ExtensionData(first, "big/whole.bin")},
    };
    part.part = 2;
    pieces.push_back({"BIG.002", whole.substr(9, 9), ExtensionData(part, "")});
    part.part = 3;
    pieces.push_back({"BIG.003", whole.substr(18), ExtensionData(part, "")});
    pieces.push_back({"EVIL.TXT", "evil", ExtensionData(plain, "../evil")});
    pieces.push_back({"DAMAGED.TXT", "damaged", std::string("HOST\x01\x02\x01\x00\x07", 9)});
    part.part = 2;
    pieces.push_back({"LOST.002", "lost", ExtensionData(part, "")});
    ByteVec out;
    for (const auto& p : pieces) {
        sfx::MemberPlan m;
        m.name = p.name;
        m.data.assign(p.data.begin(), p.data.end());
        m.expandedSize = static_cast<uint32_t>(p.data.size());
        m.crc = Crc16Update(0, static_cast<uint16_t>(m.data.size()), m.data.data());
        sfx::AppendMemberHeader(out, sfx::MakeMemberHeader(m));
        out.insert(out.end(), m.data.begin(), m.data.end());
    }
    sfx::AppendEndMarker(out);
    sfx::AppendRecord(out, RecordPath, 1, "DOCS\\");
    for (size_t i = 0; i < pieces.size(); ++i)
        sfx::AppendRecord(out, RecordExtension, static_cast<uint16_t>(i + 1), pieces[i].record);
    sfx::AppendEndOfList(out);
    Write(t, "extension-records", out);
}

// Damage as downloads and attackers leave it, for the first pass, the walk
// with --salvage (bit 7) and sfxtool: sizes near the wrap of a 32-bit
// position, C1 controls and direction marks in names, a record whose check
// no longer matches, archives cut inside the members and inside the records.
void DamageSeeds() {
    const std::string stub = "fuzz_stub", both = "fuzz_stub_tool", tool = "fuzz_tool";
    const ByteVec sample = sfxtest::MakeSampleArchive().file;
    auto member = [](const char* name, const sfx::Bytes& data) {
        return sfxtest::MakeSampleMember(name, MethodStored, data, data);
    };
    const sfx::Bytes hi{'h', 'i'};

    // A header whose size reaches past the largest position, a record whose
    // length would wrap the position behind it.
    ByteVec huge;
    {
        sfx::MemberPlan m = member("HUGE.TXT", hi);
        MemberHeader h = sfx::MakeMemberHeader(m);
        h.compressedSize = 0x7FFFFFFFu;
        sfx::AppendMemberHeader(huge, sfx::MakeMemberHeader(member("A.TXT", hi)));
        huge.insert(huge.end(), hi.begin(), hi.end());
        sfx::AppendMemberHeader(huge, h);
        huge.insert(huge.end(), hi.begin(), hi.end());
        sfx::AppendEndMarker(huge);
        const ExtRecordHeader r{RecordMarker, RecordComment, 1, 0xFFFFFFF0u};
        const auto* p = reinterpret_cast<const uint8_t*>(&r);
        huge.insert(huge.end(), p, p + sizeof r);
        sfx::AppendEndOfList(huge);
    }
    Write(stub, "sizes-near-the-wrap", StubInput(0x03, 0xFF, huge));
    Write(stub, "sizes-near-the-wrap-salvaged", StubInput(0x83, 0xFF, huge));
    Write(both, "sizes-near-the-wrap", huge);
    Write(tool, "sizes-near-the-wrap", huge);

    const ByteVec shown = WithExtensions({
        {member("CSI.TXT", hi), {Extension(MemberExtension{}, "clear\xC2\x9B" "2J\xC2\x9D" "0;t\xC2\x9C.txt")}},
        {member("RLO.TXT", hi), {Extension(MemberExtension{}, "invoice\xE2\x80\xAEtxt.exe")}},
        {member("BAD.TXT", hi), {Extension(MemberExtension{}, "x/\x9B" "2Jy")}},
    });
    Write(stub, "names-with-c1-and-direction-marks", StubInput(0x03, 0xFF, shown));
    Write(tool, "names-with-c1-and-direction-marks", shown);

    ByteVec flipped = WithExtensions({{member("MOD.PYC", hi), {Extension(MemberExtension{}, "test/__pycache__/m.pyc")}}});
    const std::string key = "pycache";
    const auto at = std::search(flipped.begin(), flipped.end(), key.begin(), key.end());
    if (at != flipped.end()) at[2] = '6';
    Write(stub, "record-check-fails", StubInput(0x03, 0xFF, flipped));
    Write(tool, "record-check-fails", flipped);

    ByteVec inRecords = sample;
    inRecords.resize(inRecords.size() - 3);
    ByteVec inMembers(sample.begin(), sample.begin() + sample.size() / 3);
    Write(stub, "cut-in-the-records", StubInput(0x03, 0xFF, inRecords));
    Write(stub, "cut-in-the-records-salvaged", StubInput(0x83, 0xFF, inRecords));
    Write(stub, "cut-in-the-members-salvaged", StubInput(0x83, 0xFF, inMembers));
    Write(tool, "cut-in-the-records", inRecords);
}

// Files for sfxtool: the archive bare, behind a stub image with the field
// tag, behind an MZ image without it, and damaged.
void ToolSeeds() {
    const std::string t = "fuzz_tool";
    const ByteVec sample = sfxtest::MakeSampleArchive().file;
    Write(t, "bare-archive", sample);
    ByteVec stub(96, 0);
    stub[0] = 'M';
    stub[1] = 'Z';
    const std::string tag = std::string("<SFXSTUB") + "-FIELDS>";
    std::copy(tag.begin(), tag.end(), stub.begin() + 32);
    ByteVec tagged = stub;
    for (int i = 0; i < 4; ++i) tagged[48 + i] = uint8_t(stub.size() >> (8 * i));
    tagged.insert(tagged.end(), sample.begin(), sample.end());
    Write(t, "behind-tagged-stub", tagged);
    // An MZ image of one 512-byte page: bytes in the last page 96, pages 1.
    ByteVec mz(96, 0);
    mz[0] = 'M';
    mz[1] = 'Z';
    mz[2] = 96;
    mz[4] = 1;
    mz.insert(mz.end(), sample.begin(), sample.end());
    Write(t, "behind-mz-image", mz);
    ByteVec damaged = sample;
    for (size_t i = 40; i < damaged.size(); i += 97) damaged[i] ^= 0x5A;
    Write(t, "damaged", damaged);
    Write(t, "empty", {});
    ToolExtensionSeeds(t);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS-DIR\n", argv[0]);
        return 2;
    }
    Root = argv[1];
    Method10Seeds("fuzz_method10");
    Method10Seeds("fuzz_method10_portable");
    Method10Seeds("fuzz_method10_paths");
    Method11Seeds();
    StubSeeds();
    ToolSeeds();
    DamageSeeds();
    RoundTripSeeds("fuzz_encode10");
    RoundTripSeeds("fuzz_encode11");
    return 0;
}
