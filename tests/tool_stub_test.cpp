// Self-extracting files made by create, run through the host stub: every
// file comes back byte for byte, with its date, its stored path and the
// comments on the console.
#include <gtest/gtest.h>

#include <sstream>

#include "format/crc16.h"
#include "archive/sfx_reader.h"
#include "archive/sfx_writer.h"
#include "tests/tool_test_util.h"
#include "tools/file_io.h"
#include "tools/tool_list.h"
#include "tools/tool_create.h"

namespace {

using namespace tooltest;
using sfx::Bytes;

// Builds self-extracting files, runs them as separate processes and compares what lands on disk
// and on the console with what went in. The first test packs a source tree through RunCreate once
// per method setting, looks at the methods the reader finds in the result, then unpacks into a
// fresh folder and checks contents, times and output. The second builds an archive in memory,
// damages it at computed offsets and gives the same bytes to ReadArchive and to the stub, so that
// the two readings can be compared. Both use Tree to notice a file too many or too few.
TEST(WithStub, FilesMadeByCreateExtractByteExactWithDatesPathsAndComments) {
    ScratchDir d;
    std::string big;
    // The nine-letter pattern repeats, so the data compresses well. Every 20000 characters the
    // letters move up by one; i / 20000 ends at 7, so the highest letter is 'd' + 7 = 'k'.
    for (int i = 0; i < 150000; ++i) big.push_back(static_cast<char>("abcabcabd"[i % 9] + i / 20000));
    const std::pair<const char*, std::string> files[] = {
        {"top.txt", "top level\r\n"},
        {"docs/Read Me.txt", "read me"},
        {"docs/big.dat", big},
        {"docs/deeper/empty", ""},
    };
    // An even second fits the two-second steps of a DOS time.
    const time_t when = LocalTime(2019, 12, 31, 23, 58, 44);
    for (const auto& [path, data] : files) {
        WriteFile(d / ("src/" + std::string(path)), data);
        SetMtime(d / ("src/" + std::string(path)), when);
    }
    WriteFile(d / "notes.tsv", (d / "src/docs/big.dat") + "\tthe big one\n");
    // The method is part of the output's name and of the run folder's name, so the three rounds
    // share only the source tree and the notes.
    for (const std::string method : {"auto", "10", "11"}) {
        sfx::CreateOptions o;
        o.output = d / ("setup" + method + ".exe");
        o.inputs = {d / "src"};
        o.recurse = true;
        o.method = method;
        o.comment = "Welcome to the demo";
        o.memberComments = d / "notes.tsv";
        o.stub = std::string(SFX_BINARY_DIR) + "/sfxstub";
        o.quiet = true;
        std::ostringstream out, err;
        ASSERT_EQ(sfx::RunCreate(o, out, err), 0) << err.str();
        EXPECT_EQ(err.str(), "") << method;
        // The big member really goes through a decoder in the stub.
        const auto l = sfx::LoadArchive(o.output);
        // The member header carries the upper-case name, so docs/big.dat is looked for as BIG.DAT;
        // its own spelling is checked after the run.
        for (const auto& m : l.archive.members)
            if (m.name == "BIG.DAT") {
                // Method 2 stores the bytes as they are, which would leave the decoders out of the
                // run. With "auto" any other method will do, while "10" and "11" must come back as
                // asked.
                EXPECT_NE(m.header.method, 2) << method;
                if (method != "auto") {
                    EXPECT_EQ(m.header.method, std::stoi(method));
                }
            }

        const std::string run = d / ("run" + method);
        fs::create_directories(run);
        // No destination is given, so the stub unpacks into the current folder; hence the cd.
        const auto r = RunCommand("cd " + Quote(run) + " && " + Quote(o.output) + " /N /P");
        EXPECT_EQ(r.status, 0) << method << r.output;
        EXPECT_NE(r.output.find("Welcome to the demo"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("the big one"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("Continue?"), std::string::npos) << "/N asks nothing";
        // The extension records give every file back under its own name.
        const std::pair<const char*, const char*> back[] = {{"top.txt", "top.txt"},
                                                            {"docs/Read Me.txt", "docs/Read Me.txt"},
                                                            {"docs/big.dat", "docs/big.dat"},
                                                            {"docs/deeper/empty", "docs/deeper/empty"}};
        for (const auto& [got, from] : back) {
            EXPECT_EQ(ReadFile(run + "/" + got), ReadFile(d / ("src/" + std::string(from)))) << method << got;
            EXPECT_EQ(Mtime(run + "/" + got), when) << method << got;
        }
        // ReadFile returns an empty string for a missing file too, so it is this count that shows
        // docs/deeper/empty was made. The two directories are docs/ and docs/deeper/.
        EXPECT_EQ(Tree(run).size(), 6u) << "four files and two directories, nothing else";
    }
}

// The reader's view of a damaged file is the stub's: the same warnings, the
// same skipped counts in the same order, the same members with the same
// stored paths.
TEST(WithStub, TheReaderMeetsDamageWhereTheStubDoes) {
    const auto stub = sfx::ReadWholeFile(std::string(SFX_BINARY_DIR) + "/sfxstub");
    sfx::ArchivePlan plan;
    plan.stub = stub;
    plan.ownFileName = "A.EXE";
    for (const char* n : {"ONE.TXT", "TWO.TXT", "THREE.TXT"}) {
        sfx::MemberPlan m;
        m.name = n;
        m.data.assign(n, n + 3);
        m.expandedSize = 3;
        m.crc = Crc16Update(0, 3, m.data.data());
        m.storedPath = std::string("D") + n[1] + "\\";
        plan.members.push_back(m);
    }
    const sfx::Bytes whole = sfx::BuildSelfExtractor(plan);
    const size_t base = stub.size();
    const size_t member2 = base + 29 + 3, records = base + 3 * 32 + 2;
    Bytes rejected(12, 0x55);
    rejected[3] = 0x1A;
    rejected[4] = 12;
    struct Case {
        const char* what;
        size_t at;     // where the junk goes in (0: the file is cut at cut instead)
        Bytes junk;
        size_t cut;
        int status;    // the stub's exit code
    };
    const Case cases[] = {
        // A damaged member header: whatever stood there is lost, so 1.
        {"junk before member 2", member2, Bytes(5, 0), 0, 1},
        {"a rejected candidate", member2, rejected, 0, 1},
        {"junk behind member 1's path record", records + 8 + 3, Bytes{0x00, 0x33, 0xFE, 0x09}, 0, 0},
        {"cut inside member 3's header", 0, {}, base + 2 * 32 + 20, 1},
        {"cut inside member 3's data", 0, {}, base + 2 * 32 + 30, 1},
    };
    for (const auto& c : cases) {
        ScratchDir d;
        Bytes file = whole;
        if (c.at)
            file.insert(file.begin() + static_cast<long>(c.at), c.junk.begin(), c.junk.end());
        else
            file.resize(c.cut);
        WriteBytes(d / "a.exe", file);
        fs::permissions(d / "a.exe", fs::perms::owner_all);
        const auto a = sfx::ReadArchive(file, sfx::FindArchiveStart(file));
        fs::create_directories(d / "run");
        // The stub's walk of what can be read: without --salvage a damaged
        // archive is refused before the walk.
        const auto r = RunCommand("cd " + Quote(d / "run") + " && ../a.exe --salvage /N /P");

        std::vector<std::string> stubSays, readerSays;
        std::istringstream lines(r.output);
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.find("Warning!  Encountered bad archive header!") != std::string::npos) stubSays.push_back("W");
            const size_t k = line.find("Skipped ");
            if (k != std::string::npos) stubSays.push_back(line.substr(k));
        }
        for (const auto& dmg : a.damage) {
            readerSays.push_back("W");
            if (dmg.skipped) readerSays.push_back("Skipped " + std::to_string(*dmg.skipped) + " bytes.");
        }
        EXPECT_EQ(stubSays, readerSays) << c.what << "\n" << r.output;
        std::vector<std::string> expected;
        for (const auto& m : a.members) {
            std::string p = m.storedPath + m.name;
            std::replace(p.begin(), p.end(), '\\', '/');
            if (p.find('/') != std::string::npos) expected.push_back(p.substr(0, p.find('/') + 1));
            expected.push_back(p);
        }
        std::sort(expected.begin(), expected.end());
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        // A member cut short fails its CRC and is deleted; its directory stays.
        if (c.cut)
            expected.erase(std::remove_if(expected.begin(), expected.end(),
                                          [](const std::string& e) { return e.find("THREE.TXT") != std::string::npos; }),
                           expected.end());
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(Tree(d / "run"), expected) << c.what << "\n" << r.output;
    }
}

}  // namespace

namespace {

// A file made for DOS and Windows, given as --stub, gives its two stubs to
// the new file (it held the field tag twice, and was refused for it).
TEST(WithStub, AFileForDosAndWindowsServesAsTheStubOfAnother) {
    const std::string tool = std::string(SFX_BINARY_DIR) + "/sfxtool";
    if (!fs::exists(std::string(SFX_BINARY_DIR) + "/sfxstub.exe") ||
        !fs::exists(std::string(SFX_BINARY_DIR) + "/sfxstub-win32.exe"))
        GTEST_SKIP() << "the DOS or the Windows stub is not built";
    ScratchDir d;
    WriteFile(d / "a.txt", "first");
    WriteFile(d / "b.txt", "second");
    const auto one = RunCommand(tool + " create -q --stub dos+windows " + Quote(d / "ONE.EXE") + " " + Quote(d / "a.txt"));
    ASSERT_EQ(one.status, 0) << one.output;
    const auto two = RunCommand(tool + " create -q --stub " + Quote(d / "ONE.EXE") + " " + Quote(d / "TWO.EXE") + " " +
                                Quote(d / "b.txt"));
    ASSERT_EQ(two.status, 0) << two.output;
    const auto listed = RunCommand(tool + " list " + Quote(d / "TWO.EXE"));
    EXPECT_EQ(listed.status, 0) << listed.output;
    EXPECT_NE(listed.output.find("Stub: dos+windows"), std::string::npos) << listed.output;
    EXPECT_EQ(listed.output.find("A.TXT"), std::string::npos) << "the old archive is not carried along";
    const auto x = RunCommand(tool + " extract -q -d " + Quote(d / "out") + " " + Quote(d / "TWO.EXE"));
    EXPECT_EQ(x.status, 0) << x.output;
    EXPECT_EQ(ReadFile(d / "out/b.txt"), "second");
}

}  // namespace
