#include "tests/support/dos_harness.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace dostest {

std::string DosboxProgram() {
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/usr/games"}) {
        fs::path p = fs::path(dir) / "dosbox";
        if (access(p.c_str(), X_OK) == 0) return p.string();
    }
    return {};
}

Bytes ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& file, const Bytes& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

namespace {

// An empty 1.44 MB FAT12 diskette: boot sector with its parameter block,
// two FATs holding only the media byte, an empty root directory; 2847 free
// sectors of 512 bytes.
Bytes EmptyDiskette() {
    Bytes image(2880 * 512, 0);
    const uint8_t boot[] = {0xEB, 0x3C, 0x90, 'S', 'F', 'X', 'T', 'E', 'S', 'T', ' ',
                            0x00, 0x02,  // bytes per sector
                            0x01,        // sectors per cluster
                            0x01, 0x00,  // reserved sectors
                            0x02,        // FATs
                            0xE0, 0x00,  // root entries
                            0x40, 0x0B,  // sectors
                            0xF0,        // media
                            0x09, 0x00,  // sectors per FAT
                            0x12, 0x00,  // sectors per track
                            0x02, 0x00}; // heads
    std::copy(std::begin(boot), std::end(boot), image.begin());
    image[38] = 0x29;
    const char label[] = "NO NAME    FAT12   ";
    std::copy(label, label + 19, image.begin() + 43);
    image[510] = 0x55;
    image[511] = 0xAA;
    for (size_t fat : {1u, 10u}) {
        image[fat * 512] = 0xF0;
        image[fat * 512 + 1] = 0xFF;
        image[fat * 512 + 2] = 0xFF;
    }
    return image;
}

}  // namespace

DosDrive::DosDrive() {
    static std::atomic<int> counter{0};
    base_ = fs::temp_directory_path() /
            ("sfx-dos-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    fs::remove_all(base_);
    root_ = base_ / "c";
    io_ = base_ / "d";
    fs::create_directories(root_);
    fs::create_directories(io_);
}

DosDrive::~DosDrive() {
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
         << "mount d \"" << io_.string() << "\"\n";
    if (run.floppy) {
        WriteBytes(base_ / "floppy.img", EmptyDiskette());
        conf << "imgmount a \"" << (base_ / "floppy.img").string() << "\" -t floppy\n";
    }
    conf << "call D:\\RUN.BAT\nexit\n";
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

std::vector<std::string> DosDrive::DisketteFiles() const {
    std::vector<std::string> names;
    const Bytes image = ReadBytes(base_ / "floppy.img");
    if (image.size() < 33 * 512) return names;
    for (size_t at = 19 * 512; at < 33 * 512; at += 32) {
        const uint8_t first = image[at];
        if (first == 0x00) break;                        // no entries behind
        if (first == 0xE5 || (image[at + 11] & 0x08)) continue;  // deleted, label
        std::string base(image.begin() + static_cast<std::ptrdiff_t>(at),
                         image.begin() + static_cast<std::ptrdiff_t>(at + 8));
        std::string ext(image.begin() + static_cast<std::ptrdiff_t>(at + 8),
                        image.begin() + static_cast<std::ptrdiff_t>(at + 11));
        base.erase(base.find_last_not_of(' ') + 1);
        ext.erase(ext.find_last_not_of(' ') + 1);
        names.push_back(ext.empty() ? base : base + "." + ext);
    }
    return names;
}

}  // namespace dostest
