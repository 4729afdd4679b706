// Method-10 members end to end: files packed by `sfxtool create -m 10` and
// unpacked by running the self-extracting file (the host build of the stub).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/method10_samples.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

const std::string SfxTool = std::string(SFX_BINARY_DIR) + "/sfxtool";
const std::string SfxStub = std::string(SFX_BINARY_DIR) + "/sfxstub";

Bytes ReadFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& p, const Bytes& d) {
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(d.data()), static_cast<std::streamsize>(d.size()));
}

// Runs a shell command in dir with no input; returns the exit status, and the
// console text in `output`.
int RunIn(const fs::path& dir, const std::string& command, std::string* output = nullptr) {
    const fs::path log = dir / "console.log";
    const std::string cmd = "cd '" + dir.string() + "' && " + command + " </dev/null >'" + log.string() + "' 2>&1";
    const int status = std::system(cmd.c_str());
    if (output) {
        const Bytes text = ReadFile(log);
        output->assign(text.begin(), text.end());
    }
    fs::remove(log);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class Method10EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(SfxTool) || !fs::exists(SfxStub)) GTEST_SKIP() << "sfxtool or sfxstub not built";
        dir_ = fs::temp_directory_path() / ("sfx_m10_e2e_" + std::to_string(getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "in");
        fs::create_directories(dir_ / "out");
    }
    void TearDown() override {
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    // Packs the files in in/ into test.exe with method 10.
    void Pack(const std::vector<std::string>& names) {
        std::string cmd = "'" + SfxTool + "' create -q -m 10 ../test.exe";
        for (const auto& n : names) cmd += " " + n;
        std::string console;
        ASSERT_EQ(RunIn(dir_ / "in", cmd, &console), 0) << console;
    }
    fs::path dir_;
};

TEST_F(Method10EndToEnd, MembersExtractByteExact) {
    const std::vector<m10test::Sample> files = {
        {"TEXT.TXT", m10test::TextSample(150000)},
        {"BINARY.DAT", m10test::BinarySample(120000)},
        {"MARKERS.DAT", m10test::MarkerRunsSample(40000)},
        {"RUNS.DAT", m10test::LongRunsSample(60000)},
        {"RANDOM.DAT", m10test::RandomSample(20000)},
        {"EMPTY.DAT", {}},
    };
    std::vector<std::string> names;
    for (const auto& f : files) {
        WriteFile(dir_ / "in" / f.name, f.data);
        names.push_back(f.name);
    }
    Pack(names);
    std::string console;
    EXPECT_EQ(RunIn(dir_ / "out", "../test.exe", &console), 0) << console;
    for (const auto& f : files) {
        ASSERT_TRUE(fs::exists(dir_ / "out" / f.name)) << f.name << "\n" << console;
        EXPECT_EQ(ReadFile(dir_ / "out" / f.name), f.data) << f.name;
    }
}

TEST_F(Method10EndToEnd, DamagedMemberReportsCrcMismatch) {
    WriteFile(dir_ / "in" / "TEXT.TXT", m10test::TextSample(100000));
    Pack({"TEXT.TXT"});
    Bytes packed = ReadFile(dir_ / "test.exe");
    // The member's data end a few bytes before the end of the file (end
    // marker and records follow); change a byte well inside them.
    ASSERT_GT(packed.size(), 3000u);
    packed[packed.size() - 2000] ^= 0x5A;
    WriteFile(dir_ / "test.exe", packed);
    fs::permissions(dir_ / "test.exe", fs::perms::owner_exec, fs::perm_options::add);
    std::string console;
    EXPECT_EQ(RunIn(dir_ / "out", "../test.exe", &console), 1) << console;
    EXPECT_NE(console.find("CRC mismatch, file damaged."), std::string::npos) << console;
    EXPECT_FALSE(fs::exists(dir_ / "out" / "TEXT.TXT"));
}

}  // namespace
