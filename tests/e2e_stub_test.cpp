// End-to-end runs of the real program: self-extracting files made with the
// writer from build/sfxstub (and build/sfxstub-seams for failures), run in
// scratch folders with piped stdin; the exact console bytes (code page 437
// shown as UTF-8), the exit status, the files and their times are checked.
#include <gtest/gtest.h>

#include <signal.h>
#include <termios.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "format/crc16.h"
#include "archive/sfx_writer.h"
#include "tests/tool_test_util.h"
#include "tests/support/process_run.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using sfx::Bytes;

const std::string Stub = std::string(SFX_BINARY_DIR) + "/sfxstub";
// This build also obeys the SFX_SEAM_ variables, through which a test makes a chosen call fail or
// sets the memory size and the DOS version.
const std::string SeamStub = std::string(SFX_BINARY_DIR) + "/sfxstub-seams";

// The bar in UTF-8: light shade U+2591, full block U+2588.
const std::string Shade = "\xE2\x96\x91";
const std::string Block = "\xE2\x96\x88";

// The bar's glyphs are three bytes each, so the std::string constructor that repeats one char
// cannot build it.
std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// What one finished member prints. The backspaces count screen columns, not bytes: ten put the
// cursor back at the start of the ten cells, once after the empty bar and once after the full one,
// so the verdict is written over the bar.
std::string Done(const std::string& path, const std::string& verdict = "Finished. ") {
    return "Expanding " + path + " " + Repeat(Shade, 10) + std::string(10, '\b') + Repeat(Block, 10) +
           std::string(10, '\b') + verdict + "\r\n";
}

Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

sfx::MemberPlan Member(const std::string& name, const std::string& data, const std::string& path = "") {
    sfx::MemberPlan m = sfxtest::StoredMember(name, data);
    m.fileDate = sfx::PackDosDate(2020, 2, 29);
    // The seconds are even because a DOS time keeps steps of two seconds; an odd value would not
    // come back the same in the check of the file time.
    m.fileTime = sfx::PackDosTime(8, 7, 6);
    m.storedPath = path;
    return m;
}

struct Result {
    int exitCode = -1;     // the exit status, or -1 when killed
    int signal = 0;
    std::string out;
};

class StubE2E : public ::testing::Test {
protected:
    sfxtest::TempFolder folder{"sfxe2e"};
    std::string root = folder.Path().string();
    std::string Make(const sfx::ArchivePlan& base, const std::string& stubPath = Stub,
                     const std::string& name = "SETUP.EXE") {
        sfx::ArchivePlan plan = base;
        plan.stub = ReadBytes(stubPath);
        // The name inside the stub equals the name of the file; the old DOS test depends on that.
        plan.ownFileName = name;
        const Bytes image = sfx::BuildSelfExtractor(plan);
        const std::string file = root + "/" + name;
        // The temporary stream closes at the end of this statement, so the image is complete on
        // disk before anything runs it.
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        // A file made by a stream has no execute permission, and the run needs it.
        chmod(file.c_str(), 0755);
        return file;
    }
    // Runs program in folder cwd (made if missing) with the arguments, stdin
    // and extra environment variables.
    Result Run(const std::string& program, const std::string& cwd, std::vector<std::string> args,
               const std::string& input = "", std::vector<std::string> env = {}) {
        sfxtest::RunOptions o;
        o.cwd = cwd;
        o.input = input;
        o.inputFromNull = false;  // an empty pipe, as a script that writes nothing gives
        o.env = std::move(env);
        // The bar as a terminal would get it: these runs read it back.
        args.insert(args.begin(), "--progress");
        const sfxtest::Outcome r = sfxtest::RunProgram(program, args, o);
        return {r.status, r.signal, r.out};
    }
    // Folders are left out, so an empty result means that no file was written, though folders may
    // have been made.
    std::vector<std::string> FilesUnder(const std::string& dir) {
        std::vector<std::string> out;
        for (auto& e : fs::recursive_directory_iterator(dir))
            if (!e.is_directory()) out.push_back(fs::relative(e.path(), dir).string());
        // A directory iterator gives no fixed order, and the tests compare whole lists.
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(StubE2E, CommentQuestionPathsBarDatesAndExitStatus) {
    sfx::ArchivePlan plan;
    plan.comment = "Demo archive\r\nsecond line";
    plan.members = {Member("README.TXT", "read me\r\n"), Member("GUIDE.TXT", std::string(5000, 'g'), "DOCS\\")};
    plan.members[1].comment = "the guide";
    const std::string file = Make(plan);
    const std::string out = root + "/out";
    Result r = Run(file, out, {"/p", "DEST"}, "y");
    EXPECT_EQ(r.out, "Demo archive\r\nsecond line\r\nContinue? [Y/N]:y\r\n" + Done("DEST\\README.TXT") +
                         "the guide\r\n" + Done("DEST\\DOCS\\GUIDE.TXT"));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(ReadText(out + "/DEST/README.TXT"), "read me\r\n");
    EXPECT_EQ(ReadText(out + "/DEST/DOCS/GUIDE.TXT"), std::string(5000, 'g'));
    struct stat st;
    ASSERT_EQ(stat((out + "/DEST/DOCS/GUIDE.TXT").c_str(), &st), 0);
    // A DOS time stamp carries no time zone; it is taken as local time.
    EXPECT_EQ(st.st_mtime, tooltest::LocalTime(2020, 2, 29, 8, 7, 6));
}

TEST_F(StubE2E, ClosedInputAnswersNo) {
    sfx::ArchivePlan plan;
    plan.comment = "c";
    plan.members = {Member("A.TXT", "a")};
    const std::string file = Make(plan);
    Result r = Run(file, root + "/out", {});
    // No one answered: no, and a script is told so by the status and one
    // line on the error stream.
    EXPECT_EQ(r.out, "c\r\nContinue? [Y/N]:\r\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(FilesUnder(root + "/out").empty());

    // The folder is there because the first run made it. /N drops the Continue question but not
    // the overwrite one, and the missing answer there keeps the old file.
    std::ofstream(root + "/out/A.TXT") << "old";
    r = Run(file, root + "/out", {"/N"});
    EXPECT_EQ(r.out, "c\r\nA.TXT exists.  Overwrite it? [Y/N, A yes to all, S no to all]:\r\n");
    EXPECT_EQ(ReadText(root + "/out/A.TXT"), "old");
}

TEST_F(StubE2E, DamagedMemberAndUnsafePathGiveExitOne) {
    sfx::ArchivePlan plan;
    plan.members = {Member("BAD.TXT", "bytes"), Member("ESCAPE.TXT", "x", "..\\..\\"), Member("OK.TXT", "ok")};
    plan.members[0].crc ^= 1;
    const std::string file = Make(plan);
    Result r = Run(file, root + "/deep/out", {"/P"});
    EXPECT_EQ(r.out, Done("BAD.TXT", "CRC mismatch, file damaged.") +
                         "Unsafe path refused: ..\\..\\ESCAPE.TXT\r\n" + Done("OK.TXT"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(FilesUnder(root), (std::vector<std::string>{"SETUP.EXE", "deep/out/OK.TXT"}));
}

TEST_F(StubE2E, AConsoleReaderThatGoesAwayDoesNotStopTheExtraction) {
    sfx::ArchivePlan plan;
    // Many members, so that the stub still has lines to write after its reader is gone.
    for (int i = 0; i < 40; ++i) plan.members.push_back(Member("F" + std::to_string(i) + ".TXT", "x"));
    const std::string file = Make(plan);
    const std::string out = root + "/out";
    fs::create_directories(out);
    sfxtest::RunOptions o;
    o.cwd = out;
    o.watch = [](sfxtest::Running& run) { run.CloseOutput(); };  // nobody reads the console
    const sfxtest::Outcome r = sfxtest::RunProgram(file, {}, o);
    // Writing to a pipe with no reader raises SIGPIPE, which by default ends the process.
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(FilesUnder(out).size(), 40u);
}

TEST_F(StubE2E, UpperHalfBytesAreShownAsTheirCodePageGlyphs) {
    sfx::ArchivePlan plan;
    // Bytes from 0x80 up become their glyphs, 0xFF a no-break space; the vertical bar, the
    // backspace and 0x7F go through unchanged.
    plan.comment = std::string("\x80\x9B\xB0\xC9\xDB\xE1\xF8\xFF|\b\x7F");
    const std::string file = Make(plan);
    Result r = Run(file, root + "/out", {"/N"});
    EXPECT_EQ(r.out, "\u00C7\u00A2\u2591\u2554\u2588\u00DF\u00B0\u00A0|\b\x7F\r\n");
}

TEST_F(StubE2E, StubWithoutArchiveSaysSo) {
    Result r = Run(Stub, root + "/out", {"/W"});
    EXPECT_EQ(r.out, "No archive found behind this program\r\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(FilesUnder(root + "/out").empty());
}

TEST_F(StubE2E, SeamFailuresReachTheConsoleAndTheExitStatus) {
    sfx::ArchivePlan plan;
    plan.members = {Member("BIG.BIN", std::string(200000, 'b')), Member("NEXT.TXT", "n")};
    const std::string file = Make(plan, SeamStub);
    // Two blocks of 32,768 bytes are done when the third fails: 65,536 of 200,000 bytes is 3.27 of
    // ten cells, so three are filled.
    const std::string partial = "Expanding BIG.BIN " + Repeat(Shade, 10) + std::string(10, '\b') + Repeat(Block, 3);
    // read:16 is the third data block, counted from 14, and write:3:short=100 cuts the third write
    // short. A failed create comes before the Expanding line, so its message stands alone. 3000
    // paragraphs are less than the 1024 + 1 + 2514 that the program and WorkArea take.
    const struct {
        const char* what;
        std::string env;
        std::string out;
        int exitCode;
    } cases[] = {
        // Reads: the first pass 1-6 (three headers, three record headers),
        // quiet pass 7-9, record header 10; walk: header 11, path 12, record
        // header 13, then the data blocks of 32,768 bytes from 14.
        {"a data read fails", "SFX_SEAM_FAIL=read:16:30", partial + "Disk Error\r\n", 7},
        {"the disk fills up", "SFX_SEAM_FAIL=write:3:short=100", partial + "Disk full or write error\r\n", 7},
        {"create fails with code 15", "SFX_SEAM_FAIL=create:1:15", "Invalid drive\r\n", 7},
        {"too little memory", "SFX_SEAM_PARAGRAPHS=3000", "Insufficient Memory\r\n", 2},
    };
    for (const auto& c : cases) {
        // Each row gets its own folder, so nothing left by one can be seen by the next.
        const std::string out = root + "/" + c.what;
        Result r = Run(file, out, {}, "", {c.env});
        EXPECT_EQ(r.out, c.out) << c.what;
        EXPECT_EQ(r.exitCode, c.exitCode) << c.what;
        // Neither the part of BIG.BIN already written nor NEXT.TXT may be there: the error ends
        // the walk and the partial file is taken away.
        EXPECT_TRUE(FilesUnder(out).empty()) << c.what;
    }
}

TEST_F(StubE2E, OldDosFindsTheFileByItsOwnName) {
    sfx::ArchivePlan plan;
    plan.members = {Member("A.TXT", "a")};
    const std::string file = Make(plan, SeamStub);
    // With version 2 the stub looks for SETUP.EXE in the current folder. root has it, elsewhere
    // does not, though the program is started from the same path both times.
    Result r = Run(file, root, {"OUT"}, "", {"SFX_SEAM_VERSION=2"});
    EXPECT_EQ(r.out, Done("OUT\\A.TXT"));
    r = Run(file, root + "/elsewhere", {}, "", {"SFX_SEAM_VERSION=2"});
    EXPECT_EQ(r.out, "Could not open SETUP.EXE\r\n");
    EXPECT_EQ(r.exitCode, 1);
}

TEST_F(StubE2E, InterruptInTheMiddleOfAMemberLeavesNoPartialFile) {
    sfx::ArchivePlan plan;
    plan.members = {Member("BIG.BIN", std::string(300000, 'z'))};
    const std::string file = Make(plan, SeamStub);
    // Runs without and with an old BIG.BIN. The old one must come through unchanged, so the new
    // bytes may not replace it before the member is complete. /W keeps the overwrite question
    // away.
    for (bool existed : {false, true}) {
        const std::string out = root + (existed ? "/old" : "/new");
        fs::create_directories(out);
        if (existed) std::ofstream(out + "/BIG.BIN") << "previous";
        Result r = Run(file, out, {"/W"}, "", {"SFX_SEAM_FAIL=write:3:interrupt"});
        // The process must end by the signal itself, so that its parent sees an interrupt and not
        // an ordinary exit status.
        EXPECT_EQ(r.signal, SIGINT);
        if (existed) {
            EXPECT_EQ(FilesUnder(out), std::vector<std::string>{"BIG.BIN"});
            EXPECT_EQ(ReadText(out + "/BIG.BIN"), "previous");
        } else {
            EXPECT_TRUE(FilesUnder(out).empty());
        }
    }
}

// What the stub's run on a terminal showed at its question.
struct AtThePrompt {
    bool asked = false;            // the question came
    std::optional<termios> modes;  // the terminal's modes while it waited
};

// Runs program in folder out (made) on a terminal of its own and types keys
// once it asks "[Y/N]:".
sfxtest::Outcome OnATerminal(const std::string& program, const std::string& out, const std::string& keys,
                             AtThePrompt& seen) {
    sfxtest::RunOptions o;
    o.cwd = out;
    o.terminal = true;
    o.watch = [&](sfxtest::Running& run) {
        // The watcher can be called again and again. It searches the whole output so far, as the
        // question may arrive in pieces, and asked makes sure the keys are typed once.
        if (seen.asked || run.Out().find("[Y/N]:") == std::string::npos) return;
        seen.asked = true;
        // Taken before the keys are typed, because once answered the stub may put the old modes
        // back.
        seen.modes = run.Modes();
        run.Type(keys);
    };
    return sfxtest::RunProgram(program, {}, o);
}

// Arrow keys at a prompt send ESC sequences; echoed raw, they would move the
// cursor. On a terminal they show in caret form, and the answer still counts.
TEST_F(StubE2E, ArrowKeysAtAPromptAreShownNotObeyed) {
    sfx::ArchivePlan plan;
    plan.comment = "term";
    plan.members = {Member("A.TXT", "a")};
    const std::string file = Make(plan);
    const std::string out = root + "/arrows";
    AtThePrompt seen;
    const sfxtest::Outcome r = OnATerminal(file, out, "\x1B[A\x1B[Dy", seen);
    // This must come before the assert on seen: without a terminal no question is seen, and the
    // test would fail instead of being skipped.
    if (!r.modes) GTEST_SKIP() << "no pseudo-terminal on this machine";
    ASSERT_TRUE(seen.asked) << r.out;
    const std::string after = r.out.substr(r.out.find("[Y/N]:"));
    // Sixteen characters: 6 of the question, 4 for each arrow key, the y and the carriage return.
    EXPECT_EQ(after.substr(0, 16), "[Y/N]:^[[A^[[Dy\r") << after;
    EXPECT_EQ(after.find('\x1B'), std::string::npos) << "a raw ESC reached the screen";
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ReadText(out + "/A.TXT"), "a");
}

TEST_F(StubE2E, OnATerminalOneKeyAnswersAndCtrlCRestoresTheTerminal) {
    sfx::ArchivePlan plan;
    plan.comment = "term";
    plan.members = {Member("A.TXT", "a")};
    const std::string file = Make(plan);
    for (bool interrupt : {false, true}) {
        SCOPED_TRACE(interrupt ? "Ctrl-C" : "y");
        const std::string out = root + (interrupt ? "/int" : "/key");
        AtThePrompt seen;
        // One key, no Enter behind it.
        const sfxtest::Outcome r = OnATerminal(file, out, interrupt ? "\x03" : "y", seen);
        if (!r.modes) GTEST_SKIP() << "no pseudo-terminal on this machine";
        ASSERT_TRUE(seen.asked) << r.out;
        ASSERT_NE(r.out.find("Continue? [Y/N]:"), std::string::npos) << r.out;
        ASSERT_TRUE(seen.modes);
        // With ICANON off a key arrives without Enter. r.modes holds the modes after the run and
        // must have it on again, after Ctrl-C as well, or the user's shell would be left on a
        // changed terminal.
        EXPECT_EQ(seen.modes->c_lflag & ICANON, 0u) << "keys are read one at a time";
        EXPECT_NE(r.modes->c_lflag & ICANON, 0u) << "the terminal is back to lines";
        EXPECT_NE(r.modes->c_lflag & ECHO, 0u);
        if (interrupt) {
            EXPECT_EQ(r.signal, SIGINT);
            EXPECT_TRUE(FilesUnder(out).empty());
        } else {
            EXPECT_NE(r.out.find("Continue? [Y/N]:y\r"), std::string::npos) << r.out;
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(ReadText(out + "/A.TXT"), "a");
        }
    }
}

}  // namespace
