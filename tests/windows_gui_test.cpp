// The windowed stubs under Wine. Headless: the silent forms (/S /D=, -y -o,
// /LOG=), the usage text and the images themselves (size, the DLLs they
// import, the GUI subsystem, the manifest). With a virtual X server (Xvfb):
// the windows as a user meets them. Each stage waits, bounded, for the
// windows it expects, reads their titles and controls back through the
// window tree (a helper, window_tree.exe, run in the same Wine), checks a
// screenshot of the stage, and answers with key events (xdotool) sent to
// the X window that Wine shows the window in; then the files on disk and
// the exit status are checked. Every wait and every process has a time
// limit; a stuck program is killed with its X server at the end.
#include <gtest/gtest.h>

#include <signal.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/dos_harness.h"
#include "tests/support/wine_harness.h"

namespace fs = std::filesystem;
using dostest::ReadBytes;
using dostest::WriteBytes;

namespace {

struct Stub {
    std::string name;
    fs::path image;
};

const Stub Gui64{"Gui64", fs::path(SFX_BINARY_DIR) / "sfxstub-wingui64.exe"};
const Stub Gui32{"Gui32", fs::path(SFX_BINARY_DIR) / "sfxstub-wingui32.exe"};
const fs::path Tool = fs::path(SFX_BINARY_DIR) / "sfxtool";
const fs::path TreeHelper = fs::path(SFX_BINARY_DIR) / "window_tree.exe";

std::string Quoted(const std::string& word) {
    std::string out = "'";
    for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string Slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

bool Have(const char* program) {
    return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

// Why stub cannot run here, or empty.
std::string Unrunnable(const Stub& stub) {
    if (!fs::exists(stub.image)) return stub.image.filename().string() + " is not built";
    std::string why;
    if (winetest::Prefix(&why).empty()) return why;
    static std::string known32 = "?";
    if (&stub == &Gui32) {
        if (known32 == "?") {
            fs::path root = winetest::FreshDrive();
            WriteBytes(root / "STUB.EXE", ReadBytes(stub.image));
            const auto out = winetest::RunUnderWine("T:\\STUB.EXE", {"/?"}, root, "");
            known32 = out.console.rfind("Usage: ", 0) == 0 ? "" : "this Wine does not run 32-bit programs";
        }
        return known32;
    }
    return "";
}

// A self-extracting file made by sfxtool from files under root/src.
struct Made {
    fs::path file;
    std::string problem;
};

Made Create(const Stub& stub, const fs::path& root, const std::vector<std::pair<std::string, std::string>>& files,
            const std::string& options) {
    const fs::path src = root / "src";
    for (const auto& [name, text] : files) Write(src / name, text);
    const fs::path out = root / "SETUP.EXE";
    const std::string cmd = "cd " + Quoted(src.string()) + " && " + Quoted(Tool.string()) + " create -q --stub " +
                            (&stub == &Gui32 ? "windows-gui-x86" : "windows-gui-x64") + " -m 2 -r " + options + " " +
                            Quoted(out.string()) + " . >" + Quoted((root / "create.txt").string()) + " 2>&1";
    if (std::system(cmd.c_str()) != 0) return {out, Slurp(root / "create.txt")};
    fs::remove_all(src);
    return {out, ""};
}

// Changes one byte of the stored text in the file: its member fails its check.
void Damage(const fs::path& file, const std::string& text) {
    std::string bytes = Slurp(file);
    const size_t at = bytes.find(text);
    ASSERT_NE(at, std::string::npos);
    bytes[at] ^= 0x20;
    Write(file, bytes);
}

// ---- headless ------------------------------------------------------------

class WindowsGuiSilent : public ::testing::TestWithParam<const Stub*> {};

TEST_P(WindowsGuiSilent, ExtractWithoutAWindow) {
    const Stub& stub = *GetParam();
    if (const std::string why = Unrunnable(stub); !why.empty()) GTEST_SKIP() << why;
    const struct Row {
        const char* name;
        std::vector<std::string> args;
        std::string folder;  // below the run's folder, where the files land
        bool paths;          // stored folders restored
        std::string options = "";  // for create
    } rows[] = {
        {"/S /D= with blanks, made level by level", {"/S", "/LOG=T:\\log.txt", "/D=T:\\Out Dir\\New Level"},
         "Out Dir/New Level", false},
        {"-y -o with letters no DOS code page holds", {"-y", "-oT:\\\xE6\x97\xA5\xE6\x9C\xAC \xCE\xB1", "/LOG=T:\\log.txt"},
         "\xE6\x97\xA5\xE6\x9C\xAC \xCE\xB1", false},
        {"/S alone: the program's own folder", {"/s", "/LOG=T:\\log.txt"}, "", false},
        {"/S /P: the stored folders", {"/S", "/P", "/LOG=T:\\log.txt", "/D=T:\\tree"}, "tree", true},
        {"/S and the archive's folder, its variables expanded", {"/S", "/LOG=T:\\log.txt"}, "place/Sub", false,
         "--default-dir '%SFXGUI_PLACE%\\Sub'"},
        {"/D= before the archive's folder", {"/S", "/LOG=T:\\log.txt", "/D=T:\\given"}, "given", false,
         "--default-dir '%SFXGUI_PLACE%\\Sub'"},
    };
    // Wine hands the variables of its caller to the program.
    setenv("SFXGUI_PLACE", "T:\\place", 1);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const fs::path root = winetest::FreshDrive();
        // --flat: the stored folders come back with /P alone, as these rows ask.
        const Made made = Create(stub, root, {{"A.TXT", "alpha\n"}, {"SUB/B.TXT", "beta\n"}},
                                 "--flat -c 'A licence\\nto read' " + r.options);
        ASSERT_EQ(made.problem, "");
        // An old file in the way is replaced: /S answers as /W does.
        Write(root / r.folder / "A.TXT", "old\n");
        const auto out = winetest::RunUnderWine("T:\\SETUP.EXE", r.args, root, "");
        ASSERT_TRUE(out.ran) << out.errors;
        EXPECT_EQ(out.exitCode, 0) << Slurp(root / "log.txt");
        EXPECT_EQ(Slurp(root / r.folder / "A.TXT"), "alpha\n");
        EXPECT_EQ(Slurp(root / r.folder / (r.paths ? "SUB/B.TXT" : "B.TXT")), "beta\n");
        const std::string log = Slurp(root / "log.txt");
        EXPECT_NE(log.find("A licence"), std::string::npos) << log;
        EXPECT_NE(log.find("A.TXT: Finished."), std::string::npos) << log;
        EXPECT_EQ(out.console, "");
    }
}

TEST_P(WindowsGuiSilent, ReportDamageByTheStatusAndTheLog) {
    const Stub& stub = *GetParam();
    if (const std::string why = Unrunnable(stub); !why.empty()) GTEST_SKIP() << why;
    const fs::path root = winetest::FreshDrive();
    const Made made = Create(stub, root, {{"A.TXT", "alpha\n"}, {"B.TXT", "the damaged one\n"}, {"C.TXT", "gamma\n"}},
                             "");
    ASSERT_EQ(made.problem, "");
    Damage(made.file, "damaged one");
    const auto out = winetest::RunUnderWine("T:\\SETUP.EXE", {"/S", "/LOG=T:\\log.txt", "/D=T:\\out"}, root, "");
    EXPECT_EQ(out.exitCode, 1);
    const std::string log = Slurp(root / "log.txt");
    EXPECT_NE(log.find("B.TXT: CRC mismatch, file damaged."), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(root / "out/B.TXT"));
    EXPECT_EQ(Slurp(root / "out/C.TXT"), "gamma\n");

    // The stub alone carries no archive: it says so, and nothing is made.
    fs::path bare = winetest::FreshDrive();
    WriteBytes(bare / "SETUP.EXE", ReadBytes(stub.image));
    const auto none = winetest::RunUnderWine("T:\\SETUP.EXE", {"/S", "/LOG=T:\\log.txt", "/D=T:\\out"}, bare, "");
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_NE(Slurp(bare / "log.txt").find("No archive found behind this program"), std::string::npos);
    EXPECT_FALSE(fs::exists(bare / "out"));
}

TEST_P(WindowsGuiSilent, AnswerOnARedirectedOutput) {
    const Stub& stub = *GetParam();
    if (const std::string why = Unrunnable(stub); !why.empty()) GTEST_SKIP() << why;
    const fs::path root = winetest::FreshDrive();
    WriteBytes(root / "SETUP.EXE", ReadBytes(stub.image));
    const auto out = winetest::RunUnderWine("T:\\SETUP.EXE", {"/?"}, root, "");
    EXPECT_EQ(out.exitCode, 0);
    EXPECT_EQ(out.console.rfind("Usage: SETUP.EXE [/S]", 0), 0u) << out.console;
    EXPECT_NE(out.console.find("/D=FOLDER"), std::string::npos);

    // A log that cannot be made stops the run before anything is extracted.
    fs::remove(root / "SETUP.EXE");
    const Made made = Create(stub, root, {{"A.TXT", "a\n"}}, "");
    ASSERT_EQ(made.problem, "");
    const auto noLog = winetest::RunUnderWine("T:\\SETUP.EXE", {"/S", "/LOG=T:\\no such\\log.txt", "/D=T:\\out"},
                                              root, "");
    EXPECT_EQ(noLog.exitCode, 1);
    EXPECT_EQ(noLog.console, "The log file T:\\no such\\log.txt could not be made.");
    EXPECT_FALSE(fs::exists(root / "out"));
}

INSTANTIATE_TEST_SUITE_P(Stubs, WindowsGuiSilent, ::testing::Values(&Gui64, &Gui32),
                         [](const auto& info) { return info.param->name; });

TEST(WindowsGuiImage, IsAWindowedProgramOverTheSystemsDlls) {
    for (const Stub* stub : {&Gui64, &Gui32}) {
        SCOPED_TRACE(stub->name);
        if (!fs::exists(stub->image)) GTEST_SKIP() << stub->image << " is not built";
        // The console stub's features (the installer step, method 14) and the
        // window: 80 KB; docs/windows.md gives the sizes.
        EXPECT_LE(fs::file_size(stub->image), 80u * 1024u);
        const fs::path dump = fs::temp_directory_path() / ("sfxgui-objdump-" + std::to_string(getpid()));
        const std::string objdump = stub == &Gui64 ? "x86_64-w64-mingw32-objdump" : "i686-w64-mingw32-objdump";
        if (!Have(objdump.c_str())) GTEST_SKIP() << objdump << " is missing";
        ASSERT_EQ(std::system((objdump + " -p " + Quoted(stub->image.string()) + " > " + Quoted(dump.string())).c_str()),
                  0);
        const std::string p = Slurp(dump);
        fs::remove(dump);
        EXPECT_NE(p.find("Subsystem\t\t00000002"), std::string::npos) << "not the GUI subsystem";
        std::istringstream lines(p);
        std::vector<std::string> dlls;
        for (std::string line; std::getline(lines, line);)
            if (const size_t at = line.find("DLL Name: "); at != std::string::npos) dlls.push_back(line.substr(at + 10));
        const std::vector<std::string> allowed = {"KERNEL32.dll", "USER32.dll", "GDI32.dll",
                                                  "COMCTL32.dll", "SHELL32.dll", "ole32.dll"};
        EXPECT_FALSE(dlls.empty());
        for (std::string dll : dlls) {
            // The linkers spell some names in capitals, Windows reads them in any case.
            for (const std::string& a : allowed)
                if (strcasecmp(a.c_str(), dll.c_str()) == 0) dll = a;
            EXPECT_NE(std::find(allowed.begin(), allowed.end(), dll), allowed.end()) << dll << " is imported";
        }
        // The manifest, read back from the image as Windows's loader reads it.
        const std::string image = Slurp(stub->image);
        for (const char* needed : {"level=\"asInvoker\"", "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
                                   ">true</dpiAware>", ">true</longPathAware>",
                                   "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"})
            EXPECT_NE(image.find(needed), std::string::npos) << needed;
    }
}

// ---- with windows ----------------------------------------------------------

// One window of the tree, as window_tree.exe prints it.
struct Window {
    int depth;
    unsigned long x;  // the X window of a top-level one
    std::string cls;
    int id;
    bool visible, enabled;
    std::string text;  // CR LF as they are
};

std::string Unescaped(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        const char c = s[++i];
        out += c == 'r' ? '\r' : c == 'n' ? '\n' : c == 't' ? '\t' : c;
    }
    return out;
}

// A top-level window and its controls.
struct TopWindow {
    Window self;
    std::vector<Window> controls;
    const Window* Control(int id) const {
        for (const Window& w : controls)
            if (w.id == id) return &w;
        return nullptr;
    }
    const Window* Titled(const std::string& text) const {
        for (const Window& w : controls)
            if (w.text == text) return &w;
        return nullptr;
    }
};

class Desktop {
public:
    Desktop() {
        if (!Have("Xvfb") || !Have("xdotool") || !Have("import")) {
            why_ = "Xvfb, xdotool or ImageMagick's import is missing";
            return;
        }
        if (!fs::exists(TreeHelper)) {
            why_ = "window_tree.exe is not built";
            return;
        }
        if (winetest::Prefix(&why_).empty()) return;
        base_ = fs::temp_directory_path() / ("sfxgui-x-" + std::to_string(getpid()));
        fs::create_directories(base_);
        const fs::path number = base_ / "display", pid = base_ / "xvfb.pid";
        std::system(("Xvfb -displayfd 9 -screen 0 1024x768x24 -nolisten tcp 9>" + Quoted(number.string()) +
                     " >/dev/null 2>&1 & echo $! >" + Quoted(pid.string()))
                        .c_str());
        for (int i = 0; i < 100 && Slurp(number).find('\n') == std::string::npos; ++i) Pause(100);
        const std::string n = Slurp(number);
        xvfb_ = std::atoi(Slurp(pid).c_str());
        if (n.find('\n') == std::string::npos) {
            why_ = "Xvfb did not start";
            return;
        }
        display_ = ":" + n.substr(0, n.find('\n'));
        fs::create_directories(fs::path(SFX_BINARY_DIR) / "windows_gui_shots");
    }
    ~Desktop() {
        if (xvfb_ > 0) kill(xvfb_, SIGTERM);
        std::error_code ignored;
        if (!base_.empty()) fs::remove_all(base_, ignored);
    }
    const std::string& Why() const { return why_; }

    static void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

    // Starts program in cwd under Wine on this display, in the background.
    void Start(const fs::path& cwd, const std::vector<std::string>& args) {
        fs::remove(base_ / "status");
        std::string cmd = "cd " + Quoted(cwd.string()) + " && timeout -k 5 180 " +
                          winetest::WineEnvironment(display_) + "wine 'T:\\SETUP.EXE'";
        for (const std::string& a : args) cmd.append(" ").append(Quoted(a));
        cmd += " </dev/null >/dev/null 2>&1; echo $? >" + Quoted((base_ / "status.part").string()) + "; mv " +
               Quoted((base_ / "status.part").string()) + " " + Quoted((base_ / "status").string());
        std::system(("bash -c " + Quoted(cmd) + " &").c_str());
    }

    // The exit status once the program ended (within seconds), or nothing.
    std::optional<int> Status(int seconds = 30) {
        for (int i = 0; i < seconds * 10; ++i) {
            if (fs::exists(base_ / "status")) return std::atoi(Slurp(base_ / "status").c_str());
            Pause(100);
        }
        return std::nullopt;
    }

    std::vector<TopWindow> Tree() {
        const fs::path out = base_ / "tree.txt";
        const std::string cmd = "timeout -k 2 20 " + winetest::WineEnvironment(display_) + "wine " +
                                Quoted(TreeHelper.string()) + " >" + Quoted(out.string()) + " 2>/dev/null";
        std::vector<TopWindow> tops;
        if (std::system(cmd.c_str()) != 0) return tops;
        std::istringstream lines(Slurp(out));
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();  // a console program's text mode
            std::vector<std::string> f;
            std::istringstream fields(line);
            for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
            if (f.size() < 6) continue;
            Window w{std::atoi(f[0].c_str()), std::strtoul(f[1].c_str(), nullptr, 10), Unescaped(f[2]),
                     std::atoi(f[3].c_str()), f[4] == "1", f[5] == "1", f.size() > 6 ? Unescaped(f[6]) : ""};
            if (w.depth == 0) tops.push_back({w, {}});
            else if (!tops.empty()) tops.back().controls.push_back(w);
        }
        return tops;
    }

    // Waits (bounded) for a top-level window of class cls holding a control
    // whose text contains marker.
    std::optional<TopWindow> Await(const std::string& cls, const std::string& marker, int seconds = 40) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < until) {
            for (const TopWindow& t : Tree()) {
                if (t.self.cls != cls) continue;
                for (const Window& c : t.controls)
                    if (c.text.find(marker) != std::string::npos && c.visible) return t;
            }
            Pause(300);
        }
        return std::nullopt;
    }

    // Waits (bounded) until no top-level window of class cls is left.
    bool AwaitGone(const std::string& cls, int seconds = 20) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < until) {
            bool there = false;
            for (const TopWindow& t : Tree()) there = there || t.self.cls == cls;
            if (!there) return true;
            Pause(300);
        }
        return false;
    }

    // Key events (xdotool's names) to the X window of w.
    void Keys(const TopWindow& w, const std::string& keys) {
        const std::string x = std::to_string(w.self.x);
        const std::string env = "DISPLAY=" + Quoted(display_) + " ";
        std::system((env + "timeout 10 xdotool windowfocus --sync " + x + " >/dev/null 2>&1").c_str());
        Pause(200);
        std::system((env + "timeout 10 xdotool key --delay 80 " + keys + " >/dev/null 2>&1").c_str());
    }

    // A screenshot of the stage, kept beside the build; the number of
    // colours in the window's own part (a window drawn holds more than a few).
    int Shot(const TopWindow& w, const std::string& stage) {
        const fs::path png = fs::path(SFX_BINARY_DIR) / "windows_gui_shots" / (stage + ".png");
        const std::string env = "DISPLAY=" + Quoted(display_) + " ";
        fs::remove(png);
        std::system((env + "timeout 20 import -window " + std::to_string(w.self.x) + " " + Quoted(png.string()) +
                     " >/dev/null 2>&1")
                        .c_str());
        if (!fs::exists(png) || fs::file_size(png) == 0) return 0;
        const fs::path count = base_ / "colours.txt";
        std::system(("timeout 20 identify -format %k " + Quoted(png.string()) + " >" + Quoted(count.string()) +
                     " 2>/dev/null")
                        .c_str());
        return std::atoi(Slurp(count).c_str());
    }

    // Ends a program that a failed stage left running.
    void Reap() {
        if (Status(1)) return;
        std::system((winetest::WineEnvironment(display_) + "timeout 10 wine taskkill /f /im SETUP.EXE >/dev/null 2>&1")
                        .c_str());
        Status(20);
    }

private:
    std::string why_;
    fs::path base_;
    std::string display_;
    int xvfb_ = 0;
};

Desktop& TheDesktop() {
    static Desktop desktop;
    return desktop;
}

constexpr int IdComment = 101, IdFolder = 103, IdMember = 105, IdMemberBar = 106, IdAllBar = 108;
constexpr int MinimumColours = 8;

class WindowsGuiDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = Unrunnable(Gui64); !why.empty()) GTEST_SKIP() << why;
        if (!TheDesktop().Why().empty()) GTEST_SKIP() << TheDesktop().Why();
    }
    void TearDown() override {
        if (!IsSkipped()) TheDesktop().Reap();
    }
};

TEST_F(WindowsGuiDialogs, ExtractAnsweringEachOverwriteQuestion) {
    Desktop& d = TheDesktop();
    const fs::path root = winetest::FreshDrive();
    const Made made = Create(Gui64, root,
                             {{"A.TXT", "new a\n"}, {"B.TXT", "new b\n"}, {"C.TXT", "new c\n"}, {"D.TXT", "new d\n"},
                              {"E.TXT", "new e\n"}},
                             "-c 'Licence of the sample\\nSecond line'");
    ASSERT_EQ(made.problem, "");
    for (const char* old : {"A.TXT", "B.TXT", "C.TXT", "D.TXT"}) Write(root / "Out Dir" / old, "old\n");
    d.Start(root, {"/D=T:\\Out Dir"});

    // The first stage: the comment, the folder, Browse, Extract, Cancel.
    auto main = d.Await("SfxStubMain", "Licence of the sample");
    ASSERT_TRUE(main) << "no window";
    EXPECT_EQ(main->self.text, "SETUP");
    ASSERT_TRUE(main->Control(IdComment));
    EXPECT_EQ(main->Control(IdComment)->text, "Licence of the sample\r\nSecond line");
    ASSERT_TRUE(main->Control(IdFolder));
    EXPECT_EQ(main->Control(IdFolder)->text, "T:\\Out Dir");
    for (const char* button : {"&Extract", "Cancel", "&Browse..."}) EXPECT_TRUE(main->Titled(button)) << button;
    EXPECT_FALSE(main->Control(IdMemberBar)->visible);
    EXPECT_GE(d.Shot(*main, "1-dialog"), MinimumColours);

    // Browse opens the system's folder picker; Escape leaves the folder.
    d.Keys(*main, "alt+b");
    auto picker = d.Await("#32770", "Choose the folder to extract the files to.");
    ASSERT_TRUE(picker) << "no folder picker";
    EXPECT_GE(d.Shot(*picker, "2-browse"), MinimumColours);
    d.Keys(*picker, "Escape");
    ASSERT_TRUE(d.AwaitGone("#32770"));

    // Extract; the first file in the way is asked about.
    d.Keys(*main, "Return");
    const struct {
        const char* file;
        const char* key;
    } answers[] = {{"A.TXT", "y"}, {"B.TXT", "n"}, {"C.TXT", "a"}};
    for (const auto& a : answers) {
        auto question = d.Await("SfxStubQuestion", std::string(a.file) + " already exists.");
        ASSERT_TRUE(question) << "no question for " << a.file;
        EXPECT_EQ(question->self.text, "SETUP");
        for (const char* button : {"&Yes", "&No", "Yes to &all", "N&o to all"})
            EXPECT_TRUE(question->Titled(button)) << button;
        // Behind it, the main window shows the extraction.
        for (const TopWindow& t : d.Tree()) {
            if (t.self.cls != "SfxStubMain") continue;
            EXPECT_TRUE(t.Control(IdMemberBar)->visible);
            EXPECT_TRUE(t.Control(IdAllBar)->visible);
            EXPECT_FALSE(t.Titled("&Extract")->enabled);
        }
        EXPECT_GE(d.Shot(*question, std::string("3-question-") + a.file), MinimumColours);
        d.Keys(*question, a.key);
        ASSERT_TRUE(d.AwaitGone("SfxStubQuestion")) << a.file;
    }

    // Yes to all asked nothing about D.TXT; the end says where it all went.
    auto done = d.Await("#32770", "The files were extracted to T:\\Out Dir.");
    ASSERT_TRUE(done) << "no closing message";
    EXPECT_EQ(done->self.text, "SETUP");
    EXPECT_GE(d.Shot(*done, "4-finished"), MinimumColours);
    for (const TopWindow& t : d.Tree()) {
        if (t.self.cls == "SfxStubMain") {
            EXPECT_EQ(t.Control(IdMember)->text, "Extracting E.TXT");
        }
    }
    d.Keys(*done, "Return");
    EXPECT_EQ(d.Status(), std::optional<int>(0));

    const fs::path out = root / "Out Dir";
    EXPECT_EQ(Slurp(out / "A.TXT"), "new a\n");
    EXPECT_EQ(Slurp(out / "B.TXT"), "old\n");
    EXPECT_EQ(Slurp(out / "C.TXT"), "new c\n");
    EXPECT_EQ(Slurp(out / "D.TXT"), "new d\n");
    EXPECT_EQ(Slurp(out / "E.TXT"), "new e\n");
}

TEST_F(WindowsGuiDialogs, CollectTheProblemsAndKeepEveryFileOnNoToAll) {
    Desktop& d = TheDesktop();
    const fs::path root = winetest::FreshDrive();
    // B.TXT and 30 more damaged members: more lines than the closing box shows.
    std::vector<std::pair<std::string, std::string>> files = {
        {"A.TXT", "new a\n"}, {"B.TXT", "the damaged one\n"}, {"C.TXT", "new c\n"}};
    for (int i = 0; i < 30; ++i) files.push_back({"D" + std::to_string(10 + i) + ".TXT", "damaged " + std::to_string(10 + i)});
    const Made made = Create(Gui64, root, files, "");
    ASSERT_EQ(made.problem, "");
    Damage(made.file, "damaged one");
    for (int i = 0; i < 30; ++i) Damage(made.file, "damaged " + std::to_string(10 + i));
    for (const char* old : {"A.TXT", "C.TXT"}) Write(root / old, "old\n");
    // No folder named: the program's own. The log holds the run with windows too.
    d.Start(root, {"/LOG=T:\\run.log"});
    auto main = d.Await("SfxStubMain", "&Extract");
    ASSERT_TRUE(main);
    EXPECT_EQ(main->Control(IdFolder)->text, "T:\\");
    EXPECT_TRUE(main->Titled("The files of SETUP will be extracted to the folder below.")) << "no comment: the intro";
    d.Keys(*main, "Return");
    auto question = d.Await("SfxStubQuestion", "A.TXT already exists.");
    ASSERT_TRUE(question);
    d.Keys(*question, "o");

    auto done = d.Await("#32770", "Not every file was extracted:");
    ASSERT_TRUE(done) << "no closing message";
    std::string shown;
    for (const Window& c : done->controls) shown += c.text;
    EXPECT_NE(shown.find("B.TXT: CRC mismatch, file damaged."), std::string::npos) << shown;
    // Thirty lines, then a note that more follow: the log has them all.
    auto count = [](const std::string& text) {
        size_t n = 0;
        for (size_t at = text.find("CRC mismatch"); at != std::string::npos; at = text.find("CRC mismatch", at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count(shown), 30u) << shown;
    EXPECT_NE(shown.find("(and more)"), std::string::npos) << shown;
    EXPECT_GE(d.Shot(*done, "5-problems"), MinimumColours);
    d.Keys(*done, "Return");
    EXPECT_EQ(d.Status(), std::optional<int>(1));
    EXPECT_EQ(Slurp(root / "A.TXT"), "old\n");
    EXPECT_EQ(Slurp(root / "C.TXT"), "old\n");
    EXPECT_FALSE(fs::exists(root / "B.TXT"));
    const std::string log = Slurp(root / "run.log");
    EXPECT_NE(log.find("A.TXT exists.  Overwrite it? [Y/N]:N\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("B.TXT: CRC mismatch, file damaged.\r\n"), std::string::npos) << log;
    EXPECT_EQ(count(log), 31u) << log;
    // No to all answered for C.TXT, without a question on the screen.
    EXPECT_NE(log.find("C.TXT exists.  Overwrite it? [Y/N]:N\r\n"), std::string::npos) << log;
}

TEST_F(WindowsGuiDialogs, CancelBeforeExtractingLeavesNothing) {
    Desktop& d = TheDesktop();
    for (const Stub* stub : {&Gui64, &Gui32}) {
        SCOPED_TRACE(stub->name);
        if (!Unrunnable(*stub).empty()) continue;
        const fs::path root = winetest::FreshDrive();
        const Made made = Create(*stub, root, {{"A.TXT", "a\n"}},
                                 "-c 'Read me' --title 'Sample \xC3\x9C' --default-dir '%SFXGUI_PLACE%\\never made'");
        ASSERT_EQ(made.problem, "");
        setenv("SFXGUI_PLACE", "T:\\place", 1);
        d.Start(root, {});
        auto main = d.Await("SfxStubMain", "Read me");
        ASSERT_TRUE(main);
        // The archive's title and folder, its variable expanded.
        EXPECT_EQ(main->self.text, "Sample \xC3\x9C");
        EXPECT_EQ(main->Control(IdFolder)->text, "T:\\place\\never made");
        EXPECT_GE(d.Shot(*main, "6-cancel-" + stub->name), MinimumColours);
        d.Keys(*main, "Escape");
        EXPECT_EQ(d.Status(), std::optional<int>(0));
        EXPECT_FALSE(fs::exists(root / "place"));
    }
}

}  // namespace
