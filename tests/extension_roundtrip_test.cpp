// A real tree out and back: sfxtool create writes the extension records,
// and the Linux stub (with /P) and sfxtool extract (with --paths) must give
// back the same tree: names and case, bytes, permission bits and times to
// the nanosecond, a file too large for one member joined from its parts.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

const std::string Bin = SFX_BINARY_DIR;

// The mode keeps only the low twelve permission bits and the time is the last modification.
struct Entry {
    std::string bytes;
    mode_t mode;
    struct timespec time;
};

// Every regular file below root, by its path relative to root.
std::map<std::string, Entry> Snapshot(const fs::path& root) {
    std::map<std::string, Entry> tree;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        // is_regular_file follows links, so links are ruled out first. Directories are not
        // recorded either; an empty directory or a directory's own mode goes uncompared.
        if (e.is_symlink() || !e.is_regular_file()) continue;
        struct stat st {};
        // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void.
        EXPECT_EQ(lstat(e.path().c_str(), &st), 0);
        std::ifstream in(e.path(), std::ios::binary);
        // The mask drops the file type: 0100644 becomes 0644.
        Entry entry{std::string(std::istreambuf_iterator<char>(in), {}), st.st_mode & 07777, st.st_mtim};
        tree[fs::relative(e.path(), root).string()] = entry;
    }
    return tree;
}

void Write(const fs::path& p, const std::string& bytes, mode_t mode, time_t seconds, long nanoseconds) {
    fs::create_directories(p.parent_path());
    // The temporary stream is closed at the end of this statement, before the mode and times are
    // set. A write still pending after utimensat would move the modification time again.
    std::ofstream(p, std::ios::binary) << bytes;
    ASSERT_EQ(chmod(p.c_str(), mode), 0);
    const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << p;
}

std::string Text(size_t size, uint32_t seed) {
    static const char* const words[] = {"alpha ", "beta ", "gamma\n", "delta ", "epsilon ", "zeta\n"};
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < size) s += words[rng() % 6];
    // The loop can overshoot by part of a word; the cut makes the size exact.
    s.resize(size);
    return s;
}

// Returns the wait status from system, not a plain exit code, so callers compare it with 0 only.
int Shell(const std::string& command) { return std::system(command.c_str()); }

void ExpectSameTree(const std::map<std::string, Entry>& want, const std::map<std::string, Entry>& got,
                    const std::string& how) {
    for (const auto& [name, w] : want) {
        auto it = got.find(name);
        ASSERT_NE(it, got.end()) << how << ": " << name << " missing";
        const Entry& g = it->second;
        // Compared as a bool so that a mismatch does not print both contents, which can be 70 MB
        // each.
        EXPECT_TRUE(g.bytes == w.bytes) << how << ": " << name << " differs";
        EXPECT_EQ(g.mode, w.mode) << how << ": " << name;
        EXPECT_EQ(g.time.tv_sec, w.time.tv_sec) << how << ": " << name;
        EXPECT_EQ(g.time.tv_nsec, w.time.tv_nsec) << how << ": " << name;
    }
    // Every wanted name was found above, so equal sizes mean there are no other files.
    EXPECT_EQ(got.size(), want.size()) << how << ": extra files";
}

class ExtensionRoundTrip : public ::testing::Test {
protected:
    sfxtest::TempFolder folder{"sfxrt"};
    fs::path root = folder.Path();
    mode_t savedMask = 0;
    void SetUp() override { savedMask = umask(022); }
    void TearDown() override { umask(savedMask); }

    // Packs src with extra options, then unpacks through both readers and
    // compares each result with the source.
    void RoundTrip(const std::string& options) {
        const auto want = Snapshot(root / "src");
        const fs::path program = root / "setup";
        // The cd makes member names relative to src, while the program path stays absolute and
        // lies outside the tree being packed. The options are left unquoted so that "-m 2" reaches
        // the tool as two arguments.
        ASSERT_EQ(Shell("cd '" + (root / "src").string() + "' && '" + Bin + "/sfxtool' create -q -r " + options +
                        " '" + program.string() + "' ."),
                  0);
        ASSERT_EQ(Shell("'" + program.string() + "' /W /N /P '" + (root / "bystub").string() + "' >/dev/null"), 0);
        ExpectSameTree(want, Snapshot(root / "bystub"), "the stub");
        ASSERT_EQ(Shell("'" + Bin + "/sfxtool' extract -q --paths '" + program.string() + "' -d '" +
                        (root / "bytool").string() + "'"),
                  0);
        ExpectSameTree(want, Snapshot(root / "bytool"), "sfxtool extract");
    }
};

TEST_F(ExtensionRoundTrip, NamesCaseModesAndTimesComeBack) {
    const fs::path s = root / "src";
    const time_t now = 1700000000;
    Write(s / "12/bits/atomic_lockfree_defines.h", Text(3000, 1), 0644, now, 123456789);
    Write(s / "12/bits/atomic_lockfree_defaults.h", Text(2000, 2), 0644, now, 1);  // one 8.3 name for both
    Write(s / "vector", Text(500, 3), 0644, now, 0);
    Write(s / "Vector.Upper", Text(500, 4), 0600, now, 999999999);
    for (const char* pkg : {"libfoo", "libbar", "libbaz", "libqux"})
        Write(s / "doc" / pkg / "copyright", std::string("Copyright ") + pkg + "\n", 0644, now, 5);
    Write(s / "Read Me First.txt", "spaces in the name\n", 0644, now, 7);
    Write(s / "d\xC3\xA9j\xC3\xA0 vu/\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt", Text(100, 5), 0644, now, 8);
    Write(s / "install.sh", "#!/bin/sh\necho installed\n", 0755, now, 9);
    Write(s / "old/punched.card", Text(80, 6), 0444, 100000000, 250000000);        // 1973
    // The nanoseconds count forward even before the epoch: this is 500 ns after second -31536000.
    Write(s / "old/epoch.before", Text(80, 7), 0644, -86400 * 365, 500);            // 1969
    // 4500000000 is above 2^32 (4294967296), so the seconds do not fit in 32 bits.
    Write(s / "far/future.txt", Text(90, 8), 0640, 4500000000, 600000000);          // 2112
    Write(s / "empty", "", 0644, now, 0);
    RoundTrip("");
}

TEST_F(ExtensionRoundTrip, AFileLargerThanOneMemberComesBackWhole) {
    // 70 MB: three parts. Stored, so that the test spends its time on the
    // joining, not on compression.
    std::string big = Text(70u * 1000 * 1000, 9);
    // Every 4093rd byte takes the low eight bits of its offset divided by 4096: offset 8186 gives
    // 1, offset 12279 gives 2.
    for (size_t i = 0; i < big.size(); i += 4093) big[i] = static_cast<char>(i >> 12);
    Write(root / "src/data/big.dat", big, 0644, 1600000000, 42);
    big.clear();
    Write(root / "src/small.txt", "after the big one\n", 0644, 1600000000, 43);
    RoundTrip("-m 2");
}

}  // namespace
