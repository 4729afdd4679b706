// Runs DOS programs under DOSBox, headless: drive C: is a fresh directory
// that holds the program and receives what it writes; the console output,
// the key input and the errorlevel pass through files on drive D:, with DOS
// redirection and a batch file that records the errorlevel.
#ifndef SFX_TESTS_SUPPORT_DOS_HARNESS_H
#define SFX_TESTS_SUPPORT_DOS_HARNESS_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace dostest {

using Bytes = std::vector<uint8_t>;

// The dosbox program, or empty when it is not installed.
std::string DosboxProgram();

// The bytes of a file; empty when it does not exist.
Bytes ReadBytes(const std::filesystem::path& file);
void WriteBytes(const std::filesystem::path& file, const Bytes& bytes);
Bytes ToBytes(const std::string& text);

struct DosRun {
    std::string command;           // as typed at the prompt, e.g. "TEST.EXE /N"
    std::string keys;              // the bytes of the redirected key input
    std::string directory;         // current directory on C: ("" = the root)
    uint8_t dosMajor = 0;          // nonzero: "ver set" to this version first
    std::vector<std::string> setup;  // batch lines run before the command
    bool floppy = false;           // an empty 1.44 MB diskette in drive A:
};

struct DosOutcome {
    bool finished = false;   // DOSBox ran the batch to its end in time
    std::string console;     // the program's output bytes, unconverted
    int exitCode = -1;       // the errorlevel, 0 to 255
};

class DosDrive {
public:
    DosDrive();
    ~DosDrive();
    DosDrive(const DosDrive&) = delete;
    DosDrive& operator=(const DosDrive&) = delete;

    // The host directory that DOS sees as C:\ .
    const std::filesystem::path& Root() const { return root_; }
    DosOutcome Run(const DosRun& run) const;
    // The names ("NAME.EXT") in the diskette's root directory after a run
    // with a diskette.
    std::vector<std::string> DisketteFiles() const;

private:
    std::filesystem::path base_, root_, io_;
};

}  // namespace dostest

#endif
