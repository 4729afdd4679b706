// Method 14 in solid groups through sfxtool: trees made with -m lzma come
// back through test and extract; groups are cut where --solid says and the
// links point at their heads; a member taken alone out of the middle of a
// group comes out right; damage in one group leaves the next one whole; and
// create refuses the method where the DOS stub would have to read it.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "format/method14_member.h"
#include "archive/sfx_reader.h"
#include "tests/support/process_run.h"
#include "tests/tool_test_util.h"
#include "tools/tool_create.h"
#include "tools/tool_extract.h"
#include "tools/tool_test.h"

namespace {

using namespace tooltest;

using sfxtest::Outcome;

// Runs create inside the test process, so a refusal comes back as a status and text. The options
// are a copy, and an empty stub becomes "none" here; a test that wants a DOS stub must name it.
Outcome Create(sfx::CreateOptions o) {
    std::ostringstream out, err;
    if (o.stub.empty()) o.stub = "none";
    o.quiet = true;
    const int status = sfx::RunCreate(o, out, err);
    return {status, out.str(), err.str()};
}

// The names are patterns for the members to take; an empty list takes the whole archive. Stored
// folders are kept, so the result can be compared with the source tree.
Outcome Extract(const std::string& archive, const std::string& dir, std::vector<std::string> names = {}) {
    sfx::ExtractOptions o;
    o.archive = archive;
    o.dir = dir;
    o.paths = true;
    o.quiet = true;
    o.select.include = std::move(names);
    std::ostringstream out, err;
    const int status = sfx::RunExtract(o, out, err);
    return {status, out.str(), err.str()};
}

Outcome TestArchive(const std::string& archive) {
    std::ostringstream out, err;
    const int status = sfx::RunTest({.archive = archive, .quiet = true}, out, err);
    return {status, out.str(), err.str()};
}

// A source tree as people ship one: many small text files that repeat one
// another's words, a few binaries, an empty file.
void MakeTree(const std::string& top, size_t files, uint32_t seed) {
    // The standard fixes the output of mt19937 and no distribution is used, so a seed gives the
    // same tree with every library. Changing the order of the rng() calls changes all files made
    // after that point.
    std::mt19937 rng(seed);
    static const char* words[] = {"#include ", "<stdint.h>\n", "static ", "int ", "return ", "value", ";\n",
                                  "void ", "(void) {\n", "}\n", "// ", "the count of "};
    for (size_t i = 0; i < files; ++i) {
        std::string text;
        // Gives 50 to 3049 as the size to reach. The last word may run over it: from 3048 bytes,
        // the 13 of "the count of " make 3061.
        const size_t n = 50 + rng() % 3000;
        while (text.size() < n) text += words[rng() % 12];
        // The folder follows from the number: file 25 goes to dir4, as 25 % 7 is 4. The test that
        // extracts one member relies on that path.
        WriteFile(top + "/src/dir" + std::to_string(i % 7) + "/file" + std::to_string(i) + ".c", text);
    }
    // At 70000 bytes this is the largest file of the tree, bigger than the group sizes of 20000,
    // 30000, 40000 and 64 KiB used below. The bound on group size in the links test repeats the
    // number.
    std::string binary(70000, '\0');
    for (auto& b : binary) b = static_cast<char>(rng() % 7 == 0 ? rng() : 0x90);
    WriteFile(top + "/bin/tool", binary);
    for (const char* empty : {"/empty", "/empty2", "/empty3"}) WriteFile(top + empty, "");
}

// Leaves solid unset, which is not the same as 0: with 0 every member becomes a group of its own.
sfx::CreateOptions Lzma(const std::string& out, const std::string& in) {
    sfx::CreateOptions o;
    o.output = out;
    o.inputs = {in};
    o.recurse = true;
    o.method = "lzma";
    return o;
}

std::vector<uint8_t> Bytes(const std::string& path) {
    const std::string s = ReadFile(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

TEST(ToolSolid, ATreeInSolidGroupsComesBackThroughTestAndExtract) {
    ScratchDir d;
    MakeTree(d / "t", 300, 1);
    sfx::CreateOptions o = Lzma(d / "a.sfx", d / "t");
    // The 300 texts average about 1.5 KB, so the tree holds roughly half a megabyte and spans
    // several groups.
    o.solid = 64 * 1024;
    ASSERT_EQ(Create(o).status, 0);
    const Outcome tested = TestArchive(d / "a.sfx");
    EXPECT_EQ(tested.status, 0) << tested.out << tested.err;
    const Outcome x = Extract(d / "a.sfx", d / "x");
    EXPECT_EQ(x.status, 0) << x.err;
    // diff -r fails on a file missing from either side as well as on differing bytes.
    EXPECT_EQ(RunCommand("diff -r " + Quote(d / "t") + " " + Quote(d / "x")).status, 0);
}

TEST(ToolSolid, GroupsAreCutAtTheSizeGivenAndLinksPointAtTheirHeads) {
    ScratchDir d;
    MakeTree(d / "t", 120, 2);
    // The three sizes give one group for each member, several groups, and a single group for the
    // whole tree. 1 GiB is also the largest size create accepts.
    for (uint64_t solid : {uint64_t(0), uint64_t(20000), uint64_t(1) << 30}) {
        SCOPED_TRACE(solid);
        sfx::CreateOptions o = Lzma(d / "a.sfx", d / "t");
        o.solid = solid;
        o.force = true;
        ASSERT_EQ(Create(o).status, 0);
        const auto bytes = Bytes(d / "a.sfx");
        const sfx::Archive a = sfx::ReadArchive(bytes, sfx::FindArchiveStart(bytes));
        size_t heads = 0;
        uint64_t groupBytes = 0;
        // State of the walk: head is the member that opened the current group, fields its parsed
        // head, and groupBytes the expanded bytes of the group met so far.
        const sfx::Member* head = nullptr;
        GroupHead fields{};
        for (const sfx::Member& m : a.members) {
            ASSERT_EQ(m.header.method, Method14);
            const uint8_t* data = bytes.data() + m.dataOffset;
            // The first data byte tells a head from a link. A new head closes the group before it,
            // whose sum must then equal the size its head promised.
            if (data[0] == GroupStarts) {
                if (head) {
                    EXPECT_EQ(groupBytes, fields.groupSize);
                }
                ASSERT_TRUE(ParseGroupHead(data, m.header.compressedSize, m.header.expandedSize, &fields));
                ++heads;
                head = &m;
                groupBytes = m.header.expandedSize;
                continue;
            }
            GroupLink link{};
            ASSERT_TRUE(ParseGroupLink(data, m.header.compressedSize, &link));
            ASSERT_NE(head, nullptr);
            // back is the distance in bytes between the two member headers, and start is the
            // member's place in the group's expanded bytes. After a head of 1000 bytes, a link of
            // 500 starts at 1000 and the next one at 1500.
            EXPECT_EQ(m.headerOffset - link.back, head->headerOffset);
            EXPECT_EQ(link.start, groupBytes);
            // A group may pass the size asked for by one member at most, hence the 70000 of the
            // largest file: for 20000 the bound is 90000.
            EXPECT_LE(groupBytes + m.header.expandedSize, std::max<uint64_t>(solid, 1) + 70000);
            groupBytes += m.header.expandedSize;
        }
        const size_t expectAtLeast = solid == 0 ? a.members.size() : solid == 20000 ? 6 : 1;
        const size_t expectAtMost = solid == 0 || solid == 20000 ? a.members.size() : 1;
        EXPECT_GE(heads, expectAtLeast);
        EXPECT_LE(heads, expectAtMost);
        EXPECT_EQ(TestArchive(d / "a.sfx").status, 0);
    }
}

TEST(ToolSolid, TheSameBytesForEveryJobsCount) {
    ScratchDir d;
    MakeTree(d / "t", 80, 3);
    std::string first;
    for (unsigned jobs : {1u, 3u, 8u}) {
        sfx::CreateOptions o = Lzma(d / "a.sfx", d / "t");
        o.solid = 30000;
        o.jobs = jobs;
        o.force = true;
        ASSERT_EQ(Create(o).status, 0);
        // The run with one job comes first and is the reference for the others.
        if (first.empty()) {
            first = ReadFile(d / "a.sfx");
        } else {
            // Compared as a bool, so that a mismatch prints the jobs count and not two binary
            // archives.
            EXPECT_TRUE(ReadFile(d / "a.sfx") == first) << jobs;
        }
    }
}

TEST(ToolSolid, AMemberFromTheMiddleOfAGroupComesOutAlone) {
    ScratchDir d;
    MakeTree(d / "t", 40, 4);
    ASSERT_EQ(Create(Lzma(d / "a.sfx", d / "t")).status, 0);
    // The pattern is in capitals and names no folder, yet it has to find src/dir4/file25.c.
    const Outcome x = Extract(d / "a.sfx", d / "x", {"*FILE25.C"});
    EXPECT_EQ(x.status, 0) << x.err;
    EXPECT_EQ(Tree(d / "x"), (std::vector<std::string>{"src/", "src/dir4/", "src/dir4/file25.c"}));
    EXPECT_EQ(ReadFile(d / "x/src/dir4/file25.c"), ReadFile(d / "t/src/dir4/file25.c"));
}

TEST(ToolSolid, DamageInOneGroupLeavesTheNextWhole) {
    ScratchDir d;
    MakeTree(d / "t", 60, 5);
    sfx::CreateOptions o = Lzma(d / "a.sfx", d / "t");
    o.solid = 40000;
    ASSERT_EQ(Create(o).status, 0);
    // Offsets read from the good file hold for each damaged copy, because every case changes bytes
    // in place and none changes the length.
    const auto good = Bytes(d / "a.sfx");
    const sfx::Archive a = sfx::ReadArchive(good, sfx::FindArchiveStart(good));
    std::vector<size_t> heads;
    for (size_t i = 0; i < a.members.size(); ++i)
        if (good[a.members[i].dataOffset] == GroupStarts) heads.push_back(i);
    // Three groups are needed so that a whole one stands on either side of the damaged one, and
    // heads[2] is read next.
    ASSERT_GE(heads.size(), 3u);
    const size_t firstOfThird = heads[2];

    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    const sfx::Member& second = a.members[heads[1]];
    // Taken to be a link, so the second group must have at least two members; keep that in mind
    // when changing the seed or the group size.
    const sfx::Member& link = a.members[heads[1] + 1];
    // All the damage lies in the second group: three cases hit the data of its head, two the link
    // behind it.
    const std::vector<Case> cases = {
        {"a byte of the stream flipped", [&](auto& b) { b[second.dataOffset + GroupHeadBytes + 40] ^= 0x55; }},
        {"the stream cut short by its header",
         [&](auto& b) {
             // The size stays in the header; the stream's second half is noise.
             for (uint32_t k = second.header.compressedSize / 2; k < second.header.compressedSize; ++k)
                 b[second.dataOffset + k] = static_cast<uint8_t>(k * 7);
         }},
        {"the head's properties beyond the models", [&](auto& b) { b[second.dataOffset + 1] = 224; }},
        {"a link pointing past its head", [&](auto& b) { b[link.dataOffset + 1] ^= 0x10; }},
        {"a link starting beyond its group", [&](auto& b) { b[link.dataOffset + 8] = 0x7F; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto bad = good;
        c.damage(bad);
        WriteBytes(d / "bad.sfx", bad);
        // Files left by the case before would otherwise hide a member that this extraction failed
        // to write.
        fs::remove_all(d / "x");
        const Outcome x = Extract(d / "bad.sfx", d / "x");
        EXPECT_EQ(x.status, 1) << x.err;
        // Every member of the first and third groups is there and right.
        for (size_t i = 0; i < a.members.size(); ++i) {
            // Which members of the damaged group survive depends on the case, so none of them is
            // compared.
            if (i >= heads[1] && i < firstOfThird) continue;
            const std::string rel = a.members[i].longName;
            EXPECT_EQ(ReadFile(d / ("x/" + rel)), ReadFile(d / ("t/" + rel))) << rel;
        }
        EXPECT_EQ(TestArchive(d / "bad.sfx").status, 1);
    }
}

TEST(ToolSolid, TheMethodIsRefusedWhereTheDosStubWouldReadIt) {
    ScratchDir d;
    WriteFile(d / "in.txt", "text");
    struct Case {
        const char* what;
        std::function<void(sfx::CreateOptions&)> set;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"--stub dos", [](auto& o) { o.stub = "dos"; }, "--stub dos"},
        {"--stub dos+windows", [](auto& o) { o.stub = "dos+windows"; }, "--stub dos+windows"},
        {"--dos-only", [](auto& o) { o.dosOnly = true; }, "--dos-only"},
        {"--smallest with --dos-only", [](auto& o) { o.method = "auto", o.smallest = true, o.dosOnly = true; },
         "--dos-only"},
        {"--solid with -m 11", [](auto& o) { o.method = "11", o.solid = 1000; }, "--solid is method 14's"},
        {"--solid above 1 GiB", [](auto& o) { o.solid = (uint64_t(1) << 30) + 1; }, "at most"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sfx::CreateOptions o;
        o.output = d / "a.sfx";
        o.inputs = {d / "in.txt"};
        o.method = "lzma";
        // Runs after the method is set, so that a case can replace it, as the one with -m 11 does.
        c.set(o);
        const Outcome r = Create(o);
        EXPECT_EQ(r.status, 3);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // A refusal must come before any archive is left at the output path.
        EXPECT_FALSE(fs::exists(d / "a.sfx"));
    }
}

TEST(ToolSolid, AutoNeverPicksTheMethodButSolidAndSmallestDo) {
    ScratchDir d;
    MakeTree(d / "t", 20, 6);
    // Creates an archive from a copy of the options and returns the set of methods its members
    // use. A set equal to {Method14} thus means that every member has it, the empty files
    // included.
    auto methods = [&](sfx::CreateOptions o) {
        o.output = d / "a.sfx";
        o.inputs = {d / "t"};
        o.recurse = true;
        o.force = true;
        EXPECT_EQ(Create(o).status, 0);
        const auto bytes = Bytes(d / "a.sfx");
        std::set<int> seen;
        for (const auto& m : sfx::ReadArchive(bytes, sfx::FindArchiveStart(bytes)).members) seen.insert(m.header.method);
        return seen;
    };
    sfx::CreateOptions automatic;
    automatic.best = true;  // every method that auto knows is tried
    EXPECT_EQ(methods(automatic).count(Method14), 0u);
    sfx::CreateOptions smallest;
    smallest.smallest = true;
    EXPECT_EQ(methods(smallest), std::set<int>{Method14});
    // No method is named here: giving solid at all selects method 14, even with the value 0.
    sfx::CreateOptions solid;
    solid.solid = 0;
    EXPECT_EQ(methods(solid), std::set<int>{Method14});
}

TEST(ToolSolid, SizesForSolidAreReadAsBytesOrWithAUnit) {
    // Units are powers of 1024 in either case, so 500K is 512000. The last bad value is all digits
    // and a valid unit, but its product doesn't fit in 64 bits.
    EXPECT_EQ(sfx::ParseByteCount("0"), 0u);
    EXPECT_EQ(sfx::ParseByteCount("500K"), 500u << 10);
    EXPECT_EQ(sfx::ParseByteCount("32m"), 32u << 20);
    EXPECT_EQ(sfx::ParseByteCount("1G"), 1u << 30);
    for (const char* bad : {"", "M", "12MB", "-1", "1.5M", "99999999999999G"})
        EXPECT_FALSE(sfx::ParseByteCount(bad).has_value()) << bad;
    // 256 MiB of input gives groups of 64 MiB, a quarter of it; the small and the large input are
    // held at the lower and the upper limit.
    EXPECT_EQ(sfx::SolidGroupSize(10u << 20), sfx::SolidGroupMin);
    EXPECT_EQ(sfx::SolidGroupSize(uint64_t(256) << 20), uint64_t(64) << 20);
    EXPECT_EQ(sfx::SolidGroupSize(uint64_t(4) << 30), sfx::SolidGroupMax);
}

}  // namespace
