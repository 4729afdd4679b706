// A scratch root for tests that run a stub as an attacker would use it: the
// destination, and beside it a folder "outside" holding KEEP.TXT, which
// nothing may change, however the archive tries. Header only: gtest's
// fixture, the runner's options for a run in the destination, and a few
// file helpers.
#ifndef SFX_TESTS_SUPPORT_OUTSIDE_SANDBOX_H
#define SFX_TESTS_SUPPORT_OUTSIDE_SANDBOX_H

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/process_run.h"
#include "tests/support/temp_folder.h"

namespace sfxtest {

using FileBytes = std::vector<uint8_t>;

inline FileBytes ReadFileBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return FileBytes(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFileBytes(const std::filesystem::path& p, const FileBytes& b) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

inline FileBytes TextBytes(const std::string& s) { return FileBytes(s.begin(), s.end()); }

// Bytes of a seeded sequence that does not repeat: data no method shrinks
// much, the same for the same seed.
inline FileBytes PatternBytes(size_t size, uint32_t seed) {
    FileBytes b(size);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& c : b) {
        x = x * 1103515245u + 12345u;
        c = static_cast<uint8_t>(x >> 24);
    }
    return b;
}

// Every file below dir (links too, with no bytes), by its path below dir.
inline std::map<std::string, FileBytes> FilesBelow(const std::filesystem::path& dir) {
    std::map<std::string, FileBytes> out;
    for (auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (!e.is_directory())
            out[std::filesystem::relative(e.path(), dir).string()] = e.is_regular_file() ? ReadFileBytes(e.path()) : FileBytes{};
    return out;
}

class OutsideSandbox : public ::testing::Test {
protected:
    std::unique_ptr<TempFolder> folder;
    std::filesystem::path root, dest, outside;
    void SetUp() override {
        folder = std::make_unique<TempFolder>("sfxsandbox");
        root = folder->Path();
        dest = root / "dest";
        outside = root / "outside";
        std::filesystem::create_directories(dest);
        std::filesystem::create_directories(outside);
        WriteFileBytes(outside / "KEEP.TXT", TextBytes("keep"));
    }
    void TearDown() override { folder.reset(); }
    // The file as SETUP.EXE beside dest, ready to run.
    std::filesystem::path Place(const FileBytes& bytes) const {
        const std::filesystem::path file = root / "SETUP.EXE";
        WriteFileBytes(file, bytes);
        std::filesystem::permissions(file, std::filesystem::perms(0755));
        return file;
    }
    // A run in dest, its output and error together, and without a core
    // file, which a signal such as QUIT would leave in the destination.
    RunOptions InDest() const {
        RunOptions o;
        o.cwd = dest;
        o.errIntoOut = true;
        o.limits = {{RLIMIT_CORE, 0}};
        return o;
    }
    // KEEP.TXT alone outside, as it was, and beside dest and outside only
    // the files the test made (besides).
    void ExpectOutsideUntouched(std::vector<std::string> besides) {
        EXPECT_EQ(FilesBelow(outside), (std::map<std::string, FileBytes>{{"KEEP.TXT", TextBytes("keep")}}));
        besides.push_back("dest");
        besides.push_back("outside");
        std::sort(besides.begin(), besides.end());
        std::vector<std::string> found;
        for (auto& e : std::filesystem::directory_iterator(root)) found.push_back(e.path().filename().string());
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, besides) << "something was made beside the destination";
    }
};

}  // namespace sfxtest

#endif
