// Links planted in the destination, as an attacker who may write there (or
// a previous archive) would plant them, through the whole stub (in this
// process, through the host platform) and through sfxtool extract: a link
// in place of a folder refuses the member; a link in place of the member's
// file, dangling or not, is an existing file whose name is replaced, never
// its target written; a link at the scratch name is passed over. Nothing
// outside the destination changes. The destination word itself may be a
// link: that is the user's choice, and it is followed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "format/crc16.h"
#include "archive/sfx_writer.h"
#include "tests/support/stub_harness.h"
#include "tests/sandbox_tool.h"

namespace {

namespace fs = std::filesystem;
using sfxtest::Blob;

const Blob Content = {'n', 'e', 'w'};

Blob OneMember(const std::string& name, const std::string& storedPath) {
    sfx::ArchivePlan plan;
    sfx::MemberPlan m;
    m.name = name;
    m.data = Content;
    m.expandedSize = static_cast<uint32_t>(Content.size());
    m.crc = Crc16Update(0, static_cast<uint16_t>(Content.size()), Content.data());
    m.fileDate = sfx::PackDosDate(2001, 2, 3);
    m.storedPath = storedPath;
    plan.members = {m};
    return sfx::BuildSelfExtractor(plan);
}

enum class Verdict { Refused, Replaced, Kept };

struct Case {
    const char* what;
    std::string name;
    std::string storedPath;  // used with /P
    bool overwriteAll;
    std::string keys;
    // Plants links in dest (outside names the folder beside it).
    void (*plant)(const fs::path& dest, const fs::path& outside);
    Verdict verdict;
    std::string at;  // below dest: the file the member lands in, or the link that must stay
};

std::vector<Case> Cases() {
    return {
        {"dangling link in place of the file, answered yes", "A.TXT", "", false, "y",
         [](const fs::path& d, const fs::path& o) { fs::create_symlink(o / "NEW.TXT", d / "A.TXT"); },
         Verdict::Replaced, "A.TXT"},
        {"dangling link in place of the file, answered no", "A.TXT", "", false, "n",
         [](const fs::path& d, const fs::path& o) { fs::create_symlink(o / "NEW.TXT", d / "A.TXT"); },
         Verdict::Kept, "A.TXT"},
        {"link to a file outside, with /W", "A.TXT", "", true, "",
         [](const fs::path& d, const fs::path& o) { fs::create_symlink(o / "KEEP.TXT", d / "A.TXT"); },
         Verdict::Replaced, "A.TXT"},
        {"link to a folder outside in place of the file, with /W", "A.TXT", "", true, "",
         [](const fs::path& d, const fs::path& o) { fs::create_directory_symlink(o, d / "A.TXT"); },
         Verdict::Replaced, "A.TXT"},
        {"folder link for a stored path", "A.TXT", "SUB\\", true, "",
         [](const fs::path& d, const fs::path& o) { fs::create_directory_symlink(o, d / "SUB"); },
         Verdict::Refused, ""},
        {"folder link for a name with a backslash", "SUB\\X.TXT", "", true, "",
         [](const fs::path& d, const fs::path& o) { fs::create_directory_symlink(o, d / "SUB"); },
         Verdict::Refused, ""},
        {"folder link one level down", "A.TXT", "D1\\D2\\", true, "",
         [](const fs::path& d, const fs::path& o) {
             fs::create_directory(d / "D1");
             fs::create_directory_symlink(o, d / "D1" / "D2");
         },
         Verdict::Refused, ""},
        {"dangling folder link", "A.TXT", "SUB\\", true, "",
         [](const fs::path& d, const fs::path& o) { fs::create_directory_symlink(o / "NEWDIR", d / "SUB"); },
         Verdict::Refused, ""},
    };
}

class ContainmentLinks : public ::testing::Test {
protected:
    void SetUp() override { alarm(60); }
    void TearDown() override { alarm(0); }
    sfxtest::StubSandbox box;

    // The link planted in place of the member's file, when it must stay.
    void ExpectVerdict(const Case& c, const std::string& said) {
        const fs::path at = box.Dest() / c.at;
        switch (c.verdict) {
        case Verdict::Refused:
            EXPECT_TRUE(box.DestFiles().empty()) << said;
            break;
        case Verdict::Replaced:
            EXPECT_FALSE(fs::is_symlink(at)) << said;
            EXPECT_TRUE(fs::is_regular_file(at)) << said;
            EXPECT_EQ(sfxtest::ReadBlob(at), Content) << said;
            break;
        case Verdict::Kept:
            EXPECT_TRUE(fs::is_symlink(at)) << said;
            break;
        }
        EXPECT_FALSE(fs::exists(box.Root() / "outside" / "NEW.TXT"));
        EXPECT_FALSE(fs::exists(box.Root() / "outside" / "NEWDIR"));
        EXPECT_FALSE(fs::exists(box.Root() / "outside" / "X.TXT"));
        EXPECT_FALSE(fs::exists(box.Root() / "outside" / "A.TXT"));
    }
};

TEST_F(ContainmentLinks, PlantedLinksThroughTheStub) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.what);
        box.Prepare({});
        c.plant(box.Dest(), box.Root() / "outside");
        std::string tail = c.overwriteAll ? "/W /P" : "/P";
        const sfxtest::StubRun run = box.Run(OneMember(c.name, c.storedPath), tail, c.keys);
        EXPECT_EQ(box.CheckGuarantees({Content}, run), "") << run.console;
        ExpectVerdict(c, run.console);
        if (c.verdict == Verdict::Refused) {
            EXPECT_NE(run.console.find("Unsafe path refused: "), std::string::npos) << run.console;
            EXPECT_EQ(run.exitCode, 1) << run.console;
        } else {
            EXPECT_EQ(run.exitCode, 0) << run.console;
        }
        if (!c.overwriteAll) {
            EXPECT_NE(run.console.find(" exists.  Overwrite it?"), std::string::npos) << run.console;
        }
    }
}

TEST_F(ContainmentLinks, PlantedLinksThroughTheTool) {
    for (const Case& c : Cases()) {
        if (!c.overwriteAll) continue;  // the tool asks no questions
        SCOPED_TRACE(c.what);
        box.Prepare({});
        c.plant(box.Dest(), box.Root() / "outside");
        const sfxtest::ToolRun r = sfxtest::ExtractInSandbox(box, OneMember(c.name, c.storedPath), true);
        EXPECT_EQ(box.CheckGuarantees({Content}, sfxtest::StubRun{r.status, ""}), "") << r.said;
        ExpectVerdict(c, r.said);
        EXPECT_EQ(r.status, c.verdict == Verdict::Refused ? 1 : 0) << r.said;
    }
}

// An old file is replaced through a scratch file beside it; a dangling link
// planted at the first scratch name must neither take the verified data
// outside nor cost the old file.
TEST_F(ContainmentLinks, ALinkAtTheScratchNameIsPassedOver) {
    box.Prepare({{"A.TXT", Blob{'o', 'l', 'd'}}});
    fs::create_symlink(box.Root() / "outside" / "STOLEN", box.Dest() / "SFXTMP00.$$$");
    const sfxtest::StubRun run = box.Run(OneMember("A.TXT", ""), "/W", "");
    EXPECT_EQ(run.exitCode, 0) << run.console;
    EXPECT_EQ(box.CheckGuarantees({Content}, run), "") << run.console;
    EXPECT_EQ(sfxtest::ReadBlob(box.Dest() / "A.TXT"), Content);
    EXPECT_TRUE(fs::is_symlink(box.Dest() / "SFXTMP00.$$$"));
    EXPECT_FALSE(fs::exists(box.Root() / "outside" / "STOLEN"));
}

// The destination named on the command line is the user's: a link there is
// followed.
TEST_F(ContainmentLinks, TheDestinationWordMayBeALink) {
    box.Prepare({});
    fs::create_directory(box.Dest() / "REAL");
    fs::create_directory_symlink(box.Dest() / "REAL", box.Dest() / "LINKED");
    const sfxtest::StubRun run = box.Run(OneMember("A.TXT", "SUB\\"), "/P LINKED", "");
    EXPECT_EQ(run.exitCode, 0) << run.console;
    EXPECT_EQ(sfxtest::ReadBlob(box.Dest() / "REAL" / "SUB" / "A.TXT"), Content) << run.console;
}

}  // namespace
