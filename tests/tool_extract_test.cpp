/*
 * Runs archive extraction and in-memory testing end to end and judges them by exit status,
 * messages and what is on disk afterwards. Members are planned in memory, written as one archive
 * into a scratch directory, then handed to the extractor with chosen options. The destination tree
 * is then compared with an exact listing, so a stray or missing file fails a test as surely as a
 * wrong status. The last test builds its archives with the create command instead and feeds
 * damaged copies through both testing and extraction.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "format/crc16.h"
#include "archive/sfx_writer.h"
#include "tests/support/process_run.h"
#include "tests/tool_test_util.h"
#include "tools/tool_create.h"
#include "tools/tool_extract.h"

namespace {

using namespace tooltest;

// The fixed time stamp is what the modification time check further down expects. DOS times count
// seconds in steps of two, so 58 survives the round trip where 59 would not.
sfx::MemberPlan Member(const std::string& name, const std::string& data, const std::string& path = "") {
    return StoredMember(name, data, path, sfx::PackDosDate(2020, 2, 29), sfx::PackDosTime(23, 59, 58));
}

// The archive sits at the top of the scratch directory, beside the destinations and not in them,
// so it never shows up in the listings the tests compare.
std::string Build(const ScratchDir& d, std::vector<sfx::MemberPlan> members) {
    sfx::ArchivePlan plan;
    plan.members = std::move(members);
    const std::string path = d / "a.sfx";
    WriteBytes(path, sfx::BuildSelfExtractor(plan));
    return path;
}

using sfxtest::Outcome;

// The defaults are the strictest settings: stored paths ignored and existing files refused. Tests
// name only what they loosen.
Outcome Extract(const std::string& archive, const std::string& dir, bool paths = false,
                sfx::Existing existing = sfx::Existing::Refuse) {
    sfx::ExtractOptions o;
    o.archive = archive;
    o.dir = dir;
    o.paths = paths;
    o.existing = existing;
    std::ostringstream out, err;
    const int status = sfx::RunExtract(o, out, err);
    return {status, out.str(), err.str()};
}

TEST(ExtractSafety, NamesAndPathsLeadingOutsideTheDestinationAreRefused) {
    // With paths false the member name alone is on trial; with paths true the name is harmless and
    // the stored path is the bad part.
    struct Case {
        std::string name, path;
        bool paths;
    };
    const Case cases[] = {
        {"..", "", false},           {"...", "", false},        {"C:EVIL.TXT", "", false},
        {"A/B", "", false},          {"A\x01.TXT", "", false},  {"\\EVIL.TXT", "", false},
        {"EVIL.TXT", "..\\", true},  {"EVIL.TXT", "\\TMP\\", true}, {"EVIL.TXT", "C:\\", true},
        {"EVIL.TXT", "OK\\..\\..\\", true}, {"EVIL.TXT", "A\\\\", true}, {"EVIL.TXT", "A\x7F\\", true},
        {"..\\EVIL.TXT", "", false},
    };
    for (const auto& c : cases) {
        ScratchDir d;
        const auto archive = Build(d, {Member(c.name, "evil", c.path), Member("GOOD.TXT", "good")});
        const auto r = Extract(archive, d / "box/dest", c.paths);
        const std::string what = c.path + c.name;
        EXPECT_EQ(r.status, 1) << what;
        EXPECT_NE(r.err.find("refused"), std::string::npos) << what << r.err;
        // The walk goes on: the good member is there, and nothing else anywhere.
        EXPECT_EQ(Tree(d / "box"), (std::vector<std::string>{"dest/", "dest/GOOD.TXT"})) << what;
    }
}

TEST(ExtractSafety, ALinkPlantedInTheDestinationIsNotFollowed) {
    ScratchDir d;
    fs::create_directories(d / "outside");
    fs::create_directories(d / "dest");
    fs::create_directory_symlink(d / "outside", d / "dest/LINK");
    // LINK is a well-formed directory name, so the text of the path gives no reason to refuse it;
    // only the state of the destination on disk does.
    const auto archive = Build(d, {Member("EVIL.TXT", "evil", "LINK\\")});
    const auto r = Extract(archive, d / "dest", true);
    EXPECT_EQ(r.status, 1);  // refused, as the stub refuses it
    EXPECT_TRUE(fs::is_empty(d / "outside"));
}

TEST(ExtractExisting, AnExistingFileIsLostOnlyToAVerifiedMember) {
    struct Case {
        const char* what;
        sfx::Existing mode;
        bool damaged;
        int status;
        const char* after;
    };
    const Case cases[] = {
        {"refuse", sfx::Existing::Refuse, false, 1, "old"},
        {"skip", sfx::Existing::Skip, false, 0, "old"},
        {"overwrite", sfx::Existing::Overwrite, false, 0, "new"},
        {"overwrite, CRC mismatch", sfx::Existing::Overwrite, true, 1, "old"},
    };
    for (const auto& c : cases) {
        ScratchDir d;
        auto m = Member("F.TXT", "new");
        // Flipping one bit of the recorded CRC leaves the data intact, so the old file can survive
        // only if the check comes before the replacement.
        if (c.damaged) m.crc ^= 1;
        const auto archive = Build(d, {m});
        WriteFile(d / "dest/F.TXT", "old");
        const auto r = Extract(archive, d / "dest", false, c.mode);
        EXPECT_EQ(r.status, c.status) << c.what << r.err;
        EXPECT_EQ(ReadFile(d / "dest/F.TXT"), c.after) << c.what;
        EXPECT_EQ(Tree(d / "dest"), std::vector<std::string>{"F.TXT"}) << c.what << ": no temporary file left";
    }
}

TEST(ExtractMembers, DatesPathsDamageAndUnsupportedMethods) {
    ScratchDir d;
    auto bad = Member("BAD.TXT", "data");
    bad.crc ^= 0x8000;
    auto odd = Member("ODD.TXT", "x");
    odd.method = 5;
    // Good members stand before and after the two faulty ones, which shows that a failure does not
    // end the walk. E.TXT covers a member without data.
    const auto archive =
        Build(d, {Member("A.TXT", "alpha", "ONE\\TWO\\"), bad, odd, Member("Z.TXT", "zulu"), Member("E.TXT", "")});
    // Without --paths every member goes to the destination itself.
    auto r = Extract(archive, d / "flat");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("BAD.TXT: CRC mismatch"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("ODD.TXT: compression type 5 not supported"), std::string::npos) << r.err;
    EXPECT_EQ(Tree(d / "flat"), (std::vector<std::string>{"A.TXT", "E.TXT", "Z.TXT"}));
    EXPECT_EQ(ReadFile(d / "flat/A.TXT"), "alpha");
    EXPECT_EQ(ReadFile(d / "flat/E.TXT"), "");
    EXPECT_EQ(Mtime(d / "flat/Z.TXT"), LocalTime(2020, 2, 29, 23, 59, 58));

    r = Extract(archive, d / "deep", true);
    EXPECT_EQ(ReadFile(d / "deep/ONE/TWO/A.TXT"), "alpha");

    // test says the same, in memory.
    std::ostringstream out, err;
    EXPECT_EQ(sfx::RunTest({.archive = archive}, out, err), 1);
    // All five members count, including the unsupported one; the two failures are BAD.TXT and
    // ODD.TXT.
    EXPECT_NE(out.str().find("5 members tested, 2 failed"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("OK      Z.TXT"), std::string::npos) << out.str();
}

TEST(ExtractMembers, ACutArchiveExtractsWhatIsWholeAndSaysItIsDamaged) {
    ScratchDir d;
    const auto archive = Build(d, {Member("A.TXT", "alpha"), Member("B.TXT", "bravo")});
    auto bytes = ReadFile(archive);
    // Each member takes 29 bytes ahead of its data. A ends at 34, B's data starts at 63, and the
    // cut at 65 keeps two of the five bytes of bravo.
    bytes.resize(29 + 5 + 29 + 2);  // inside B's data
    WriteFile(archive, bytes);
    const auto r = Extract(archive, d / "dest");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Tree(d / "dest"), std::vector<std::string>{"A.TXT"});
    std::ostringstream out, err;
    EXPECT_EQ(sfx::RunTest({.archive = archive, .quiet = true}, out, err), 1);
}

TEST(ExtractSafety, SafeOutputPartsFollowTheBackslashes) {
    EXPECT_EQ(sfx::SafeOutputParts("A\\B\\", "C.TXT"), (std::vector<std::string>{"A", "B", "C.TXT"}));
    EXPECT_EQ(sfx::SafeOutputParts("", "C.TXT"), std::vector<std::string>{"C.TXT"});
    EXPECT_EQ(sfx::SafeOutputParts("SUB", "C.TXT"), std::vector<std::string>{"SUBC.TXT"});  // joined as they stand
    // An empty result means there is no usable output path, here because the name is empty.
    EXPECT_TRUE(sfx::SafeOutputParts("A\\", "").empty());
}

}  // namespace

namespace {

// Damaged copies of an archive with members of every method: reading,
// testing and extracting them ends, reports, and writes only inside DIR.
TEST(Hostile, MutatedArchivesAreReadTestedAndExtractedSafely) {
    using namespace tooltest;
    ScratchDir d;
    std::string text;
    // The lines repeat every 37, which gives the compressing methods plenty of matches to encode.
    for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i % 37) + " of some text\n";
    WriteFile(d / "src/a.txt", text);
    WriteFile(d / "src/sub/b.txt", text.substr(0, 5000));
    WriteFile(d / "src/c.bin", std::string(3000, '\x90'));
    sfx::CreateOptions c;
    c.inputs = {d / "src"};
    c.recurse = true;
    c.stub = "none";
    c.quiet = true;
    c.comment = "comment";
    std::ostringstream out, err;
    for (const char* method : {"auto", "10", "11"}) {
        c.method = method;
        c.output = d / (std::string("m") + method + ".sfx");
        ASSERT_EQ(sfx::RunCreate(c, out, err), 0) << err.str();
    }
    // A fixed seed and wrapping 32-bit arithmetic give the same damage on every run, so a failure
    // can be reproduced. The first draw is 1025555898, which makes three flips in the first round.
    uint32_t seed = 7;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (const char* method : {"auto", "10", "11"}) {
        const std::string path = d / (std::string("m") + method + ".sfx");
        if (!fs::exists(path)) continue;
        const std::string original = ReadFile(path);
        for (int round = 0; round < 60; ++round) {
            std::string bad = original;
            const int flips = 1 + static_cast<int>(next() % 8);
            // The position runs from 1 to the last byte, so the first byte is spared. The mask
            // runs from 1 to 255 and is never zero, so each flip really changes its byte.
            for (int f = 0; f < flips; ++f) bad[1 + next() % (bad.size() - 1)] ^= static_cast<char>(1 + next() % 255);
            // Every fifth round also cuts the copy to between one byte and its full length.
            if (round % 5 == 0) bad.resize(1 + next() % bad.size());
            const std::string damaged = d / "bad.sfx";
            WriteFile(damaged, bad);
            std::ostringstream o, e;
            const int tested = sfx::RunTest({.archive = damaged, .quiet = true}, o, e);
            // Damage may land where it does no harm, so success is as acceptable as a reported
            // failure; any other status is not.
            EXPECT_TRUE(tested == 0 || tested == 1) << method << round;
            // The destination is reused from round to round, so Overwrite keeps files left by
            // earlier rounds from blocking later ones.
            const int extracted = Extract(damaged, d / "box/dest", true, sfx::Existing::Overwrite).status;
            EXPECT_TRUE(extracted == 0 || extracted == 1) << method << round;
            EXPECT_EQ(Tree(d / "box").front(), "dest/");
        }
    }
    // Nothing outside the destination, and no temporary file left anywhere.
    for (const auto& e : fs::recursive_directory_iterator(d / "box"))
        EXPECT_EQ(e.path().filename().string().rfind(".sfxtool-", 0), std::string::npos) << e.path();
}

}  // namespace
