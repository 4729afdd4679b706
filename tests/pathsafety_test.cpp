// Path safety through the whole stub: a member whose name or stored path
// (with /P) could reach outside the destination is refused with "Unsafe path
// refused: " and exit code 1, and nothing is written for it; harmless odd
// names land inside the destination; paths at and past the length limits
// are cut or refused as the stub's buffers require, never overrun.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "archive/crc16.h"
#include "archive/sfx_writer.h"
#include "fuzz/stub_harness.h"

namespace {

using sfxfuzz::Blob;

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

enum class Expect { Refused, At, NothingWritten };

struct Case {
    const char* what;
    std::string name;
    std::string storedPath;
    bool usePaths;
    Expect expect;
    std::string at;  // host path below dest for Expect::At
};

std::vector<Case> Cases() {
    const std::string p79 = std::string(78, 'P') + "\\";    // at the limit
    const std::string p100 = std::string(99, 'Q') + "\\";   // cut to 79 bytes
    const std::string cutToDots = std::string(76, 'R') + "\\..\\X\\";  // the cut ends in ".."
    return {
        {"plain name", "A.TXT", "", false, Expect::At, "A.TXT"},
        {"name ..", "..", "", false, Expect::Refused, ""},
        {"name ... is a plain name", "...", "", false, Expect::At, "..."},
        {"name . names the destination itself", ".", "", false, Expect::NothingWritten, ""},
        {"name with a leading backslash", "\\EVIL.TXT", "", false, Expect::Refused, ""},
        {"name with a leading slash", "/EVIL.TXT", "", false, Expect::Refused, ""},
        {"name with a drive", "C:EVIL.TXT", "", false, Expect::Refused, ""},
        {"name with a slash inside", "A/B.TXT", "", false, Expect::Refused, ""},
        {"name climbing out through a folder", "A\\..\\..\\X", "", false, Expect::Refused, ""},
        {"name with a backslash stays below", "A\\B.TXT", "", false, Expect::At, "A/B.TXT"},
        {"name with a control byte", "A\x01" "B", "", false, Expect::Refused, ""},
        {"name with an escape byte", "A\x1B[2J", "", false, Expect::Refused, ""},
        {"name with DEL", "A\x7F", "", false, Expect::Refused, ""},
        {"name of 13 bytes without its NUL", "ABCDEFGH.TXTX", "", false, Expect::At, "ABCDEFGH.TXTX"},
        {"path .. with /P", "A.TXT", "..\\", true, Expect::Refused, ""},
        {"path .. without /P is not used", "A.TXT", "..\\", false, Expect::At, "A.TXT"},
        {"path climbing out of a folder", "A.TXT", "SUB\\..\\..\\", true, Expect::Refused, ""},
        {"path with a leading backslash", "A.TXT", "\\ROOT\\", true, Expect::Refused, ""},
        {"path with a leading slash", "A.TXT", "/ROOT/", true, Expect::Refused, ""},
        {"path with a drive", "A.TXT", "C:\\", true, Expect::Refused, ""},
        {"path with a drive-relative part", "A.TXT", "SUB\\C:X\\", true, Expect::Refused, ""},
        {"path with mixed separators", "A.TXT", "SUB\\X/Y\\", true, Expect::Refused, ""},
        {"path with a control byte", "A.TXT", "S\tB\\", true, Expect::Refused, ""},
        {"path with an empty component", "A.TXT", "SUB\\\\X\\", true, Expect::At, "SUB/X/A.TXT"},
        {"path component ..SUB is a plain name", "A.TXT", "..SUB\\", true, Expect::At, "..SUB/A.TXT"},
        {"path of 79 bytes", "A.TXT", p79, true, Expect::At, std::string(78, 'P') + "/A.TXT"},
        {"path of 100 bytes is cut to 79", "A.TXT", p100, true, Expect::At, std::string(79, 'Q') + "A.TXT"},
        {"path whose cut ends in ..", "A.TXT", cutToDots, true, Expect::Refused, ""},
    };
}

class PathSafety : public ::testing::Test {
protected:
    void SetUp() override { alarm(60); }
    void TearDown() override { alarm(0); }
    sfxfuzz::StubSandbox box;
};

TEST_F(PathSafety, NamesAndStoredPaths) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.what);
        box.Prepare({{"KEEP.TXT", Blob{'k'}}});
        const sfxfuzz::StubRun run = box.Run(OneMember(c.name, c.storedPath), c.usePaths ? "/W /P" : "/W", "");
        EXPECT_EQ(box.CheckGuarantees({Content}, run), "");
        const sfxfuzz::FileMap files = box.DestFiles();
        switch (c.expect) {
        case Expect::Refused:
            EXPECT_NE(run.console.find("Unsafe path refused: "), std::string::npos) << run.console;
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(files.size(), 1u) << "something was written for a refused member";
            break;
        case Expect::At:
            EXPECT_EQ(run.exitCode, 0) << run.console;
            ASSERT_TRUE(files.count(c.at)) << run.console;
            EXPECT_EQ(files.at(c.at), Content);
            EXPECT_EQ(files.size(), 2u);
            break;
        case Expect::NothingWritten:
            EXPECT_EQ(files.size(), 1u) << run.console;
            break;
        }
    }
}

TEST_F(PathSafety, DestinationWordAtAndPastItsLimit) {
    // 78 characters and the appended backslash fill DestDir's 79; one more
    // does not fit and the run is refused before anything is opened.
    const std::string fits(78, 'D');
    box.Prepare({});
    sfxfuzz::StubRun run = box.Run(OneMember("A.TXT", ""), "/W " + fits, "");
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
    const sfxfuzz::StubRun run = box.Run(OneMember("ABCDEFGH.TXT", path), "/W /P " + dest, "");
    EXPECT_EQ(run.exitCode, 0) << run.console;
    EXPECT_TRUE(box.DestFiles().count(dest + "/" + std::string(78, 'P') + "/ABCDEFGH.TXT")) << run.console;
}

}  // namespace
