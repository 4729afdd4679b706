#include "tests/dos_harness.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace dostest {

// Takes the first executable found in a fixed list of folders, without consulting PATH. An empty
// string means there is none, which callers use to skip their tests.
std::string DosboxProgram() {
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/usr/games"}) {
        fs::path p = fs::path(dir) / "dosbox";
        if (access(p.c_str(), X_OK) == 0) return p.string();
    }
    return {};
}

// A file that can't be opened gives an empty result, the same as an empty file; the reading of
// results in Run relies on this.
Bytes ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& file, const Bytes& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

DosDrive::DosDrive() {
    static std::atomic<int> counter{0};
    base_ = fs::temp_directory_path() /
            ("sfx-dos-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    // A process that died may have left a folder under the same process id and counter.
    fs::remove_all(base_);
    root_ = base_ / "c";
    io_ = base_ / "d";
    fs::create_directories(root_);
    fs::create_directories(io_);
}

DosDrive::~DosDrive() {
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(base_, ignored);
}

DosOutcome DosDrive::Run(const DosRun& run) const {
    DosOutcome outcome;
    const std::string dosbox = DosboxProgram();
    if (dosbox.empty()) return outcome;
    WriteBytes(io_ / "KEYS.TXT", ToBytes(run.keys));
    fs::remove(io_ / "OUT.TXT");
    fs::remove(io_ / "EL.TXT");
    fs::remove(io_ / "DONE.TXT");

    // The autoexec section holds only a few lines; the run itself is a
    // batch file on D:.
    std::ostringstream batch;
    batch << "@echo off\r\nc:\r\n";
    if (!run.directory.empty()) batch << "cd " << run.directory << "\r\n";
    for (const std::string& line : run.setup) batch << line << "\r\n";
    if (run.dosMajor) batch << "ver set " << int(run.dosMajor) << " 0\r\n";
    batch << run.command << " < D:\\KEYS.TXT > D:\\OUT.TXT\r\n";
    // One line per level reached: "if errorlevel N" holds for N up to the
    // program's code. The redirection runs on every line, hence >>.
    for (int level = 1; level <= 255; ++level)
        batch << "if errorlevel " << level << " echo L >> D:\\EL.TXT\r\n";
    if (run.dosMajor) batch << "ver set 5 0\r\n";
    batch << "echo done > D:\\DONE.TXT\r\n";
    WriteBytes(io_ / "RUN.BAT", ToBytes(batch.str()));

    std::ostringstream conf;
    conf << "[sdl]\noutput=surface\n[dosbox]\nmemsize=16\n[cpu]\ncycles=max\n"
            "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n[autoexec]\n"
         << "mount c \"" << root_.string() << "\"\n"
         << "mount d \"" << io_.string() << "\"\n"
         << "call D:\\RUN.BAT\nexit\n";
    const fs::path confFile = base_ / "dosbox.conf";
    WriteBytes(confFile, ToBytes(conf.str()));

    const std::string cmd = "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOME=\"" + base_.string() +
                            "\" timeout 60 \"" + dosbox + "\" -conf \"" + confFile.string() +
                            "\" -exit >/dev/null 2>&1";
    const int status = std::system(cmd.c_str());
    (void)status;
    outcome.finished = fs::exists(io_ / "DONE.TXT");
    const Bytes out = ReadBytes(io_ / "OUT.TXT");
    outcome.console.assign(out.begin(), out.end());
    int level = 0;
    for (uint8_t b : ReadBytes(io_ / "EL.TXT"))
        if (b == 'L') ++level;
    outcome.exitCode = level;
    return outcome;
}

}  // namespace dostest
