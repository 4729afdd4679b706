// The Windows stubs under Wine: the rows of the scenario table that need no
// test seams, on sfxstub-win64.exe and sfxstub-win32.exe, with the console
// as a pipe gets it (UTF-8), then what is Windows's own: the usage text,
// the words of a Windows command line, names in code page 437 as UTF-16
// file names, and the images themselves. Rows that name drive C: run on T:
// (C: holds Wine's own system), which like A: stands for the run's folder.
//
// Not run here: reparse points planted below the destination, since Wine
// (8.0) shows a Linux symbolic link as the file or folder it leads to, never
// as a reparse point; and Ctrl-C, which needs a console.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "format/crc16.h"
#include "format/crc32.h"
#include "format/extension_record.h"
#include "archive/sfx_writer.h"
#include "tests/support/dos_harness.h"
#include "tests/support/program_tree.h"
#include "tests/support/stub_scenarios.h"
#include "tests/test_signer.h"
#include "tests/support/process_run.h"
#include "tests/support/wine_harness.h"

namespace fs = std::filesystem;
using dostest::Bytes;
using dostest::ReadBytes;
using dostest::ToBytes;
using dostest::WriteBytes;
using stubtest::Scenario;

namespace {

struct Stub {
    std::string name;  // as the test names show it
    fs::path image;
};

const Stub Win64{"Win64", fs::path(SFX_BINARY_DIR) / "sfxstub-win64.exe"};
const Stub Win32{"Win32", fs::path(SFX_BINARY_DIR) / "sfxstub-win32.exe"};

// The folder of one run, which drive T: stands for: empty when made.
class RunFolder {
public:
    RunFolder() : root_(winetest::FreshDrive()) {}
    const fs::path& Root() const { return root_; }

private:
    fs::path root_;
};

// Why the stub cannot be run here, or empty. Wine without its 32-bit half
// starts no 32-bit program: asked for its usage text, the stub says nothing.
std::string Unrunnable(const Stub& stub) {
    static std::map<std::string, std::string> known;
    auto found = known.find(stub.name);
    if (found != known.end()) return found->second;
    std::string why;
    if (!fs::exists(stub.image)) {
        why = stub.image.filename().string() + " is not built";
    } else if (winetest::Prefix(&why).empty()) {
        // why says it
    } else {
        RunFolder folder;
        WriteBytes(folder.Root() / "STUB.EXE", ReadBytes(stub.image));
        const auto out = winetest::RunUnderWine("T:\\STUB.EXE", {"/?"}, folder.Root(), "");
        if (out.console.rfind("Usage: ", 0) != 0) why = "this Wine does not run " + stub.image.filename().string();
    }
    return known[stub.name] = why;
}

std::string OnDriveT(std::string text) {
    for (size_t at = text.find("C:"); at != std::string::npos; at = text.find("C:", at + 2)) text[at] = 'T';
    return text;
}

const fs::path Tool = fs::path(SFX_BINARY_DIR) / "sfxtool";

// Why the stub cannot be run here with files sfxtool makes for it, or empty.
std::string UnrunnableWithTool(const Stub& stub) {
    return fs::exists(Tool) ? Unrunnable(stub) : "sfxtool is not built";
}

// The --stub word of the stub's system.
std::string SystemWord(const Stub& stub) { return stub.name == "Win64" ? "windows-x64" : "windows-x86"; }

// The command that makes file from the tree below source with sfxtool
// create -q, the stub and options given.
std::string CreateCommand(const std::string& stubWord, const std::string& options, const fs::path& file,
                          const fs::path& source) {
    return "\"" + Tool.string() + "\" create -q --stub " + stubWord + " " + options + " \"" + file.string() + "\" \"" +
           source.string() + "\"";
}

// A small tree below source: readme.txt and docs/mixed.bin.
void WriteSmallTree(const fs::path& source) {
    fs::create_directories(source / "docs");
    WriteBytes(source / "readme.txt", stubtest::Text11);
    WriteBytes(source / "docs" / "mixed.bin", stubtest::Mixed);
}

// Every row but those staged through the Linux build's seams; DOS's own
// rows (its reading of switch words, a drive that is not there) hold on
// Windows too.
std::vector<Scenario> WindowsRows() {
    std::vector<Scenario> rows;
    for (Scenario& s : stubtest::Scenarios()) {
#ifdef SFX_WINDOWS_EXTENSION_RECORDS
        // Stubs that read the extension records do not pass them over.
        if (s.name == "ExtensionRecordsPassedOver") continue;
#endif
        // Such a destination is entered, not refused.
        if (s.name == "DestinationTooLong") continue;
        if (s.hostSeams.empty()) rows.push_back(std::move(s));
    }
    return rows;
}

struct Case {
    Stub stub;
    Scenario row;
};

std::vector<Case> Cases() {
    std::vector<Case> cases;
    for (const Stub& stub : {Win64, Win32})
        for (Scenario& s : WindowsRows()) cases.push_back({stub, std::move(s)});
    return cases;
}

class WineScenario : public ::testing::TestWithParam<Case> {};

TEST_P(WineScenario, RunsUnderWine) {
    const Stub& stub = GetParam().stub;
    const Scenario& s = GetParam().row;
    if (const std::string why = Unrunnable(stub); !why.empty()) GTEST_SKIP() << why;
    RunFolder folder;
    const fs::path root = folder.Root();
    WriteBytes(root / s.fileName, s.file(ReadBytes(stub.image)));
    for (const auto& [name, bytes] : s.before) WriteBytes(root / name, bytes);
    for (const auto& dir : s.directoriesBefore) fs::create_directories(root / dir);
    std::string directory = s.directory;
    std::replace(directory.begin(), directory.end(), '\\', '/');
    fs::create_directories(root / directory);

    std::vector<std::string> words = sfxtest::Words(OnDriveT(s.command));
    words.erase(words.begin());  // the program, run as T:\ and its name on the drive
    if (s.damaged) words.insert(words.begin(), "--salvage");
    const auto out = winetest::RunUnderWine("T:\\" + s.fileName, words, root / directory, s.keys);
    ASSERT_TRUE(out.ran);
    EXPECT_EQ(out.console, stubtest::HostConsole(OnDriveT(s.console))) << out.errors;
    EXPECT_EQ(out.exitCode, s.hostExitCode.value_or(s.exitCode));
    for (const auto& [name, bytes] : s.files) {
        ASSERT_TRUE(fs::is_regular_file(root / name)) << name;
        EXPECT_TRUE(ReadBytes(root / name) == bytes) << name << " differs";
    }
    for (const auto& name : s.absent) EXPECT_FALSE(fs::exists(root / name)) << name;
}

INSTANTIATE_TEST_SUITE_P(Table, WineScenario, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return info.param.stub.name + "_" + info.param.row.name;
                         });

// ---- Windows's own -------------------------------------------------------

sfx::MemberPlan Stored(const std::string& name, const std::string& text, const std::string& path = "") {
    sfx::MemberPlan m;
    m.name = name;
    m.method = 2;
    m.data = ToBytes(text);
    m.expandedSize = static_cast<uint32_t>(text.size());
    m.crc = Crc16Update(0, static_cast<uint16_t>(text.size()), m.data.data());
    m.storedPath = path;
    m.fileDate = sfx::PackDosDate(1994, 6, 15);
    m.fileTime = sfx::PackDosTime(12, 30, 0);
    return m;
}

Bytes File(const Stub& stub, std::vector<sfx::MemberPlan> members) {
    sfx::ArchivePlan a;
    a.stub = ReadBytes(stub.image);
    a.ownFileName = "TEST.EXE";
    a.members = std::move(members);
    return sfx::BuildSelfExtractor(a);
}

const std::string Bar = " \xE2\x96\x91\xE2\x96\x91\xE2\x96\x91\xE2\x96\x91\xE2\x96\x91\xE2\x96\x91\xE2\x96\x91"
                        "\xE2\x96\x91\xE2\x96\x91\xE2\x96\x91" + std::string(10, '\b') +
                        "\xE2\x96\x88\xE2\x96\x88\xE2\x96\x88\xE2\x96\x88\xE2\x96\x88\xE2\x96\x88\xE2\x96\x88"
                        "\xE2\x96\x88\xE2\x96\x88\xE2\x96\x88" + std::string(10, '\b');

struct CommandRow {
    std::string name;
    std::vector<std::string> args;
    std::string console;  // the whole output, or its start when prefix is set
    bool prefix;
    int exitCode;
    std::vector<std::string> files;  // made below the run's folder
};

class WindowsWords : public ::testing::TestWithParam<Stub> {};

// The command line as Windows gives it: quotes group, and a destination the
// DOS tail could not carry is refused before anything is written.
TEST_P(WindowsWords, AreReadAsDosReadsThem) {
    const Stub& stub = GetParam();
    if (const std::string why = Unrunnable(stub); !why.empty()) GTEST_SKIP() << why;
#ifdef SFX_WINDOWS_INSTALLER
    const std::string usage = "Usage: SETUP.EXE [/W] [/P] [/N] [/NoRun] [/Keep] [DIR] [-- WORD...]\r\n";
#else
    const std::string usage = "Usage: SETUP.EXE [/W] [/P] [/N] [DIR]\r\n";
#endif
    const std::vector<CommandRow> table = {
        {"Usage", {"/?"}, usage, true, 0, {}},
        {"LongUsage", {"/N", "--help"}, usage, true, 0, {}},
        {"DestinationWithFolders", {"/N", "OUT\\SUB"}, "Expanding OUT\\SUB\\A.TXT" + Bar + "Finished. \r\n", false, 0,
         {"OUT/SUB/A.TXT"}},
        {"LaterDestinationWins", {"FIRST", "/n", "SECOND"}, "Expanding SECOND\\A.TXT" + Bar + "Finished. \r\n",
         false, 0, {"SECOND/A.TXT"}},
        {"SlashesInADestination", {"OUT/SUB"}, "Expanding OUT\\SUB\\A.TXT" + Bar + "Finished. \r\n", false, 0,
         {"OUT/SUB/A.TXT"}},
        // What the DOS command tail cannot carry is entered first.
        {"BlankInDestination", {"MY OUT"}, "Expanding A.TXT" + Bar + "Finished. \r\n", false, 0, {"MY OUT/A.TXT"}},
        {"CharacterOutsideTheCodePage", {"\xE2\x82\xAC"}, "Expanding A.TXT" + Bar + "Finished. \r\n", false, 0,
         {"\xE2\x82\xAC/A.TXT"}},
        {"DestinationInTheCodePage", {"\xC3\x9c" "BER"}, "Expanding \xC3\x9c" "BER\\A.TXT" + Bar + "Finished. \r\n",
         false, 0, {"\xC3\x9c" "BER/A.TXT"}},
        {"DestinationTooLong", {"MY APP\\" + std::string(200, 'D')}, "Expanding A.TXT" + Bar + "Finished. \r\n",
         false, 0, {"MY APP/" + std::string(200, 'D') + "/A.TXT"}},
    };
    for (const CommandRow& w : table) {
        SCOPED_TRACE(w.name);
        RunFolder folder;
        WriteBytes(folder.Root() / "TEST.EXE", File(stub, {Stored("A.TXT", "a")}));
        const auto out = winetest::RunUnderWine("T:\\TEST.EXE", w.args, folder.Root(), "");
        ASSERT_TRUE(out.ran);
        if (w.prefix) {
            EXPECT_EQ(out.console.substr(0, w.console.size()), w.console);
        } else {
            EXPECT_EQ(out.console, w.console);
        }
        EXPECT_EQ(out.exitCode, w.exitCode);
        for (const auto& f : w.files) {
            EXPECT_TRUE(fs::is_regular_file(folder.Root() / f)) << f;
        }
        if (w.files.empty()) {
            EXPECT_FALSE(fs::exists(folder.Root() / "A.TXT"));
        }
    }
}

// Member names and stored paths are code page 437: each byte becomes its
// glyph in the UTF-16 name (which Wine writes to Linux in UTF-8), and the
// console shows the same glyphs.
TEST_P(WindowsWords, NamesInTheCodePageBecomeUnicodeNames) {
    const Stub& stub = GetParam();
    if (const std::string why = Unrunnable(stub); !why.empty()) GTEST_SKIP() << why;
    RunFolder folder;
    WriteBytes(folder.Root() / "TEST.EXE", File(stub, {Stored("GR\x9A\xE1" "E.TXT", "gruss", "\x8E" "PFEL\\")}));
    const auto out = winetest::RunUnderWine("T:\\TEST.EXE", {"/P"}, folder.Root(), "");
    ASSERT_TRUE(out.ran);
    EXPECT_EQ(out.console, "Expanding \xC3\x84PFEL\\GR\xC3\x9C\xC3\x9F" "E.TXT" + Bar + "Finished. \r\n");
    EXPECT_EQ(out.exitCode, 0);
    EXPECT_TRUE(ReadBytes(folder.Root() / "\xC3\x84PFEL" / "GR\xC3\x9C\xC3\x9F" "E.TXT") == ToBytes("gruss"));
}

// Names Windows reads as devices though DOS does not: COM² as an 8.3 name
// (code page 437's 0xFD), LPT¹ and CONIN$ as long names. Each is refused,
// and nothing is written for it.
TEST_P(WindowsWords, NamesWindowsTakesForDevicesAreRefused) {
    const Stub& stub = GetParam();
    if (const std::string why = Unrunnable(stub); !why.empty()) GTEST_SKIP() << why;
    auto named = [](const std::string& shortName, const std::string& longName) {
        sfx::MemberPlan m = Stored(shortName, "x");
        MemberExtension e{};
        e.has = HasName;
        e.name = reinterpret_cast<const uint8_t*>(longName.data());
        e.nameLength = static_cast<uint16_t>(longName.size());
        uint8_t out[ExtensionRecordMax];
        m.extension = sfx::Bytes(out, out + BuildExtension(e, out, sizeof out));
        return m;
    };
    RunFolder folder;
    WriteBytes(folder.Root() / "TEST.EXE", File(stub, {Stored("COM\xFD.TXT", "x"), named("LPT1X.TXT", "LPT\xC2\xB9.txt"),
                                                      named("CONIN.TXT", "CONIN$"), Stored("OK.TXT", "ok")}));
    fs::create_directories(folder.Root() / "OUT");
    const auto out = winetest::RunUnderWine("T:\\TEST.EXE", {"/W", "OUT"}, folder.Root(), "");
    ASSERT_TRUE(out.ran);
    EXPECT_EQ(out.exitCode, 1) << out.console;
    size_t refused = 0;
    for (size_t at = out.console.find("Unsafe path refused: "); at != std::string::npos;
         at = out.console.find("Unsafe path refused: ", at + 1))
        ++refused;
    EXPECT_EQ(refused, 3u) << out.console;
    std::vector<std::string> made;
    for (const auto& e : fs::directory_iterator(folder.Root() / "OUT")) made.push_back(e.path().filename().string());
    EXPECT_EQ(made, std::vector<std::string>{"OK.TXT"}) << out.console;
}

// Output to a file or a pipe: an error line goes to the error stream as
// well, so that a script that logs the output still sees the failure; the
// other lines stay out of it.
TEST_P(WindowsWords, ErrorLinesAlsoReachTheErrorStreamOfALog) {
    const Stub& stub = GetParam();
    if (const std::string why = Unrunnable(stub); !why.empty()) GTEST_SKIP() << why;
    RunFolder folder;
    sfx::MemberPlan bad = Stored("BAD.TXT", "bad");
    bad.crc ^= 1;
    WriteBytes(folder.Root() / "TEST.EXE", File(stub, {Stored("A.TXT", "a"), bad}));
    const std::string failure = "CRC mismatch, file damaged.\r\n";
    for (const bool pipes : {false, true}) {
        SCOPED_TRACE(pipes ? "pipes" : "files");
        const auto out = winetest::RunUnderWine("T:\\TEST.EXE", {"/W"}, folder.Root(), "", pipes);
        ASSERT_TRUE(out.ran);
        EXPECT_EQ(out.exitCode, 1) << out.console;
        EXPECT_NE(out.console.find(failure), std::string::npos) << out.console;
        const size_t at = out.errors.find(failure);
        EXPECT_NE(at, std::string::npos) << out.errors;
        EXPECT_EQ(out.errors.find(failure, at + 1), std::string::npos) << out.errors;
        EXPECT_EQ(out.errors.find("Expanding"), std::string::npos) << out.errors;
    }
}

// Keys and console through pipes: the keys are read byte by byte as they
// come, other keys echoed, and the end of the input answers No.
TEST_P(WindowsWords, AnswersComeThroughAPipe) {
    const Stub& stub = GetParam();
    if (const std::string why = Unrunnable(stub); !why.empty()) GTEST_SKIP() << why;
    RunFolder folder;
    WriteBytes(folder.Root() / "A.TXT", ToBytes("old"));
    WriteBytes(folder.Root() / "TEST.EXE", File(stub, {Stored("A.TXT", "a"), Stored("B.TXT", "b")}));
    WriteBytes(folder.Root() / "B.TXT", ToBytes("old"));
    const auto out = winetest::RunUnderWine("T:\\TEST.EXE", {}, folder.Root(), "x y", true);
    ASSERT_TRUE(out.ran);
    EXPECT_EQ(out.console, "A.TXT exists.  Overwrite it? [Y/N, A yes to all, S no to all]:x y\r\nExpanding A.TXT" + Bar +
                               "Finished. \r\nB.TXT exists.  Overwrite it? [Y/N, A yes to all, S no to all]:\r\n");
    // The input ended at B.TXT's question: No, on the error stream, status 1.
    EXPECT_NE(out.errors.find("input ended: B.TXT not overwritten; /W overwrites without asking"), std::string::npos)
        << out.errors;
    EXPECT_EQ(out.exitCode, 1);
    EXPECT_TRUE(ReadBytes(folder.Root() / "A.TXT") == ToBytes("a"));
    EXPECT_TRUE(ReadBytes(folder.Root() / "B.TXT") == ToBytes("old"));
}

// sfxtool takes the stub beside it by the system's name, and the file runs.
TEST_P(WindowsWords, MadeBySfxtoolUnpacksItsTree) {
    const Stub& stub = GetParam();
    if (const std::string why = UnrunnableWithTool(stub); !why.empty()) GTEST_SKIP() << why;
    RunFolder folder;
    const fs::path source = folder.Root() / "tree";
    WriteSmallTree(source);
    const std::string cmd = CreateCommand(SystemWord(stub), "-r -c Tree", folder.Root() / "TREE.EXE", source);
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    const auto out = winetest::RunUnderWine("T:\\TREE.EXE", {"/n", "/p", "OUT"}, folder.Root(), "");
    ASSERT_TRUE(out.ran);
    EXPECT_EQ(out.exitCode, 0) << out.console;
    EXPECT_EQ(out.console.substr(0, 6), "Tree\r\n");
#ifdef SFX_WINDOWS_EXTENSION_RECORDS
    // The names as they were packed, from the extension records.
    EXPECT_TRUE(ReadBytes(folder.Root() / "OUT" / "readme.txt") == stubtest::Text11);
    EXPECT_TRUE(ReadBytes(folder.Root() / "OUT" / "docs" / "mixed.bin") == stubtest::Mixed);
#else
    EXPECT_TRUE(ReadBytes(folder.Root() / "OUT" / "README.TXT") == stubtest::Text11);
    EXPECT_TRUE(ReadBytes(folder.Root() / "OUT" / "DOCS" / "MIXED.BIN") == stubtest::Mixed);
#endif
}

#ifdef SFX_WINDOWS_EXTENSION_RECORDS
// A tree with its folders (an empty one, their times) and links, into a
// destination with a blank, without /P: the archive asks for its folders.
// (Stubs built without SFX_WINDOWS_TREE extract its files alone.)
// A link is made where the system lets an unprivileged user make one; where
// it does not (Wine makes none), it is said and the status is 1.
TEST_P(WindowsWords, ATreeComesBackWithItsFolders) {
    const Stub& stub = GetParam();
    if (const std::string why = UnrunnableWithTool(stub); !why.empty()) GTEST_SKIP() << why;
    RunFolder folder;
    const fs::path source = folder.Root() / "tree";
    fs::create_directories(source / "sub");
    fs::create_directories(source / "empty");
    WriteBytes(source / "a.txt", ToBytes("a"));
    WriteBytes(source / "sub" / "b.txt", ToBytes("b"));
    fs::create_symlink("../a.txt", source / "sub" / "up");
    const auto stamp = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    fs::last_write_time(source / "empty", stamp);
    fs::last_write_time(source / "sub", stamp);
    const std::string cmd = CreateCommand(SystemWord(stub), "-r", folder.Root() / "TREE.EXE", source);
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    const auto out = winetest::RunUnderWine("T:\\TREE.EXE", {"/n", "MY OUT"}, folder.Root(), "");
    ASSERT_TRUE(out.ran);
    const fs::path dest = folder.Root() / "MY OUT";
    EXPECT_TRUE(ReadBytes(dest / "a.txt") == ToBytes("a")) << out.console;
    EXPECT_TRUE(ReadBytes(dest / "sub" / "b.txt") == ToBytes("b"));
#ifndef SFX_WINDOWS_TREE
    // Built without the tree's folders and links: the files alone.
    EXPECT_EQ(out.exitCode, 0) << out.console;
    EXPECT_FALSE(fs::exists(dest / "empty"));
    EXPECT_FALSE(fs::exists(dest / "sub" / "up"));
    return;
#endif
    EXPECT_TRUE(fs::is_directory(dest / "empty"));
    const auto seconds = [](fs::file_time_type t) {
        return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
    };
    EXPECT_EQ(seconds(fs::last_write_time(dest / "empty")), seconds(stamp));
    EXPECT_EQ(seconds(fs::last_write_time(dest / "sub")), seconds(stamp));
    if (fs::is_symlink(dest / "sub" / "up")) {
        EXPECT_EQ(out.exitCode, 0) << out.console;
        EXPECT_NE(out.console.find("Linking sub/up -> ../a.txt"), std::string::npos) << out.console;
    } else {
        EXPECT_EQ(out.exitCode, 1) << out.console;
        EXPECT_NE(out.console.find("Link not made (the system makes none for this user): sub/up -> ../a.txt"),
                  std::string::npos)
            << out.console;
    }
}
#endif

#if defined(SFX_WINDOWS_EXTENSION_RECORDS) && defined(SFX_WINDOWS_TREE)
// Hard links under Wine: a second name is made to the file the run wrote,
// and refused for a file planted under its name before the run that the
// user chose to keep (answered No): the planted file keeps its one name.
TEST_P(WindowsWords, AHardLinkNamesOnlyAFileTheRunWrote) {
    const Stub& stub = GetParam();
    if (const std::string why = UnrunnableWithTool(stub); !why.empty()) GTEST_SKIP() << why;
    RunFolder folder;
    const fs::path source = folder.Root() / "tree";
    fs::create_directories(source);
    WriteBytes(source / "a.txt", ToBytes("a"));
    fs::create_hard_link(source / "a.txt", source / "b.txt");
    const std::string cmd = CreateCommand(SystemWord(stub), "-r", folder.Root() / "TREE.EXE", source);
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    const fs::path dest = folder.Root() / "OUT";

    auto out = winetest::RunUnderWine("T:\\TREE.EXE", {"/n", "OUT"}, folder.Root(), "");
    ASSERT_TRUE(out.ran);
    EXPECT_EQ(out.exitCode, 0) << out.console;
    EXPECT_EQ(fs::hard_link_count(dest / "a.txt"), 2u) << out.console;
    EXPECT_TRUE(ReadBytes(dest / "b.txt") == ToBytes("a"));

    fs::remove_all(dest);
    fs::create_directories(dest);
    WriteBytes(dest / "a.txt", ToBytes("secret"));
    out = winetest::RunUnderWine("T:\\TREE.EXE", {"/n", "OUT"}, folder.Root(), "n\n");
    ASSERT_TRUE(out.ran);
    EXPECT_EQ(out.exitCode, 1) << out.console;
    EXPECT_NE(out.console.find("Unsafe link refused: b.txt to a.txt"), std::string::npos) << out.console;
    EXPECT_FALSE(fs::exists(dest / "b.txt")) << out.console;
    EXPECT_EQ(fs::hard_link_count(dest / "a.txt"), 1u);
    EXPECT_TRUE(ReadBytes(dest / "a.txt") == ToBytes("secret"));

    // With /W the link takes the place of a file at its name, whole; a
    // scratch name that a stopped run left is passed over and kept.
    fs::remove_all(dest);
    fs::create_directories(dest);
    WriteBytes(dest / "b.txt", ToBytes("old"));
    WriteBytes(dest / "b.txt.$$0", ToBytes("left"));
    out = winetest::RunUnderWine("T:\\TREE.EXE", {"/n", "/w", "OUT"}, folder.Root(), "");
    ASSERT_TRUE(out.ran);
    EXPECT_EQ(out.exitCode, 0) << out.console;
    EXPECT_EQ(fs::hard_link_count(dest / "a.txt"), 2u) << out.console;
    EXPECT_TRUE(ReadBytes(dest / "b.txt") == ToBytes("a"));
    EXPECT_TRUE(ReadBytes(dest / "b.txt.$$0") == ToBytes("left"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dest), fs::directory_iterator()), 3) << "no scratch name left";
}

// A symbolic link that would replace a file (with /W) where the system
// makes no link (Wine makes none): the file stays as it was.
TEST_P(WindowsWords, AFileALinkWouldReplaceStaysWhenNoLinkIsMade) {
    const Stub& stub = GetParam();
    if (const std::string why = UnrunnableWithTool(stub); !why.empty()) GTEST_SKIP() << why;
    RunFolder folder;
    const fs::path source = folder.Root() / "tree";
    fs::create_directories(source);
    WriteBytes(source / "a.txt", ToBytes("a"));
    fs::create_symlink("a.txt", source / "s");
    const std::string cmd = CreateCommand(SystemWord(stub), "-r", folder.Root() / "TREE.EXE", source);
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    const fs::path dest = folder.Root() / "OUT";
    fs::create_directories(dest);
    WriteBytes(dest / "s", ToBytes("old"));
    const auto out = winetest::RunUnderWine("T:\\TREE.EXE", {"/n", "/w", "OUT"}, folder.Root(), "");
    ASSERT_TRUE(out.ran);
    if (fs::is_symlink(dest / "s")) GTEST_SKIP() << "this Wine makes links";
    EXPECT_EQ(out.exitCode, 1) << out.console;
    EXPECT_NE(out.console.find("Link not made (the system makes none for this user): s -> a.txt"), std::string::npos)
        << out.console;
    EXPECT_TRUE(ReadBytes(dest / "s") == ToBytes("old")) << out.console;
    EXPECT_EQ(std::distance(fs::directory_iterator(dest), fs::directory_iterator()), 2) << "no scratch name left";
}
#endif

#ifdef SFX_WINDOWS_TREE
// The program tree of the Linux round trip (tests/support/program_tree.h)
// through a Windows stub, into a destination with blanks and over 200
// characters, without /P: every file and folder comes back with its bytes
// and its time (to the system's tenth of a microsecond), the file with two
// names as a hard link, the path 200 folders deep included. Windows keeps
// no modes. A symbolic link is made where the system lets this user make
// one, else it is said ("Link not made ...") and the status is 1.
TEST_P(WindowsWords, TheProgramTreeComesBackAtAnyDepthIntoALongDestination) {
    const Stub& stub = GetParam();
    if (const std::string why = UnrunnableWithTool(stub); !why.empty()) GTEST_SKIP() << why;
    RunFolder folder;
    const fs::path source = folder.Root() / "src";
    sfxtest::MakeProgramTree(source);
    const std::string cmd = CreateCommand(SystemWord(stub), "-r", folder.Root() / "SETUP.EXE", source);
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    const std::string top = "a destination with blanks " + std::string(200, 'x');
    const auto out = winetest::RunUnderWine("T:\\SETUP.EXE", {"/n", "T:\\" + top + "\\out"}, folder.Root(), "");
    ASSERT_TRUE(out.ran);
    const fs::path dest = folder.Root() / top / "out";

    // Type, link target, hard-link count, bytes and time of every entry,
    // links not followed; times in the system's tenths of a microsecond.
    const auto listing = [](const fs::path& root) {
        std::map<std::string, std::string> entries;
        for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
            struct stat st {};
            EXPECT_EQ(lstat(it->path().c_str(), &st), 0) << it->path();
            std::string line;
            if (S_ISLNK(st.st_mode)) line = "link -> " + fs::read_symlink(it->path()).string();
            else if (S_ISDIR(st.st_mode)) line = "folder";
            else line = "file links " + std::to_string(st.st_nlink) + ": " + [&] {
                const Bytes b = ReadBytes(it->path());
                return std::string(b.begin(), b.end());
            }();
            line += " at " + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec / 100);
            entries[it->path().lexically_relative(root).string()] = line;
        }
        return entries;
    };
    std::map<std::string, std::string> expected = listing(source);
    bool allLinks = true;
    for (const std::string& link : sfxtest::ProgramTreeLinks()) {
        if (fs::is_symlink(dest / link)) continue;
        allLinks = false;
        const std::string target = fs::read_symlink(source / link).string();
        EXPECT_NE(out.console.find("Link not made (the system makes none for this user): " + link + " -> " + target),
                  std::string::npos)
            << out.console;
        expected.erase(link);
    }
    EXPECT_EQ(out.exitCode, allLinks ? 0 : 1) << out.console;
    std::map<std::string, std::string> got = listing(dest);
    for (const auto& [name, line] : expected) EXPECT_EQ(got[name], line) << name << "\n" << out.console;
    for (const auto& [name, line] : got) EXPECT_TRUE(expected.count(name)) << name << ": " << line;
}
#endif

// Method 14 in solid groups: a tree made with -m lzma comes back whole,
// one member asked for at the overwrite question is declined and the later
// members of its group are right; create refuses -m lzma for Windows stubs
// built without it.
TEST_P(WindowsWords, SolidGroupsUnpackTheirTree) {
    const Stub& stub = GetParam();
    if (const std::string why = UnrunnableWithTool(stub); !why.empty()) GTEST_SKIP() << why;
    RunFolder folder;
    const fs::path source = folder.Root() / "tree";
    fs::create_directories(source / "docs");
    std::map<std::string, Bytes> files;
    for (int i = 0; i < 12; ++i) {
        Bytes b(stubtest::Text11.begin() + i * 100, stubtest::Text11.begin() + i * 100 + 2000 + i * 37);
        files["docs/part" + std::to_string(i) + ".txt"] = b;
    }
    files["a.bin"] = stubtest::Mixed;
    for (const auto& [name, bytes] : files) WriteBytes(source / name, bytes);
    const std::string which = SystemWord(stub);
    auto create = [&](const std::string& stubWord) {
        return CreateCommand(stubWord, "-f -m lzma --solid=8K -r", folder.Root() / "SOLID.EXE", source) + " 2>/dev/null";
    };
#ifdef SFX_WINDOWS_METHOD14
    const std::string cmd = create(which);
#else
    // The stubs beside sfxtool lack it; the pair built with it for the tests.
    EXPECT_NE(std::system(create(which).c_str()), 0) << "create took -m lzma for a Windows stub without it";
    const fs::path withIt = fs::path(SFX_BINARY_DIR) / (stub.name == "Win64" ? "sfxstub-win64-lzma.exe"
                                                                             : "sfxstub-win32-lzma.exe");
    if (!fs::exists(withIt)) GTEST_SKIP() << withIt << " is not built";
    const std::string cmd = create("\"" + withIt.string() + "\"");
#endif
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    auto out = winetest::RunUnderWine("T:\\SOLID.EXE", {"/n", "/p", "OUT"}, folder.Root(), "");
    ASSERT_TRUE(out.ran);
    EXPECT_EQ(out.exitCode, 0) << out.console;
    for (const auto& [name, bytes] : files) EXPECT_TRUE(ReadBytes(folder.Root() / "OUT" / name) == bytes) << name;
    // Spoilt copies; no to the first question, yes to the rest.
    for (const auto& [name, bytes] : files) WriteBytes(folder.Root() / "OUT" / name, ToBytes("spoilt"));
    out = winetest::RunUnderWine("T:\\SOLID.EXE", {"/p", "OUT"}, folder.Root(), "n" + std::string(20, 'y'));
    ASSERT_TRUE(out.ran);
    EXPECT_EQ(out.exitCode, 0) << out.console;
    size_t spoilt = 0;
    for (const auto& [name, bytes] : files) {
        const Bytes got = ReadBytes(folder.Root() / "OUT" / name);
        if (got == ToBytes("spoilt")) ++spoilt;
        else EXPECT_TRUE(got == bytes) << name;
    }
    EXPECT_EQ(spoilt, 1u);
}

INSTANTIATE_TEST_SUITE_P(Stubs, WindowsWords, ::testing::Values(Win64, Win32),
                         [](const ::testing::TestParamInfo<Stub>& info) { return info.param.name; });

// ---- installers -----------------------------------------------------------

class WindowsInstaller : public ::testing::TestWithParam<Stub> {
protected:
    // The stub that runs programs: the shipped one when it is built so, else
    // the pair the tests have built with it.
    static fs::path Image(const Stub& stub) {
        fs::path with = stub.image;
        with.replace_filename(stub.image.stem().string() + "-installer.exe");
        return fs::exists(with) ? with : stub.image;
    }
    // setup.bat and the other files below tree/, made into T:\SETUP.EXE by
    // sfxtool with the options; false (and the test skipped) when it cannot.
    bool Make(const RunFolder& folder, const std::string& options,
              const std::vector<std::pair<std::string, std::string>>& files) {
        if (!fs::exists(Tool)) return false;
        const fs::path source = folder.Root() / "tree";
        for (const auto& [name, text] : files) {
            fs::create_directories((source / name).parent_path());
            WriteBytes(source / name, ToBytes(text));
        }
        const std::string cmd = "cd \"" + source.string() + "\" && \"" + Tool.string() + "\" create -q -f --stub \"" +
                                Image(GetParam()).string() + "\" -r " + options + " \"" + (folder.Root() / "SETUP.EXE").string() + "\" . >/dev/null 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return true;
    }
};

// The batch file runs through cmd.exe in the destination with its words
// and the user's, SFX_DEST set, and its exit code is the stub's; it never
// runs after a declined overwrite.
TEST_P(WindowsInstaller, RunsTheProgramWithItsWordsInTheDestination) {
    const Stub& stub = GetParam();
    if (const std::string why = Unrunnable(stub); !why.empty()) GTEST_SKIP() << why;
    RunFolder folder;
    const std::string bat = "@echo off\r\n"
                            "echo args=%*\r\n"
                            "echo dest=%SFX_DEST%\r\n"
                            "echo cwd=%CD%\r\n"
                            "exit /b 3\r\n";
    if (!Make(folder, "--run 'setup.bat \"a b\" c'", {{"setup.bat", bat}})) GTEST_SKIP() << "sfxtool is not built";
    auto out = winetest::RunUnderWine("T:\\SETUP.EXE", {"/n", "OUT", "--", "user", "x"}, folder.Root(), "");
    ASSERT_TRUE(out.ran);
    EXPECT_EQ(out.exitCode, 3) << out.console;
    EXPECT_NE(out.console.find("args=\"a b\" c user x\r\n"), std::string::npos) << out.console;
    // What the stub wrote comes before what the program writes.
    EXPECT_LT(out.console.find("Finished."), out.console.find("args=")) << out.console;
    // Drive T: and A: are one folder: either may be the one Wine names.
    EXPECT_NE(out.console.find(":\\OUT\r\ncwd="), std::string::npos) << out.console;
    EXPECT_NE(out.console.find(":\\OUT\r\n", out.console.find("cwd=")), std::string::npos) << out.console;
    // An old file in its place, the overwrite declined: nothing runs.
    WriteBytes(folder.Root() / "OUT" / "setup.bat", ToBytes("@echo PLANTED\r\n"));
    out = winetest::RunUnderWine("T:\\SETUP.EXE", {"/n", "OUT"}, folder.Root(), "n");
    ASSERT_TRUE(out.ran);
    EXPECT_EQ(out.exitCode, 1) << out.console;
    EXPECT_EQ(out.console.find("PLANTED"), std::string::npos) << out.console;
    EXPECT_NE(out.console.find("Not running setup.bat: 1 member was not extracted"), std::string::npos) << out.console;
    // /NoRun shows the command instead.
    out = winetest::RunUnderWine("T:\\SETUP.EXE", {"/n", "/w", "/NoRun", "OUT2"}, folder.Root(), "");
    EXPECT_EQ(out.exitCode, 0) << out.console;
    EXPECT_NE(out.console.find("Not running setup.bat (--no-run): setup.bat \"a b\" c\r\n"), std::string::npos)
        << out.console;
}

// What cannot be started is named with the cause, and the status is 126.
TEST_P(WindowsInstaller, AProgramThatCannotBeStartedSaysWhyAnd126) {
    const Stub& stub = GetParam();
    if (const std::string why = Unrunnable(stub); !why.empty()) GTEST_SKIP() << why;
    const struct {
        const char* what;
        std::string run;
        std::string name;
        std::string says;
    } cases[] = {
        {"not a program", "--run readme.txt", "readme.txt", "cannot run readme.txt: it is not a program this system runs"},
        {"a batch file's word that cmd.exe would expand", "--run \"setup.bat '%PATH%'\"", "setup.bat",
         "cannot run setup.bat: its words hold characters that cmd.exe would act on"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RunFolder folder;
        if (!Make(folder, c.run, {{c.name, "@echo RAN\r\n"}})) GTEST_SKIP() << "sfxtool is not built";
        const auto out = winetest::RunUnderWine("T:\\SETUP.EXE", {"/n", "OUT"}, folder.Root(), "");
        ASSERT_TRUE(out.ran);
        EXPECT_EQ(out.exitCode, 126) << out.console;
        EXPECT_NE(out.console.find(c.says), std::string::npos) << out.console;
        EXPECT_EQ(out.console.find("RAN"), std::string::npos) << out.console;
    }
}

// The stub waits for what the program starts (its job), and only then
// removes the temporary folder, which is gone afterwards.
TEST_P(WindowsInstaller, TheTemporaryFolderGoesOnlyAfterEveryProcessOfTheProgram) {
    const Stub& stub = GetParam();
    if (const std::string why = Unrunnable(stub); !why.empty()) GTEST_SKIP() << why;
    RunFolder folder;
    const std::string bat = "@echo off\r\n"
                            "echo %CD%> T:\\where.txt\r\n"
                            "start /b cmd /c child.bat\r\n"
                            "echo parent> parent-done\r\n"
                            "exit /b 0\r\n";
    // The child waits for the parent to end its part, then writes outside.
    const std::string child = "@echo off\r\n"
                              ":wait\r\n"
                              "if not exist parent-done goto wait\r\n"
                              "echo child> T:\\child.txt\r\n";
    if (!Make(folder, "--temp --run setup.bat", {{"setup.bat", bat}, {"child.bat", child}}))
        GTEST_SKIP() << "sfxtool is not built";
    const auto out = winetest::RunUnderWine("T:\\SETUP.EXE", {"/n"}, folder.Root(), "");
    ASSERT_TRUE(out.ran);
    EXPECT_EQ(out.exitCode, 0) << out.console;
    EXPECT_TRUE(fs::exists(folder.Root() / "child.txt")) << out.console;
    const std::string where = [&] {
        const Bytes b = ReadBytes(folder.Root() / "where.txt");
        return std::string(b.begin(), b.end());
    }();
    EXPECT_NE(where.find("sfx-"), std::string::npos) << where;
    // C:\... is below the prefix's drive_c: the folder is gone from there.
    std::string below = where.substr(0, where.find_first_of("\r\n"));
    ASSERT_GT(below.size(), 3u) << where;
    std::replace(below.begin(), below.end(), '\\', '/');
    const fs::path made = winetest::Prefix(nullptr) / "drive_c" / below.substr(3);
    EXPECT_TRUE(fs::exists(made.parent_path())) << made;
    EXPECT_FALSE(fs::exists(made)) << made;
    EXPECT_EQ(out.console.find("Could not remove"), std::string::npos) << out.console;
}

INSTANTIATE_TEST_SUITE_P(Stubs, WindowsInstaller, ::testing::Values(Win64, Win32),
                         [](const ::testing::TestParamInfo<Stub>& info) { return info.param.name; });

// ---- one file for DOS and Windows ----------------------------------------

// The bytes of every file below dir, by the path below it.
std::map<std::string, Bytes> Tree(const fs::path& dir) {
    std::map<std::string, Bytes> files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) files[fs::relative(e.path(), dir).generic_string()] = ReadBytes(e.path());
    return files;
}

// sfxtool makes one file of both stubs; DOS runs its DOS part, Windows its
// PE part, and both unpack the one archive into identical files, with the
// same console (code page 437 on DOS, UTF-8 on a Windows pipe). sfxtool
// reads the file too.
TEST(DosAndWindows, OneFileUnpacksAlikeUnderDosboxAndWine) {
    const fs::path dosStub = fs::path(SFX_BINARY_DIR) / "sfxstub.exe";
    if (!fs::exists(Tool)) GTEST_SKIP() << "sfxtool is not built";
    if (!fs::exists(dosStub)) GTEST_SKIP() << "sfxstub.exe is not built";
    if (!fs::exists(Win32.image)) GTEST_SKIP() << "sfxstub-win32.exe is not built";
    dostest::DosDrive drive;
    const fs::path root = drive.Root();
    const fs::path source = root.parent_path() / "tree";
    WriteSmallTree(source);
    WriteBytes(source / "docs" / "large.txt", stubtest::Text(150000, 9));
    // 8.3 names only, which both systems give back alike.
    const std::string cmd = CreateCommand("dos+windows", "--dos-only -r -c Both", root / "BOTH.EXE", source);
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;

    const fs::path extracted = root.parent_path() / "extracted";
    const std::string extract = "\"" + Tool.string() + "\" extract \"" + (root / "BOTH.EXE").string() +
                                "\" --paths -d \"" + extracted.string() + "\" >/dev/null";
    ASSERT_EQ(std::system(extract.c_str()), 0) << extract;
    const auto expected = Tree(extracted);
    ASSERT_EQ(expected.size(), 3u);
    EXPECT_TRUE(expected.at("README.TXT") == stubtest::Text11);

    // Each system that is at hand runs the file.
    std::string dosConsole;
    if (!dostest::DosboxProgram().empty()) {
        const auto out = drive.Run({"BOTH.EXE /n /p OUT", "", "", 0, {}});
        ASSERT_TRUE(out.finished);
        EXPECT_EQ(out.exitCode, 0) << out.console;
        EXPECT_EQ(Tree(root / "OUT"), expected);
        dosConsole = out.console;
    }
    if (const std::string why = Unrunnable(Win32); !why.empty()) GTEST_SKIP() << why;
    const RunFolder folder;
    WriteBytes(folder.Root() / "BOTH.EXE", ReadBytes(root / "BOTH.EXE"));
    const auto out = winetest::RunUnderWine("T:\\BOTH.EXE", {"/n", "/p", "OUT"}, folder.Root(), "");
    ASSERT_TRUE(out.ran);
    EXPECT_EQ(out.exitCode, 0) << out.console;
    EXPECT_EQ(Tree(folder.Root() / "OUT"), expected);
    EXPECT_EQ(out.console.substr(0, 6), "Both\r\n");
    if (!dosConsole.empty()) {
        EXPECT_EQ(out.console, stubtest::HostConsole(dosConsole));
    }
}

// ---- signed files --------------------------------------------------------

// Signing appends a certificate table behind the archive and names it in
// the PE headers; the stub finds its archive by its own field and ends its
// records before the table, so a signed file unpacks as the unsigned one.
// A file whose resources create rewrote (a grown section, moved
// relocations) loads and unpacks too; DOSBox unpacks the signed
// dos+windows file alike.
TEST(SignedFiles, UnpackAsTheUnsignedOnesDo) {
    if (!fs::exists(Tool)) GTEST_SKIP() << "sfxtool is not built";
    if (!tooltest::HaveSigningTools()) GTEST_SKIP() << "osslsigncode or openssl is not installed";
    const tooltest::ScratchDir scratch;
    const tooltest::Signer signer(scratch);
    ASSERT_TRUE(signer.Ready());
    const fs::path source = scratch.path() / "tree";
    WriteSmallTree(source);
    {
        // An icon of one 256-pixel PNG image (its header and 60 KB behind it).
        Bytes ico = {0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 32, 0};
        Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 1, 0, 0, 0, 1, 0, 8, 6, 0, 0, 0};
        png.resize(60000, 0x5A);
        for (int i = 0; i < 4; ++i) ico.push_back(static_cast<uint8_t>(png.size() >> (8 * i)));
        for (uint8_t b : {22, 0, 0, 0}) ico.push_back(b);
        ico.insert(ico.end(), png.begin(), png.end());
        WriteBytes(scratch.path() / "big.ico", ico);
    }
    struct Kind {
        std::string word;
        const Stub& runs;
    };
    for (const Kind& kind : {Kind{"windows-x64", Win64}, Kind{"dos+windows", Win32}}) {
        SCOPED_TRACE(kind.word);
        if (const std::string why = Unrunnable(kind.runs); !why.empty()) {
            std::printf("%s: skipped, %s\n", kind.word.c_str(), why.c_str());
            continue;
        }
        const fs::path made = scratch.path() / "MADE.EXE", signedFile = scratch.path() / "SIGNED.EXE";
        fs::remove(made);
        fs::remove(signedFile);
        // The x64 file also gets a large icon and version information: its
        // resource section grows by pages and its relocations move, and
        // Wine's loader must take it as well.
        const std::string resources =
            kind.word == "windows-x64" ? " --icon \"" + (scratch.path() / "big.ico").string() +
                                             "\" --version-info FileVersion=1.2.3.4 --version-info \"ProductName=Sample\""
                                       : "";
        const std::string cmd =
            CreateCommand(kind.word, "--dos-only" + resources + " -r -c Signed", made, source) + " 2>/dev/null";
        if (kind.word == "dos+windows" && !fs::exists(fs::path(SFX_BINARY_DIR) / "sfxstub.exe")) {
            std::printf("%s: skipped, sfxstub.exe is not built\n", kind.word.c_str());
            continue;
        }
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        const auto sign = signer.Sign(made.string(), signedFile.string());
        ASSERT_EQ(sign.status, 0) << sign.output;
        std::map<std::string, Bytes> trees[2];
        std::string consoles[2];
        for (int i = 0; i < 2; ++i) {
            const RunFolder folder;
            WriteBytes(folder.Root() / "SETUP.EXE", ReadBytes(i ? signedFile : made));
            const auto out = winetest::RunUnderWine("T:\\SETUP.EXE", {"/n", "/p", "OUT"}, folder.Root(), "");
            ASSERT_TRUE(out.ran);
            EXPECT_EQ(out.exitCode, 0) << out.console;
            trees[i] = Tree(folder.Root() / "OUT");
            consoles[i] = out.console;
        }
        EXPECT_EQ(trees[0].size(), 2u);
        EXPECT_EQ(trees[1], trees[0]);
        EXPECT_EQ(consoles[1], consoles[0]);
        EXPECT_EQ(consoles[1].substr(0, 8), "Signed\r\n");
        // DOS reads its own part of the signed file, and the same archive.
        if (kind.word == "dos+windows" && !dostest::DosboxProgram().empty()) {
            dostest::DosDrive drive;
            WriteBytes(drive.Root() / "SETUP.EXE", ReadBytes(signedFile));
            const auto out = drive.Run({"SETUP.EXE /n /p OUT", "", "", 0, {}});
            ASSERT_TRUE(out.finished);
            EXPECT_EQ(out.exitCode, 0) << out.console;
            EXPECT_EQ(Tree(drive.Root() / "OUT"), trees[0]);
            EXPECT_EQ(stubtest::HostConsole(out.console), consoles[0]);
        }
    }
}

// ---- the images ----------------------------------------------------------

// The DLLs an image imports, as the cross binutils read them.
std::set<std::string> ImportedDlls(const fs::path& image, bool* read) {
    std::set<std::string> dlls;
    *read = false;
    const sfxtest::Outcome r = sfxtest::RunProgram("x86_64-w64-mingw32-objdump", {"-p", image.string()});
    std::istringstream lines(r.out);
    for (std::string l; std::getline(lines, l);) {
        const size_t at = l.find("DLL Name: ");
        if (at == std::string::npos) continue;
        std::string name = l.substr(at + 10);
        while (!name.empty() && (name.back() == '\n' || name.back() == '\r' || name.back() == ' ')) name.pop_back();
        dlls.insert(name);
    }
    *read = r.status == 0;
    return dlls;
}

class WindowsImage : public ::testing::TestWithParam<Stub> {};

// Small, kernel32 alone, and the field tag once, so that a builder can fill
// in the fields.
TEST_P(WindowsImage, IsSmallAndImportsKernel32Alone) {
    const Stub& stub = GetParam();
    if (!fs::exists(stub.image)) GTEST_SKIP() << stub.image << " is not built";
    const Bytes image = ReadBytes(stub.image);
#ifdef SFX_WINDOWS_EXTENSION_RECORDS
    // The extension records (long names, exact times, joined parts, the
    // archive record and its check), the resources (manifest, icon, version
    // information: about 2.5 KB), the installer step (about 9 KB), a tree's
    // folders and links (about 4 KB) and method 14 (about 5 KB) share a
    // budget of 72 KB; docs/windows.md gives the sizes.
    EXPECT_LE(image.size(), 72u * 1024u);
#else
    EXPECT_LE(image.size(), 38u * 1024u);
#endif
    ASSERT_GE(image.size(), 0x40u);
    EXPECT_EQ(image[0], 'M');
    EXPECT_EQ(image[1], 'Z');
    const auto tag = sfx::FindStubFields(image);
    ASSERT_TRUE(tag.has_value());
    bool read = false;
    const auto dlls = ImportedDlls(stub.image, &read);
    if (!read) GTEST_SKIP() << "x86_64-w64-mingw32-objdump cannot read the image";
    EXPECT_EQ(dlls, std::set<std::string>{"KERNEL32.dll"});
}

// Long names from the extension records, where the stubs are built to read
// them (SFX_WINDOWS_EXTENSION_RECORDS): UTF-8 names as UTF-16 file names,
// parts joined and checked whole, exact times, and what Windows cannot hold
// refused as unsafe, never changed into another name.
TEST_P(WindowsImage, LongNamesFromExtensionRecordsBecomeUnicodeNames) {
#ifndef SFX_WINDOWS_EXTENSION_RECORDS
    GTEST_SKIP() << "the Windows stubs are built without extension records";
#endif
    const Stub& stub = GetParam();
    if (const std::string why = Unrunnable(stub); !why.empty()) GTEST_SKIP() << why;
    auto le = [](uint64_t v, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i) out += static_cast<char>(v >> (8 * i));
        return out;
    };
    auto whole = [&](const Bytes& b) {
        return le(b.size(), 4) + le(Crc32Update(0, static_cast<uint32_t>(b.size()), b.data()), 4);
    };
    const Bytes big = ToBytes(std::string(3000, 'b') + std::string(3000, 'i') + std::string(3000, 'g'));
    const Bytes p1(big.begin(), big.begin() + 3000), p2(big.begin() + 3000, big.begin() + 6000),
        p3(big.begin() + 6000, big.end());
    const Bytes x = ToBytes("x");
    using stubtest::ExtensionData;
    using stubtest::Member;
    const std::string name = "gr\xC3\xBC\xC3\x9F" "e/\xC3\x96lfa\xC3\x9F \xF0\x9F\x98\x80.txt";
    std::vector<sfx::MemberPlan> members = {Member("GRUSS.TXT", 2, x), Member("BIG.001", 2, p1),
                                            Member("BIG.002", 2, p2), Member("BIG.003", 2, p3)};
    std::vector<std::string> records = {
        ExtensionData({{1, name}, {3, le(static_cast<uint64_t>(int64_t{-631152000}), 8) + le(123456700, 4)}}),
        ExtensionData({{1, "Big/big.bin"}, {4, whole(big)}}), ExtensionData({{5, le(2, 2)}}),
        ExtensionData({{5, le(3, 2)}})};
    for (const char* refused : {"dev/con.txt", "NUL.tar.gz", "a:b.txt", "trailing./x.txt", "blank /x.txt", "what?.txt",
                                "pipe|.txt"}) {
        members.push_back(Member("R.TXT", 2, x));
        records.push_back(ExtensionData({{1, refused}}));
    }
    members.push_back(Member("BAD.TXT", 2, x));
    records.push_back(ExtensionData({{1, "bad.txt"}, {4, le(1, 4) + le(0, 4)}}));
    RunFolder folder;
    WriteBytes(folder.Root() / "TEST.EXE",
               stubtest::WithExtensionRecords(stubtest::Archive(members), records)(ReadBytes(stub.image)));
    const auto out = winetest::RunUnderWine("T:\\TEST.EXE", {"/P"}, folder.Root(), "");
    ASSERT_TRUE(out.ran);
    std::string expected = "Expanding " + name + Bar + "Finished. \r\n" + "Expanding Big/big.bin" + Bar + "\r\n" +
                           "Expanding Big/big.bin" + Bar + "\r\n" + "Expanding Big/big.bin" + Bar + "Finished. \r\n";
    for (const char* refused : {"dev/con.txt", "NUL.tar.gz", "a:b.txt", "trailing./x.txt", "blank /x.txt",
                                "what?.txt", "pipe|.txt"})
        expected += std::string("Unsafe path refused: ") + refused + "\r\n";
    expected += "Expanding bad.txt" + Bar + "CRC mismatch, file damaged.\r\n";
    EXPECT_EQ(out.console, expected) << out.errors;
    EXPECT_EQ(out.exitCode, 1);
    EXPECT_TRUE(ReadBytes(folder.Root() / name) == x);
    EXPECT_TRUE(ReadBytes(folder.Root() / "Big/big.bin") == big);
    std::set<std::string> made;
    for (const auto& e : fs::recursive_directory_iterator(folder.Root()))
        if (e.is_regular_file()) made.insert(fs::relative(e.path(), folder.Root()).generic_string());
    EXPECT_EQ(made, (std::set<std::string>{"TEST.EXE", name, "Big/big.bin"}));
    struct stat st {};
    ASSERT_EQ(stat((folder.Root() / name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, -631152000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 123456700);
}

INSTANTIATE_TEST_SUITE_P(Stubs, WindowsImage, ::testing::Values(Win64, Win32),
                         [](const ::testing::TestParamInfo<Stub>& info) { return info.param.name; });

// A program that never ends under Wine is killed at the harness's deadline
// and fails its test with the reason, instead of holding the suite; the
// prefix still runs the next program.
TEST(WineHarness, AHangingRunIsKilledAtItsDeadlineAndTheNextOneRuns) {
    std::string why;
    if (winetest::Prefix(&why).empty()) GTEST_SKIP() << why;
    RunFolder folder;
    WriteBytes(folder.Root() / "HANG.BAT", ToBytes(":again\r\ngoto again\r\n"));
    WriteBytes(folder.Root() / "SAY.BAT", ToBytes("@echo said\r\n"));
    winetest::WineOutcome out;
    EXPECT_NONFATAL_FAILURE(out = winetest::RunUnderWine("T:\\HANG.BAT", {}, folder.Root(), "", false, 5),
                            "T:\\HANG.BAT killed after 5 s under Wine");
    EXPECT_FALSE(out.ran);
    EXPECT_NE(out.errors.find("killed after 5 s"), std::string::npos) << out.errors;
    const auto next = winetest::RunUnderWine("T:\\SAY.BAT", {}, folder.Root(), "");
    EXPECT_TRUE(next.ran);
    EXPECT_NE(next.console.find("said"), std::string::npos) << next.console << next.errors;
}

}  // namespace
