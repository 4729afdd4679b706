// The table of stub_scenarios.h on two builds: sfxstub.exe with the archives
// appended, run under DOSBox, and the host build's sfxstub with the same
// archives, run as a process. The rows that DOS stages with an old version
// or with memory taken run on the host build with test seams; a missing
// drive and DOS's reading of switch words are DOS's alone. File dates cannot
// be checked under DOSBox: it accepts the date call but leaves the host
// file's time alone.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archive/sfx_reader.h"
#include "archive/sfx_writer.h"
#include "format/crc16.h"
#include "tests/support/dos_harness.h"
#include "tests/support/stub_scenarios.h"

namespace fs = std::filesystem;
using dostest::Bytes;
using dostest::DosDrive;
using dostest::DosOutcome;
using dostest::DosRun;
using dostest::ReadBytes;
using dostest::ToBytes;

using stubtest::Scenario;
using stubtest::Scenarios;
using stubtest::HostConsole;
using stubtest::Mixed;
using stubtest::Text11;
using stubtest::Archive;
using stubtest::Binary;
using stubtest::Built;
using stubtest::Expanded;
using stubtest::Hello;
using stubtest::LetterComment;
using stubtest::Member;
using stubtest::Text;
using stubtest::WithNulInComment;

namespace {

const fs::path StubImage = fs::path(SFX_BINARY_DIR) / "sfxstub.exe";

class DosScenario : public ::testing::TestWithParam<Scenario> {};

TEST_P(DosScenario, RunsUnderDos) {
    if (dostest::DosboxProgram().empty()) GTEST_SKIP() << "dosbox is not installed";
    if (!fs::exists(StubImage)) GTEST_SKIP() << "sfxstub.exe is not built";
    const Scenario& s = GetParam();
    DosDrive drive;
    dostest::WriteBytes(drive.Root() / s.fileName, s.file(ReadBytes(StubImage)));
    for (const auto& [name, bytes] : s.before) dostest::WriteBytes(drive.Root() / name, bytes);
    for (const auto& dir : s.directoriesBefore) fs::create_directories(drive.Root() / dir);
    if (!s.directory.empty()) {
        std::string host = s.directory;
        std::replace(host.begin(), host.end(), '\\', '/');
        fs::create_directories(drive.Root() / host);
    }

    DosRun run;
    run.command = s.command;
    run.keys = s.keys;
    run.dosMajor = s.dosMajor;
    run.setup = s.setup;
    run.directory = s.directory;
    run.floppy = s.floppy;
    const DosOutcome out = drive.Run(run);
    ASSERT_TRUE(out.finished) << "DOSBox did not finish";
    EXPECT_EQ(out.console, s.console);
    EXPECT_EQ(out.exitCode, s.exitCode);
    for (const auto& [name, bytes] : s.files) {
        ASSERT_TRUE(fs::is_regular_file(drive.Root() / name)) << name;
        EXPECT_TRUE(ReadBytes(drive.Root() / name) == bytes) << name << " differs";
    }
    for (const auto& name : s.absent) EXPECT_FALSE(fs::exists(drive.Root() / name)) << name;
    if (s.floppy) {
        EXPECT_EQ(drive.DisketteFiles(), s.disketteFiles);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DosScenario, ::testing::ValuesIn(Scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return info.param.name; });

// The same rows on the host build; the rows that DOS stages with an old
// version or with memory taken run on the host build with test seams.
const fs::path HostStub = fs::path(SFX_BINARY_DIR) / "sfxstub";
const fs::path HostSeamStub = fs::path(SFX_BINARY_DIR) / "sfxstub-seams";

std::vector<Scenario> HostRows() {
    std::vector<Scenario> rows;
    for (Scenario& s : Scenarios())
        if (!s.dosOnly) rows.push_back(std::move(s));
    return rows;
}

std::string Quoted(const std::string& word) {
    std::string out = "'";
    for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

class HostScenario : public ::testing::TestWithParam<Scenario> {};

TEST_P(HostScenario, RunsOnTheHost) {
    const Scenario& s = GetParam();
    const fs::path stub = s.hostSeams.empty() ? HostStub : HostSeamStub;
    if (!fs::exists(stub)) GTEST_SKIP() << stub << " is not built";
    DosDrive drive;  // only its folders: the host run needs no DOSBox
    const fs::path root = drive.Root();
    const fs::path program = root / s.fileName;
    dostest::WriteBytes(program, s.file(ReadBytes(stub)));
    fs::permissions(program, fs::perms::owner_all, fs::perm_options::add);
    for (const auto& [name, bytes] : s.before) dostest::WriteBytes(root / name, bytes);
    for (const auto& dir : s.directoriesBefore) fs::create_directories(root / dir);
    std::string directory = s.directory;
    std::replace(directory.begin(), directory.end(), '\\', '/');
    const fs::path cwd = root / directory;
    fs::create_directories(cwd);
    const fs::path io = root.parent_path() / "d";
    dostest::WriteBytes(io / "KEYS.TXT", ToBytes(s.keys));

    // The command's first word names the program; the others are its
    // arguments, which the host joins with blanks into the command tail.
    std::string cmd = "cd " + Quoted(cwd.string()) + " && env";
    for (const std::string& seam : s.hostSeams) cmd += " " + Quoted(seam);
    cmd += " " + Quoted(program.string());
    const std::string plain = cmd;
    if (s.damaged) cmd += " --salvage";
    size_t at = s.command.find(' ');
    while (at != std::string::npos) {
        const size_t next = s.command.find(' ', at + 1);
        const std::string word = s.command.substr(at + 1, next == std::string::npos ? next : next - at - 1);
        if (!word.empty()) cmd += " " + Quoted(word);
        at = next;
    }
    cmd += " < " + Quoted((io / "KEYS.TXT").string()) + " > " + Quoted((io / "OUT.TXT").string()) +
           " 2>/dev/null";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << cmd;
    const Bytes console = ReadBytes(io / "OUT.TXT");
    EXPECT_EQ(std::string(console.begin(), console.end()), HostConsole(s.console));
    EXPECT_EQ(WEXITSTATUS(status), s.exitCode);
    for (const auto& [name, bytes] : s.files) {
        ASSERT_TRUE(fs::is_regular_file(root / name)) << name;
        EXPECT_TRUE(ReadBytes(root / name) == bytes) << name << " differs";
    }
    for (const auto& name : s.absent) EXPECT_FALSE(fs::exists(root / name)) << name;
    if (!s.damaged) return;
    // Without the word, nothing of it is extracted.
    for (const auto& [name, bytes] : s.files) fs::remove(root / name);
    const int refused = std::system((plain + " < " + Quoted((io / "KEYS.TXT").string()) + " > " +
                                     Quoted((io / "OUT.TXT").string()) + " 2>/dev/null").c_str());
    ASSERT_TRUE(WIFEXITED(refused));
    EXPECT_EQ(WEXITSTATUS(refused), 1);
    const Bytes said = ReadBytes(io / "OUT.TXT");
    EXPECT_NE(std::string(said.begin(), said.end()).find("; nothing was extracted."), std::string::npos);
    for (const auto& [name, bytes] : s.files) EXPECT_FALSE(fs::exists(root / name)) << name;
}

INSTANTIATE_TEST_SUITE_P(Table, HostScenario, ::testing::ValuesIn(HostRows()),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return info.param.name; });

// The whole way: sfxtool makes the file with the DOS stub it finds beside
// itself, and DOS unpacks the tree it was given.
TEST(DosTool, CreatedWithDosStubUnpacksUnderDos) {
    if (dostest::DosboxProgram().empty()) GTEST_SKIP() << "dosbox is not installed";
    const fs::path tool = fs::path(SFX_BINARY_DIR) / "sfxtool";
    if (!fs::exists(tool)) GTEST_SKIP() << "sfxtool is not built";
    if (!fs::exists(StubImage)) GTEST_SKIP() << "sfxstub.exe is not built";
    DosDrive drive;
    const fs::path source = drive.Root().parent_path() / "tree";
    fs::create_directories(source / "docs");
    dostest::WriteBytes(source / "readme.txt", Text11);
    dostest::WriteBytes(source / "docs" / "mixed.bin", Mixed);
    const std::string cmd = "\"" + tool.string() + "\" create -q --stub dos -r -c \"Tree\" \"" +
                            (drive.Root() / "TREE.EXE").string() + "\" \"" + source.string() + "\"";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    const DosOutcome out = drive.Run({"TREE.EXE /n /p OUT", "", "", 0, {}});
    ASSERT_TRUE(out.finished);
    EXPECT_EQ(out.exitCode, 0) << out.console;
    EXPECT_EQ(out.console.substr(0, 6), "Tree\r\n");
    EXPECT_TRUE(ReadBytes(drive.Root() / "OUT" / "README.TXT") == Text11);
    EXPECT_TRUE(ReadBytes(drive.Root() / "OUT" / "DOCS" / "MIXED.BIN") == Mixed);
}

// Method 14 is for the Linux and Windows stubs: create refuses it with the
// DOS stub, and should its members reach DOS all the same (here the members
// of a file made for Linux, put behind the DOS stub by hand), DOS refuses
// each as a compression type it does not support and extracts the rest.
TEST(DosTool, LzmaMembersAreACompressionTypeDosDoesNotSupport) {
    if (dostest::DosboxProgram().empty()) GTEST_SKIP() << "dosbox is not installed";
    const fs::path tool = fs::path(SFX_BINARY_DIR) / "sfxtool";
    if (!fs::exists(tool)) GTEST_SKIP() << "sfxtool is not built";
    if (!fs::exists(StubImage)) GTEST_SKIP() << "sfxstub.exe is not built";
    DosDrive drive;
    const fs::path source = drive.Root().parent_path() / "lzma";
    fs::create_directories(source);
    dostest::WriteBytes(source / "a.txt", Text11);
    dostest::WriteBytes(source / "b.bin", Mixed);
    const fs::path made = drive.Root().parent_path() / "LINUX.EXE";
    const std::string create = "\"" + tool.string() + "\" create -q -m lzma --solid=1M --stub none \"" +
                               made.string() + "\" \"" + (source / "a.txt").string() + "\" \"" +
                               (source / "b.bin").string() + "\"";
    ASSERT_EQ(std::system(create.c_str()), 0) << create;
    const std::string refused = "\"" + tool.string() + "\" create -q -f -m lzma --stub dos \"" +
                                (drive.Root() / "NO.EXE").string() + "\" \"" + (source / "a.txt").string() +
                                "\" 2>/dev/null";
    EXPECT_NE(std::system(refused.c_str()), 0);
    EXPECT_FALSE(fs::exists(drive.Root() / "NO.EXE"));

    const Bytes linux = ReadBytes(made);
    const sfx::Archive a = sfx::ReadArchive(linux, sfx::FindArchiveStart(linux));
    ASSERT_EQ(a.members.size(), 2u);
    sfx::ArchivePlan plan;
    plan.stub = ReadBytes(StubImage);
    plan.ownFileName = "TEST.EXE";
    for (const sfx::Member& m : a.members) {
        sfx::MemberPlan p;
        p.name = m.name;
        p.method = m.header.method;
        p.data.assign(linux.begin() + m.dataOffset, linux.begin() + m.dataOffset + m.dataPresent);
        p.expandedSize = m.header.expandedSize;
        p.crc = m.header.crc;
        plan.members.push_back(p);
    }
    sfx::MemberPlan hello;
    hello.name = "HELLO.TXT";
    hello.method = 2;
    hello.data = ToBytes("hello\r\n");
    hello.expandedSize = static_cast<uint32_t>(hello.data.size());
    hello.crc = Crc16Update(0, static_cast<uint16_t>(hello.data.size()), hello.data.data());
    plan.members.push_back(hello);
    dostest::WriteBytes(drive.Root() / "TEST.EXE", sfx::BuildSelfExtractor(plan));
    const DosOutcome out = drive.Run({"TEST.EXE /n", "", "", 0, {}});
    ASSERT_TRUE(out.finished);
    EXPECT_EQ(out.exitCode, 1) << out.console;
    EXPECT_EQ(out.console.substr(0, 72),
              "compression type 14 not supported.\r\ncompression type 14 not supported.\r\n");
    EXPECT_TRUE(ReadBytes(drive.Root() / "HELLO.TXT") == hello.data);
    EXPECT_FALSE(fs::exists(drive.Root() / "A.TXT"));
    EXPECT_FALSE(fs::exists(drive.Root() / "B.BIN"));
}

// The files below dir (folders with a trailing slash) and their bytes.
std::map<std::string, Bytes> TreeOf(const fs::path& dir) {
    std::map<std::string, Bytes> tree;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        tree[fs::relative(e.path(), dir).generic_string() + (e.is_directory() ? "/" : "")] =
            e.is_directory() ? Bytes() : ReadBytes(e.path());
    return tree;
}

// The extension records are passed over by the DOS stub: the same tree made
// with them and with --dos-only gives the same console, files and exit
// code, with /P and flat (where two README.TXT meet and the question is
// answered), long names, collisions, a member comment and both methods in
// it.
TEST(DosTool, ExtensionRecordsChangeNothingUnderDos) {
    if (dostest::DosboxProgram().empty()) GTEST_SKIP() << "dosbox is not installed";
    const fs::path tool = fs::path(SFX_BINARY_DIR) / "sfxtool";
    if (!fs::exists(tool)) GTEST_SKIP() << "sfxtool is not built";
    if (!fs::exists(StubImage)) GTEST_SKIP() << "sfxstub.exe is not built";
    const fs::path base = fs::temp_directory_path() / ("dos-records-" + std::to_string(::getpid()));
    const fs::path source = base / "tree";
    fs::create_directories(source / "Docs and Notes");
    dostest::WriteBytes(source / "readme.txt", Text11);
    dostest::WriteBytes(source / "Docs and Notes" / "readme.txt", Mixed);
    dostest::WriteBytes(source / "Docs and Notes" / "a long file name.bin", Binary(3000));
    dostest::WriteBytes(source / "Docs and Notes" / "a long file name.bit", Text11);
    // (No name outside ASCII: DOSBox cannot make one on the host's disk.)
    dostest::WriteBytes(source / "Setup Notes.txt", ToBytes("notes\r\n"));
    dostest::WriteBytes(base / "notes.tsv", ToBytes((source / "readme.txt").string() + "\tRead me first\n"));
    std::map<std::string, fs::path> made;
    for (const std::string flag : {"", "--dos-only"}) {
        const fs::path out = base / (flag.empty() ? "records.exe" : "dos.exe");
        const std::string cmd = "\"" + tool.string() + "\" create -q --stub dos -r -c \"Tree\" " + flag +
                                " --member-comments \"" + (base / "notes.tsv").string() + "\" \"" + out.string() +
                                "\" \"" + source.string() + "\"";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        made[flag] = out;
    }
    EXPECT_GT(fs::file_size(made[""]), fs::file_size(made["--dos-only"]) + 5 * 40) << "no records written";
    for (const char* command : {"TREE.EXE /n /p OUT", "TREE.EXE /n"}) {
        std::map<std::string, DosOutcome> outcome;
        std::map<std::string, std::map<std::string, Bytes>> files;
        for (const auto& [flag, file] : made) {
            DosDrive drive;
            fs::copy_file(file, drive.Root() / "TREE.EXE");
            outcome[flag] = drive.Run({command, "YY", "", 0, {}});
            ASSERT_TRUE(outcome[flag].finished) << command << " " << flag;
            fs::remove(drive.Root() / "TREE.EXE");
            files[flag] = TreeOf(drive.Root());
        }
        const DosOutcome& with = outcome[""];
        const DosOutcome& without = outcome["--dos-only"];
        EXPECT_EQ(with.exitCode, 0) << command << "\n" << with.console;
        EXPECT_EQ(with.exitCode, without.exitCode) << command;
        EXPECT_EQ(with.console, without.console) << command;
        EXPECT_NE(with.console.find("Read me first"), std::string::npos) << with.console;
        EXPECT_TRUE(files[""] == files["--dos-only"]) << command;
        EXPECT_GE(files[""].size(), 4u) << command;
    }
    fs::remove_all(base);
}

// The image itself: an MZ header whose page counts cover exactly the stub,
// the largest extra allocation asked for, no relocations, and the field tag
// once, so that a builder can fill in the fields.
TEST(DosImage, HeaderCoversTheStubAlone) {
    if (!fs::exists(StubImage)) GTEST_SKIP() << "sfxstub.exe is not built";
    const Bytes image = ReadBytes(StubImage);
    ASSERT_GE(image.size(), 32u);
    auto word = [&](size_t at) { return image[at] | image[at + 1] << 8; };
    EXPECT_EQ(word(0), 0x5A4D);
    const size_t lastPage = word(2), pages = word(4);
    EXPECT_EQ((pages - (lastPage ? 1 : 0)) * 512 + lastPage, image.size());
    EXPECT_EQ(word(6), 0);        // relocations
    EXPECT_EQ(word(8) * 16, 32);  // header paragraphs
    EXPECT_EQ(word(12), 0xFFFF);  // most extra paragraphs
    EXPECT_GT(word(10), 0);       // bss and stack
    const auto tag = sfx::FindStubFields(image);
    ASSERT_TRUE(tag.has_value());
    EXPECT_LT(*tag + 33, image.size());
}

// With little memory free, only small buffers fit: everything is still
// extracted, and a long comment with a NUL near its start shows that it was
// read in pieces of the small InputBuffer (the NUL hides the rest of its
// piece only), from which the buffer's size is read back.
TEST(DosMemory, OnlySmallBuffersFitAndEverythingIsExtracted) {
    if (dostest::DosboxProgram().empty()) GTEST_SKIP() << "dosbox is not installed";
    if (!fs::exists(StubImage)) GTEST_SKIP() << "sfxstub.exe is not built";
    const std::string comment = LetterComment(60000);
    const Bytes large = Text(150000, 6);
    const Bytes binary = Binary(70000);
    auto first = Member("LARGE11.TXT", 11, large);
    first.comment = comment;
    const auto contents = Archive({first, Member("LARGE10.TXT", 10, large), Member("LARGE.BIN", 2, binary)});
    DosDrive drive;
    dostest::WriteBytes(drive.Root() / "TEST.EXE", WithNulInComment(contents, comment)(ReadBytes(StubImage)));
    DosRun run;
    run.command = "TEST.EXE";
    run.setup = {"loadfix -503 > NUL"};
    const DosOutcome out = drive.Run(run);
    ASSERT_TRUE(out.finished);
    EXPECT_EQ(out.exitCode, 0) << out.console.substr(0, 200);
    EXPECT_TRUE(ReadBytes(drive.Root() / "LARGE11.TXT") == large);
    EXPECT_TRUE(ReadBytes(drive.Root() / "LARGE10.TXT") == large);
    EXPECT_TRUE(ReadBytes(drive.Root() / "LARGE.BIN") == binary);

    const size_t shown = out.console.find("\r\n");
    ASSERT_NE(shown, std::string::npos);
    ASSERT_GT(shown, 100u);
    const size_t piece = 60000 - (shown - 100);  // InputBuffer's size less 1
    EXPECT_EQ((piece + 1) % 512, 0u) << piece;
    EXPECT_GE(piece + 1, 1024u);
    EXPECT_LT(piece + 1, 65024u);
    EXPECT_EQ(out.console.substr(0, shown), comment.substr(0, 100) + comment.substr(piece)) << "pieces of " << piece;
    EXPECT_EQ(out.console.substr(shown),
              "\r\n" + Expanded("LARGE11.TXT") + Expanded("LARGE10.TXT") + Expanded("LARGE.BIN"));
}

// Ctrl-C under DOS: the test build raises the break (INT 23h) before the
// write of the number in SFXBREAK, as DOS raises it during a call. What was
// complete stays; the member being written goes, and so does the scratch
// file of an overwrite, which keeps the old file; the program ends with
// errorlevel 0, as DOS ends it at a break.
TEST(DosBreak, LeavesNoPartlyWrittenFile) {
    if (dostest::DosboxProgram().empty()) GTEST_SKIP() << "dosbox is not installed";
    const fs::path breakImage = fs::path(SFX_BINARY_DIR) / "sfxbreak.exe";
    if (!fs::exists(breakImage)) GTEST_SKIP() << "sfxbreak.exe is not built";
    const Bytes large = Binary(70000);  // two writes or more with any buffer
    const Bytes text = Text(150000, 5);
    const Bytes old = ToBytes("old");
    struct Case {
        std::string what;
        int breakAt;
        std::string command;
        std::map<std::string, Bytes> before;
        std::map<std::string, Bytes> files;  // expected afterwards, and nothing else
    };
    const Case cases[] = {
        {"at the member's first write", 2, "TEST.EXE", {}, {{"HELLO.TXT", Hello}}},
        {"with part of the member written", 3, "TEST.EXE", {}, {{"HELLO.TXT", Hello}}},
        {"in a compressed member", 4, "TEST.EXE", {}, {{"HELLO.TXT", Hello}}},
        {"in an overwrite", 3, "TEST.EXE /W", {{"LARGE.BIN", old}, {"TEXT11.TXT", old}},
         {{"HELLO.TXT", Hello}, {"LARGE.BIN", old}, {"TEXT11.TXT", old}}},
        {"behind the last write", 1000, "TEST.EXE", {},
         {{"HELLO.TXT", Hello}, {"LARGE.BIN", large}, {"TEXT11.TXT", text}}},
    };
    // In the compressed case the stored member goes first.
    const auto file = [&](bool compressedFirst) {
        std::vector<sfx::MemberPlan> members = {Member("HELLO.TXT", 2, Hello)};
        if (compressedFirst) members.push_back(Member("TEXT11.TXT", 11, text));
        members.push_back(Member("LARGE.BIN", 2, large));
        if (!compressedFirst) members.push_back(Member("TEXT11.TXT", 11, text));
        return Built(Archive(members))(ReadBytes(breakImage));
    };
    for (const Case& c : cases) {
        DosDrive drive;
        dostest::WriteBytes(drive.Root() / "TEST.EXE", file(c.what == "in a compressed member"));
        for (const auto& [name, bytes] : c.before) dostest::WriteBytes(drive.Root() / name, bytes);
        DosRun run;
        run.command = c.command;
        run.setup = {"set SFXBREAK=" + std::to_string(c.breakAt)};
        const DosOutcome out = drive.Run(run);
        ASSERT_TRUE(out.finished) << c.what;
        EXPECT_EQ(out.exitCode, 0) << c.what;
        EXPECT_EQ(out.console.substr(0, Expanded("HELLO.TXT").size()), Expanded("HELLO.TXT")) << c.what;
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(drive.Root())) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        std::vector<std::string> expected = {"TEST.EXE"};
        for (const auto& [name, bytes] : c.files) {
            expected.push_back(name);
            EXPECT_TRUE(ReadBytes(drive.Root() / name) == bytes) << c.what << ": " << name << " differs";
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected) << c.what;
    }
}

}  // namespace
