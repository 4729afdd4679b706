// Path safety through the whole stub and through sfxtool extract: a member
// whose joined stored path (with /P) and name could reach outside the
// destination, or open a DOS device, is refused with "Unsafe path refused: "
// and exit code 1, and nothing is written for it; harmless look-alikes land
// inside the destination; paths at and past the length limits are cut or
// refused as the stub's buffers require, never overrun. The long names of
// the extension records go through the same two doors with one table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "format/crc16.h"
#include "format/extension_record.h"
#include "archive/sfx_writer.h"
#include "tests/support/stub_harness.h"
#include "tests/sandbox_tool.h"

namespace {

using sfxtest::Blob;

const Blob Content = {'s', 'a', 'f', 'e'};

// One stored member with a raw name field (up to 13 bytes, NUL-padded, no
// NUL when it is 13 long) and a path record of any length; the writer
// refuses such names, so the bytes are laid out here.
Blob OneMember(const std::string& name, const std::string& storedPath) {
    MemberHeader h;
    std::memset(&h, 0, sizeof h);
    h.marker = MemberMarker;
    h.method = MethodStored;
    std::memcpy(h.name, name.data(), std::min<size_t>(name.size(), NameFieldSize));
    h.compressedSize = static_cast<uint32_t>(Content.size());
    h.expandedSize = h.compressedSize;
    h.crc = Crc16Update(0, static_cast<uint16_t>(Content.size()), Content.data());
    h.fileDate = sfx::PackDosDate(2001, 2, 3);
    Blob out;
    sfx::AppendMemberHeader(out, h);
    out.insert(out.end(), Content.begin(), Content.end());
    sfx::AppendEndMarker(out);
    sfx::AppendRecord(out, RecordPath, 1, storedPath);
    sfx::AppendEndOfList(out);
    return out;
}

enum class Expect { Refused, At };

struct Case {
    const char* what;
    std::string name;
    std::string storedPath;
    bool usePaths;
    Expect expect;
    std::string at = "";  // host path below dest for Expect::At
};

std::vector<Case> Cases() {
    const std::string p79 = std::string(78, 'P') + "\\";    // at the limit
    const std::string p100 = std::string(99, 'Q') + "\\";   // cut to 79 bytes
    // Cut to 79 bytes, it ends in "..", which the name then lengthens.
    const std::string cutToDots = std::string(76, 'R') + "\\..\\X\\";
    const Expect R = Expect::Refused;
    return {
        {"plain name", "A.TXT", "", false, Expect::At, "A.TXT"},
        // Each piece on its own.
        {"name ..", "..", "", false, R},
        {"name ... (two levels up under DOS)", "...", "", false, R},
        {"name . (the destination itself)", ".", "", false, R},
        {"name of dots and a blank", ".. ", "", false, R},
        {"name of blanks", "   ", "", false, R},
        {"name with a leading backslash", "\\EVIL.TXT", "", false, R},
        {"name with a leading slash", "/EVIL.TXT", "", false, R},
        {"name with a drive", "C:EVIL.TXT", "", false, R},
        {"name with a slash inside", "A/B.TXT", "", false, R},
        {"name climbing out through a folder", "A\\..\\..\\X", "", false, R},
        {"name ending in a backslash", "A\\", "", false, R},
        {"name with a control byte", "A\x01" "B", "", false, R},
        {"name with an escape byte", "A\x1B[2J", "", false, R},
        {"name with DEL", "A\x7F", "", false, R},
        {"path .. with /P", "A.TXT", "..\\", true, R},
        {"path ... with /P", "A.TXT", "...\\", true, R},
        {"path of dots and a blank", "A.TXT", ".. \\", true, R},
        {"path climbing out of a folder", "A.TXT", "SUB\\..\\..\\", true, R},
        {"path with a leading backslash", "A.TXT", "\\ROOT\\", true, R},
        {"path with a leading slash", "A.TXT", "/ROOT/", true, R},
        {"path with a drive", "A.TXT", "C:\\", true, R},
        {"path with a drive-relative part", "A.TXT", "SUB\\C:X\\", true, R},
        {"path with mixed separators", "A.TXT", "SUB\\X/Y\\", true, R},
        {"path with a control byte", "A.TXT", "S\tB\\", true, R},
        {"path with an empty component", "A.TXT", "SUB\\\\X\\", true, R},
        // Harmless apart, harmful joined: the stub puts nothing between them.
        {"path . joined with .\\EVIL.TXT", ".\\EVIL.TXT", ".", true, R},
        {"path . joined with .\\.bashrc", ".\\.bashrc", ".", true, R},
        {"path .. joined with \\X.TXT", "\\X.TXT", "..", true, R},
        {"path X\\. joined with .\\Y", ".\\Y", "X\\.", true, R},
        {"path SUB\\. joined with a name of dots", "..", "SUB\\.", true, R},
        // ... and harmless joined: the name's backslash ends the path's last folder.
        {"path without its backslash joined with \\X.TXT", "\\X.TXT", "SUB", true, Expect::At, "SUB/X.TXT"},
        {"path without its backslash joined with a name", "C.TXT", "SUB", true, Expect::At, "SUBC.TXT"},
        // DOS devices, in any case, with any extension, as folders too.
        {"name CON", "CON", "", false, R},
        {"name nul.txt", "nul.txt", "", false, R},
        {"name Com1.bin", "Com1.bin", "", false, R},
        {"name LPT9", "LPT9", "", false, R},
        {"name CLOCK$", "CLOCK$", "", false, R},
        {"name AUX with blanks before its extension", "AUX  .TXT", "", false, R},
        {"path PRN\\", "A.TXT", "PRN\\", true, R},
        {"device as a folder inside the name", "X\\CON\\A", "", false, R},
        // Look-alikes that stay below the destination.
        {"name ..X", "..X", "", false, Expect::At, "..X"},
        {"name X..", "X..", "", false, Expect::At, "X.."},
        {"name A.B.", "A.B.", "", false, Expect::At, "A.B."},
        {"name CONX.TXT", "CONX.TXT", "", false, Expect::At, "CONX.TXT"},
        {"name COM0", "COM0", "", false, Expect::At, "COM0"},
        {"name .PROFILE", ".PROFILE", "", false, Expect::At, ".PROFILE"},
        {"path component ..SUB", "A.TXT", "..SUB\\", true, Expect::At, "..SUB/A.TXT"},
        {"name with a backslash stays below", "A\\B.TXT", "", false, Expect::At, "A/B.TXT"},
        {"name of 13 bytes without its NUL", "ABCDEFGH.TXTX", "", false, Expect::At, "ABCDEFGH.TXTX"},
        {"path .. without /P is not used", "A.TXT", "..\\", false, Expect::At, "A.TXT"},
        {"path of 79 bytes", "A.TXT", p79, true, Expect::At, std::string(78, 'P') + "/A.TXT"},
        {"path of 100 bytes is cut to 79", "A.TXT", p100, true, Expect::At, std::string(79, 'Q') + "A.TXT"},
        {"path whose cut ends in .. joined with a name", "A.TXT", cutToDots, true, Expect::At,
         std::string(76, 'R') + "/..A.TXT"},
    };
}

// One stored member A.TXT whose extension record names it longName (UTF-8,
// '/' between components): the name that the host stub and the tool use in
// place of the 8.3 one.
Blob OneLongMember(const std::string& longName) {
    Blob out = OneMember("A.TXT", "");
    out.resize(out.size() - 2);  // the end of the list, written again below
    MemberExtension e{};
    e.has = HasName;
    e.name = reinterpret_cast<const uint8_t*>(longName.data());
    e.nameLength = static_cast<uint16_t>(longName.size() > 0xFFFF ? 0xFFFF : longName.size());
    std::string data(ExtensionRecordMax, '\0');
    data.resize(BuildExtension(e, reinterpret_cast<uint8_t*>(data.data()), ExtensionRecordMax));
    if (data.empty()) {  // what no builder writes: laid out by hand
        data = std::string("HOST\x01\x01", 6) + static_cast<char>(longName.size()) +
               static_cast<char>(longName.size() >> 8) + longName;
    }
    sfx::AppendRecord(out, RecordExtension, 1, data);
    sfx::AppendEndOfList(out);
    return out;
}

// Long names: Refused is "Unsafe path refused: " and status 1; Fallback is
// a record not to be trusted, the member under its 8.3 name and status 1.
enum class LongExpect { Refused, At, Fallback };

struct LongCase {
    const char* what;
    std::string longName;
    bool usePaths;
    LongExpect expect;
    std::string at = "";
};

std::vector<LongCase> LongCases() {
    const LongExpect R = LongExpect::Refused, At = LongExpect::At;
    return {
        {"plain", "notes.txt", true, At, "notes.txt"},
        {"folders with /P", "a/b/c.txt", true, At, "a/b/c.txt"},
        {"folders without /P: the last component", "a/b/c.txt", false, At, "c.txt"},
        {"..", "..", true, R},
        {"climbing out", "../x", true, R},
        {"climbing out of a folder", "a/../../x", true, R},
        {"ending in ..", "a/..", true, R},
        {". as a component", "a/./b", true, R},
        {"dots and blanks", "a/. ./b", true, R},
        {"absolute", "/etc/cron.d/x", true, R},
        {"an empty component", "a//b", true, R},
        {"a slash at the end", "a/", true, R},
        {"a NUL", std::string("a\0b", 3), true, R},
        {"an escape sequence", "a\x1B[2J", true, R},
        {"DEL", "a\x7F", true, R},
        {"a backslash climbing out", "a\\..\\..\\x", true, R},
        {"an overlong UTF-8 dot pair", "\xC0\xAE\xC0\xAE/x", true, R},
        {"a UTF-8 surrogate", "\xED\xA0\x80", true, R},
        {"cut UTF-8", "a\xC3", true, R},
        {"over 4095 bytes", std::string(4096, 'n'), true, LongExpect::Fallback},
        {"a drive-like first folder stays below", "c:/x", true, At, "c:/x"},
        {"look-alikes", "..x/y../.profile", true, At, "..x/y../.profile"},
        {"blanks and UTF-8", "Read Me/gr\xC3\xBC\xC3\x9F.txt", true, At, "Read Me/gr\xC3\xBC\xC3\x9F.txt"},
    };
}

class PathSafety : public ::testing::Test {
protected:
    void SetUp() override { alarm(60); }
    void TearDown() override { alarm(0); }
    sfxtest::StubSandbox box;
};

TEST_F(PathSafety, NamesAndStoredPathsThroughTheStub) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.what);
        box.Prepare({{"KEEP.TXT", Blob{'k'}}});
        const sfxtest::StubRun run = box.Run(OneMember(c.name, c.storedPath), c.usePaths ? "/W /P" : "/W", "");
        EXPECT_EQ(box.CheckGuarantees({Content}, run), "");
        const sfxtest::FileMap files = box.DestFiles();
        if (c.expect == Expect::Refused) {
            EXPECT_NE(run.console.find("Unsafe path refused: "), std::string::npos) << run.console;
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(files.size(), 1u) << "something was written for a refused member";
        } else {
            EXPECT_EQ(run.exitCode, 0) << run.console;
            ASSERT_TRUE(files.count(c.at)) << run.console;
            EXPECT_EQ(files.at(c.at), Content);
            EXPECT_EQ(files.size(), 2u);
        }
    }
}

// sfxtool extract --paths --overwrite keeps the same rule: the same rows,
// the same verdicts, nothing outside the folder it was given.
TEST_F(PathSafety, NamesAndStoredPathsThroughTheTool) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.what);
        box.Prepare({{"KEEP.TXT", Blob{'k'}}});
        const sfxtest::ToolRun r = sfxtest::ExtractInSandbox(box, OneMember(c.name, c.storedPath), c.usePaths);
        EXPECT_EQ(box.CheckGuarantees({Content}, sfxtest::StubRun{r.status, ""}), "");
        const sfxtest::FileMap files = box.DestFiles();
        if (c.expect == Expect::Refused) {
            EXPECT_NE(r.said.find("refused"), std::string::npos) << r.said;
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(files.size(), 1u) << "something was written for a refused member";
        } else {
            EXPECT_EQ(r.status, 0) << r.said;
            ASSERT_TRUE(files.count(c.at)) << r.said;
            EXPECT_EQ(files.at(c.at), Content);
            EXPECT_EQ(files.size(), 2u);
        }
    }
}

TEST_F(PathSafety, LongNamesThroughTheStubAndTheTool) {
    for (const LongCase& c : LongCases()) {
        for (const bool stub : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (stub ? ", the stub" : ", the tool"));
            box.Prepare({{"KEEP.TXT", Blob{'k'}}});
            int status;
            std::string said;
            if (stub) {
                const sfxtest::StubRun run = box.Run(OneLongMember(c.longName), c.usePaths ? "/W /P" : "/W", "");
                EXPECT_EQ(box.CheckGuarantees({Content}, run), "");
                status = run.exitCode;
                said = run.console;
            } else {
                const sfxtest::ToolRun r = sfxtest::ExtractInSandbox(box, OneLongMember(c.longName), c.usePaths);
                EXPECT_EQ(box.CheckGuarantees({Content}, sfxtest::StubRun{r.status, ""}), "");
                status = r.status;
                said = r.said;
            }
            const sfxtest::FileMap files = box.DestFiles();
            switch (c.expect) {
            case LongExpect::Refused:
                EXPECT_NE(said.find(stub ? "Unsafe path refused: " : "refused"), std::string::npos) << said;
                EXPECT_EQ(status, 1);
                EXPECT_EQ(files.size(), 1u) << "something was written for a refused member";
                break;
            case LongExpect::Fallback:
                EXPECT_EQ(status, 1) << said;
                EXPECT_TRUE(files.count("A.TXT")) << said;
                EXPECT_EQ(files.size(), 2u);
                break;
            case LongExpect::At:
                EXPECT_EQ(status, 0) << said;
                ASSERT_TRUE(files.count(c.at)) << said;
                EXPECT_EQ(files.at(c.at), Content);
                EXPECT_EQ(files.size(), 2u);
                break;
            }
        }
    }
}

TEST_F(PathSafety, DestinationWordAtAndPastItsLimit) {
    // 78 characters and the appended backslash fill DestDir's 79; one more
    // does not fit and the run is refused before anything is opened.
    const std::string fits(78, 'D');
    box.Prepare({});
    sfxtest::StubRun run = box.Run(OneMember("A.TXT", ""), "/W " + fits, "");
    EXPECT_EQ(run.exitCode, 0) << run.console;
    EXPECT_TRUE(box.DestFiles().count(fits + "/A.TXT")) << run.console;

    box.Prepare({});
    run = box.Run(OneMember("A.TXT", ""), "/W " + fits + "D", "");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.console.find("Destination directory name longer than 79 characters"), std::string::npos)
        << run.console;
    EXPECT_TRUE(box.DestFiles().empty());
}

TEST_F(PathSafety, LongestCompositionOfDestinationPathAndName) {
    // 79 + 79 + 12 characters: every piece at its limit at once.
    const std::string dest(78, 'D');
    const std::string path = std::string(78, 'P') + "\\";
    box.Prepare({});
    const sfxtest::StubRun run = box.Run(OneMember("ABCDEFGH.TXT", path), "/W /P " + dest, "");
    EXPECT_EQ(run.exitCode, 0) << run.console;
    EXPECT_TRUE(box.DestFiles().count(dest + "/" + std::string(78, 'P') + "/ABCDEFGH.TXT")) << run.console;
}

}  // namespace
