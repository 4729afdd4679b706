// Links an archive asks for, as an attacker would write them: absolute
// links, links that climb out, a link then a member written through it, a
// link named like a folder the archive also makes, link chains that leave
// the destination, a link over an existing file, hard links to a file
// outside or to one the run did not complete (planted before it, or kept
// because its member failed its check). Each row runs through the whole stub (in this process, through
// the host platform, with /P) and through sfxtool extract: every one is
// refused with status 1 and nothing outside the destination changes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "format/crc16.h"
#include "format/extension_record.h"
#include "archive/sfx_reader.h"
#include "archive/sfx_writer.h"
#include "platform/dos_services.h"
#include "tests/sandbox_tool.h"
#include "tests/support/stub_harness.h"

namespace {

namespace fs = std::filesystem;
using sfxtest::Blob;

const Blob Content = {'n', 'e', 'w'};

struct File {
    std::string dosName;
    std::string longName;
    bool damaged = false;  // its CRC-16 does not match its data
};

struct Link {
    uint8_t kind;
    std::string name;
    std::string target;
};

Blob Record(const MemberExtension& e) {
    uint8_t out[ExtensionRecordMax];
    const uint32_t n = BuildExtension(e, out, sizeof out);
    EXPECT_NE(n, 0u);
    return Blob(out, out + n);
}

// Members holding Content under their long names, and the entries.
Blob Archive(const std::vector<File>& files, const std::vector<Link>& links) {
    sfx::ArchivePlan plan;
    for (const File& f : files) {
        sfx::MemberPlan m;
        m.name = f.dosName;
        m.data = Content;
        m.expandedSize = static_cast<uint32_t>(Content.size());
        m.crc = Crc16Update(0, static_cast<uint16_t>(Content.size()), Content.data());
        if (f.damaged) m.crc ^= 1;
        m.fileDate = sfx::PackDosDate(2001, 2, 3);
        MemberExtension e{};
        e.has = HasName;
        e.name = reinterpret_cast<const uint8_t*>(f.longName.data());
        e.nameLength = static_cast<uint16_t>(f.longName.size());
        m.extension = Record(e);
        plan.members.push_back(m);
    }
    for (const Link& l : links) {
        MemberExtension e{};
        e.has = HasName | HasKind | HasTarget;
        e.kind = l.kind;
        e.name = reinterpret_cast<const uint8_t*>(l.name.data());
        e.nameLength = static_cast<uint16_t>(l.name.size());
        e.target = reinterpret_cast<const uint8_t*>(l.target.data());
        e.targetLength = static_cast<uint16_t>(l.target.size());
        plan.entries.push_back(Record(e));
    }
    return sfx::BuildSelfExtractor(plan);
}

struct Case {
    const char* attack;
    std::vector<File> files;
    std::vector<Link> links;
    sfxtest::FileMap existing;
    std::vector<std::string> noLink;  // below dest: no link, no second name of a file, may stand there
    std::string said;                 // what the stub shows (the tool says it too)
};

std::vector<Case> Cases() {
    const uint8_t S = EntrySymlink, H = EntryHardLink;
    return {
        {"absolute link to /etc", {}, {{S, "etc", "/etc"}}, {}, {"etc"}, "Unsafe link refused: etc -> /etc"},
        {"link that climbs out", {}, {{S, "a/up", "../../x"}}, {}, {"a/up"}, "Unsafe link refused: a/up -> ../../x"},
        {"link to the folder beside, then a member through it",
         {{"KEEP.TXT", "sub/KEEP.TXT"}},
         {{S, "sub", "../outside"}},
         {},
         {"sub"},
         "Unsafe link refused: sub -> ../outside"},
        {"link named like a folder the archive fills",
         {{"X.TXT", "d/x.txt"}},
         {{S, "d", "."}},
         {},
         {"d"},
         "Link not made (a folder stands there): d -> ."},
        {"chain: a link that climbs through another link",
         {},
         {{S, "a/l1", ".."}, {S, "l2", "a/l1/../outside"}},
         {},
         {"l2"},
         "Unsafe link refused: l2 -> a/l1/../outside"},
        {"chain: a link to a link that leaves",
         {},
         {{S, "l1", "l2/KEEP.TXT"}, {S, "l2", "../outside"}},
         {},
         {"l2"},
         "Unsafe link refused: l2 -> ../outside"},
        {"link over an existing file, leading outside",
         {},
         {{S, "a.txt", "../outside/KEEP.TXT"}},
         {{"a.txt", Blob{'o', 'l', 'd'}}},
         {"a.txt"},
         "Unsafe link refused: a.txt -> ../outside/KEEP.TXT"},
        {"hard link to a file outside", {}, {{H, "h", "../outside/KEEP.TXT"}}, {}, {"h"}, "Unsafe link refused: h to "},
        {"hard link to a file the run did not make", {}, {{H, "h", "nothing"}}, {}, {"h"}, "Unsafe link refused: h to nothing"},
        {"hard link to a file planted before the run",
         {},
         {{H, "h", "planted"}},
         {{"planted", Blob{'s', 'e', 'c', 'r', 'e', 't'}}},
         {"h", "planted"},
         "Unsafe link refused: h to planted"},
        {"hard link to a planted file whose member failed its check",
         {{"PLANTED", "planted", true}},
         {{H, "h", "planted"}},
         {{"planted", Blob{'s', 'e', 'c', 'r', 'e', 't'}}},
         {"h", "planted"},
         "Unsafe link refused: h to planted"},
    };
}

class ContainmentTree : public ::testing::Test {
protected:
    void SetUp() override { alarm(60); }
    void TearDown() override { alarm(0); }
    sfxtest::StubSandbox box;

    void ExpectNoLinks(const Case& c, const std::string& said) {
        for (const auto& at : c.noLink) {
            const fs::path p = box.Dest() / at;
            EXPECT_FALSE(fs::is_symlink(p)) << at << "\n" << said;
            if (fs::is_regular_file(fs::symlink_status(p))) {
                EXPECT_EQ(fs::hard_link_count(p), 1u) << at << "\n" << said;
            }
        }
        EXPECT_FALSE(fs::exists(box.Root() / "outside" / "x"));
        for (const auto& [path, bytes] : c.existing) EXPECT_EQ(sfxtest::ReadBlob(box.Dest() / path), bytes) << said;
    }
};

TEST_F(ContainmentTree, LinksThatLeaveAreRefusedByTheStub) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.attack);
        box.Prepare(c.existing);
        const sfxtest::StubRun run = box.Run(Archive(c.files, c.links), "/W /P", "");
        EXPECT_EQ(box.CheckGuarantees({Content}, run), "") << run.console;
        EXPECT_EQ(run.exitCode, 1) << run.console;
        EXPECT_NE(run.console.find(c.said), std::string::npos) << run.console;
        ExpectNoLinks(c, run.console);
    }
}

TEST_F(ContainmentTree, LinksThatLeaveAreRefusedByTheTool) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.attack);
        box.Prepare(c.existing);
        const sfxtest::ToolRun r = sfxtest::ExtractInSandbox(box, Archive(c.files, c.links), true);
        EXPECT_EQ(box.CheckGuarantees({Content}, sfxtest::StubRun{r.status, ""}), "") << r.said;
        EXPECT_EQ(r.status, 1) << r.said;
        ExpectNoLinks(c, r.said);
    }
}

// What stays inside is made, after every member: a link to a file in
// another folder, a dangling one, a second name; a link over an existing
// file replaces the file (with /W), never writes through it.
TEST_F(ContainmentTree, LinksThatStayInsideAreMadeLast) {
    const Blob archive = Archive({{"A.TXT", "lib/a.txt"}},
                                 {{EntrySymlink, "bin/a", "../lib/a.txt"},
                                  {EntrySymlink, "gone", "no/such"},
                                  {EntryHardLink, "b.txt", "lib/a.txt"},
                                  {EntrySymlink, "old.txt", "lib/a.txt"}});
    for (bool tool : {false, true}) {
        SCOPED_TRACE(tool ? "sfxtool extract" : "the stub");
        box.Prepare({{"old.txt", Blob{'o', 'l', 'd'}}, {"bin/keep", Blob{'k'}}});
        int status;
        if (tool) {
            status = sfxtest::ExtractInSandbox(box, archive, true).status;
        } else {
            const sfxtest::StubRun run = box.Run(archive, "/W /P", "");
            status = run.exitCode;
            EXPECT_NE(run.console.find("Linking bin/a -> ../lib/a.txt"), std::string::npos) << run.console;
        }
        EXPECT_EQ(status, 0);
        EXPECT_EQ(fs::read_symlink(box.Dest() / "bin/a"), "../lib/a.txt");
        EXPECT_EQ(fs::read_symlink(box.Dest() / "gone"), "no/such");
        EXPECT_EQ(fs::read_symlink(box.Dest() / "old.txt"), "lib/a.txt");
        EXPECT_EQ(sfxtest::ReadBlob(box.Dest() / "b.txt"), Content);
        EXPECT_EQ(fs::hard_link_count(box.Dest() / "b.txt"), 2u);
        // A link whose record holds no time keeps the one it was made at.
        struct stat st;
        ASSERT_EQ(lstat((box.Dest() / "gone").c_str(), &st), 0);
        EXPECT_GT(st.st_mtime, time(nullptr) - 3600);
    }
}

// The stub keeps the identities of 3,072 files that hard links name: a
// link to one more is refused; the others are made.
TEST_F(ContainmentTree, HardLinksToMoreFilesThanTheStubKeepsAreNotMade) {
    constexpr int files = 3073;
    std::vector<File> members;
    std::vector<Link> links;
    for (int i = 0; i < files; ++i) {
        members.push_back({"F" + std::to_string(i), "f" + std::to_string(i)});
        links.push_back({EntryHardLink, "h" + std::to_string(i), "f" + std::to_string(i)});
    }
    box.Prepare({});
    const sfxtest::StubRun run = box.Run(Archive(members, links), "/W /P", "");
    EXPECT_EQ(run.exitCode, 1);
    const std::string last = std::to_string(files - 1);
    const std::string refused = "Unsafe link refused: h" + last + " to f" + last;
    EXPECT_NE(run.console.find(refused), std::string::npos);
    EXPECT_EQ(run.console.find("Unsafe link refused: h", run.console.find(refused) + 1), std::string::npos);
    EXPECT_EQ(run.console.find("Unsafe link refused: h"), run.console.find(refused)) << "one refused";
    EXPECT_EQ(fs::hard_link_count(box.Dest() / "f0"), 2u);
    EXPECT_EQ(fs::hard_link_count(box.Dest() / ("f" + std::to_string(files - 2))), 2u);
    EXPECT_FALSE(fs::exists(box.Dest() / ("h" + last)));
}

// A file swapped in under the name of one the run completed, after its
// identity was taken from the open file as extraction takes it, gets no
// second name from the host platform; the file itself does, and no scratch
// name is left behind.
TEST_F(ContainmentTree, AFileSwappedInUnderACompletedNameIsNotLinked) {
    box.Prepare({{"planted", Blob{'s', 'e', 'c', 'r', 'e', 't'}}});
    const fs::path before = fs::current_path();
    fs::current_path(box.Dest());
    seam::Reset();
    DosConfineBelow("");
    const DosResult made = DosCreateFile("ours", DosAttributeNormal);
    ASSERT_FALSE(made.carry);
    FileIdentity ours{};
    EXPECT_FALSE(DosFileIdentity(made.value, &ours).carry);
    DosClose(made.value);
    const DosResult control = DosMakeHardLink("ours", "second", 0, ours);
    fs::rename(box.Dest() / "planted", box.Dest() / "ours");
    const DosResult swapped = DosMakeHardLink("ours", "h", 1, ours);
    seam::Reset();
    fs::current_path(before);

    EXPECT_FALSE(control.carry) << control.value;
    EXPECT_TRUE(swapped.carry);
    EXPECT_EQ(swapped.value, DosErrorNotOurs);
    EXPECT_FALSE(fs::exists(fs::symlink_status(box.Dest() / "h")));
    EXPECT_EQ(fs::hard_link_count(box.Dest() / "ours"), 1u);
    EXPECT_EQ(sfxtest::ReadBlob(box.Dest() / "ours"), (Blob{'s', 'e', 'c', 'r', 'e', 't'}));
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(box.Dest())) left.insert(e.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"ours", "second"}));
}

// Without /W a link over an existing file is asked about, as a file is.
TEST_F(ContainmentTree, ALinkOverAFileIsAskedAbout) {
    const Blob archive = Archive({}, {{EntrySymlink, "old.txt", "new.txt"}});
    box.Prepare({{"old.txt", Blob{'o', 'l', 'd'}}});
    sfxtest::StubRun run = box.Run(archive, "/P", "n");
    EXPECT_NE(run.console.find("old.txt exists.  Overwrite it?"), std::string::npos) << run.console;
    EXPECT_EQ(run.exitCode, 0) << run.console;
    EXPECT_FALSE(fs::is_symlink(box.Dest() / "old.txt"));
    run = box.Run(archive, "/P", "y");
    EXPECT_EQ(fs::read_symlink(box.Dest() / "old.txt"), "new.txt") << run.console;
}

}  // namespace

namespace {

// Members beyond the 65,534 that a record's 16-bit file number reaches:
// their far records (HFAR, with the member's number) stand with number
// 65534, and a reader of HOST records alone passes them over; the stub and
// the reader give each member its own long name, the last one included.
TEST(AnyCount, MembersBeyond65534KeepTheirNames) {
    constexpr size_t count = 65540;
    sfx::ArchivePlan plan;
    plan.members.reserve(count);
    std::vector<std::string> names(count);
    for (size_t i = 0; i < count; ++i) {
        names[i] = "far/n" + std::to_string(i + 1) + ".txt";
        sfx::MemberPlan m;
        m.name = "N" + std::to_string(i + 1);
        m.data = Content;
        m.expandedSize = static_cast<uint32_t>(Content.size());
        m.crc = Crc16Update(0, static_cast<uint16_t>(Content.size()), Content.data());
        m.storedPath = "FAR\\";
        MemberExtension e{};
        e.has = HasName;
        e.name = reinterpret_cast<const uint8_t*>(names[i].data());
        e.nameLength = static_cast<uint16_t>(names[i].size());
        m.extension = Record(e);
        plan.members.push_back(std::move(m));
    }
    const Blob file = sfx::BuildSelfExtractor(plan);
    const auto a = sfx::ReadArchive(file, sfx::FindArchiveStart(file));
    ASSERT_EQ(a.members.size(), count);
    EXPECT_EQ(a.strayExtensions, 0u);
    for (size_t i : {size_t(0), size_t(65533), size_t(65534), size_t(65535), count - 1})
        EXPECT_EQ(a.members[i].longName, names[i]) << i + 1;

    // The far records are of a signature of their own, which a reader of
    // HOST records alone takes for another builder's.
    size_t far = 0;
    for (size_t at = 0; at + 4 <= file.size(); ++at)
        if (std::equal(FarSignature, FarSignature + 4, file.begin() + static_cast<std::ptrdiff_t>(at))) {
            MemberExtension e{};
            EXPECT_EQ(ParseExtension(file.data() + at, 12, &e), ExtensionForeign);
            ++far;
        }
    EXPECT_EQ(far, count - 65534);

    sfxtest::StubSandbox box;
    box.Prepare({});
    const sfxtest::StubRun run = box.Run(file, "/W /P", "");
    EXPECT_EQ(run.exitCode, 0) << run.console.substr(run.console.size() - std::min<size_t>(run.console.size(), 400));
    for (size_t i : {size_t(65533), size_t(65534), count - 1})
        EXPECT_TRUE(fs::exists(box.Dest() / names[i])) << names[i];
    EXPECT_FALSE(fs::exists(box.Dest() / "N65540"));
}

}  // namespace
