// Self-extracting files with method-11 members, made by `sfxtool create -m
// 11` and run as programs: every member comes out byte for byte; a damaged
// member is reported and the exit status says so. Skipped when the build has
// not made sfxtool and sfxstub.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "format/crc16.h"
#include "archive/sfx_writer.h"
#include "encoders/method11_encoder.h"
#include "tests/support/method11_support.h"
#include "tests/support/process_run.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using m11test::Bytes;

const std::string Tool = std::string(SFX_BINARY_DIR) + "/sfxtool";
const std::string Stub = std::string(SFX_BINARY_DIR) + "/sfxstub";

Bytes ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const fs::path& path, const Bytes& data) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

using sfxtest::Outcome;

// Runs program in cwd with stdin empty; stdout and stderr are collected.
Outcome Execute(const std::string& program, const fs::path& cwd, const std::vector<std::string>& args) {
    sfxtest::RunOptions o;
    o.cwd = cwd;
    o.errIntoOut = true;
    return sfxtest::RunProgram(program, args, o);
}

size_t Count(const std::string& haystack, const std::string& needle) {
    size_t n = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
    return n;
}

class Method11EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(Tool) || !fs::exists(Stub)) GTEST_SKIP() << "sfxtool or sfxstub not built";
        folder = std::make_unique<sfxtest::TempFolder>("sfxm11");
        root = folder->Path();
        Bytes allValues;
        for (int t = 0; t < 3; ++t)
            for (int v = 0; v < 256; ++v) allValues.push_back(uint8_t(v));
        files = {
            {"TEXT.TXT", m11test::SampleText(75000, 31)},
            {"DATA.BIN", m11test::SampleBinary(80000, 32)},
            {"RANDOM.BIN", m11test::SampleRandom(5000, 33)},
            {"VALUES.BIN", allValues},
            {"ONE.TXT", {'!'}},
            {"EMPTY.TXT", {}},
        };
        fs::create_directories(root / "in");
        std::vector<std::string> args{"create", "-m", "11", "-q", (root / "SETUP.EXE").string()};
        for (const auto& [name, data] : files) {
            WriteBytes(root / "in" / name, data);
            args.push_back((root / "in" / name).string());
        }
        const Outcome made = Execute(Tool, root, args);
        ASSERT_EQ(made.status, 0) << made.out;
        archive = root / "SETUP.EXE";
    }
    std::unique_ptr<sfxtest::TempFolder> folder;
    fs::path root;
    fs::path archive;
    std::vector<std::pair<std::string, Bytes>> files;
};

TEST_F(Method11EndToEnd, EveryMemberExtractsByteExact) {
    const Outcome run = Execute(archive.string(), root / "out", {});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(Count(run.out, "Finished. "), files.size()) << run.out;
    for (const auto& [name, data] : files) {
        ASSERT_TRUE(fs::exists(root / "out" / name)) << name;
        EXPECT_EQ(ReadBytes(root / "out" / name), data) << name;
    }
}

TEST_F(Method11EndToEnd, DamagedMemberFailsItsCheck) {
    // The text member's data begins behind its 29-byte header, whose name
    // field starts at its third byte.
    Bytes image = ReadBytes(archive);
    const std::string name = "TEXT.TXT";
    auto at = std::search(image.begin(), image.end(), name.begin(), name.end());
    ASSERT_NE(at, image.end());
    const size_t header = size_t(at - image.begin()) - 2;
    ASSERT_EQ(image[header], 0x1A);
    ASSERT_EQ(image[header + 1], 11);
    const uint32_t packed = uint32_t(image[header + 15]) | uint32_t(image[header + 16]) << 8 |
                            uint32_t(image[header + 17]) << 16 | uint32_t(image[header + 18]) << 24;
    image[header + 29 + packed / 2] ^= 0x10;
    WriteBytes(archive, image);

    const Outcome run = Execute(archive.string(), root / "out", {});
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_EQ(Count(run.out, "CRC mismatch, file damaged."), 1u) << run.out;
    EXPECT_EQ(Count(run.out, "Finished. "), files.size() - 1) << run.out;
    EXPECT_FALSE(fs::exists(root / "out" / name)) << "a damaged member's file is deleted";
    for (const auto& [other, data] : files) {
        if (other != name) {
            EXPECT_EQ(ReadBytes(root / "out" / other), data) << other;
        }
    }
}

TEST_F(Method11EndToEnd, MemberWithoutAnEndSymbolEndsAndFailsItsCheck) {
    // A damaged member: no end symbol in its tree, a match on the all-zero
    // code, 5000 bytes in (7 low bits). Zeros made up behind the end of its
    // data would expand to matches until the disk is full; it must end with
    // its data, fail its check, and let the walk go on.
    m11test::StreamBuilder b({{257, 2}, {300, 2}, {400, 2}, {509, 2}});
    for (int i = 0; i < 20; ++i) b.Match(255, 1);
    b.Match(3, 129).Match(3, 129);
    Bytes claimed = b.Expected();
    claimed.push_back('x');   // what the member held before it was damaged
    sfx::MemberPlan cut;
    cut.name = "CUT.TXT";
    cut.method = 11;
    cut.data = b.Build();
    cut.expandedSize = uint32_t(claimed.size());
    cut.crc = Crc16Update(0, uint16_t(claimed.size()), claimed.data());
    sfx::MemberPlan next;
    next.name = "NEXT.TXT";
    next.method = 11;
    const Bytes text = m11test::SampleText(3000, 35);
    next.data = sfx::CompressMethod11(text.data(), text.size());
    next.expandedSize = uint32_t(text.size());
    next.crc = Crc16Update(0, uint16_t(text.size()), text.data());
    sfx::ArchivePlan plan;
    plan.stub = ReadBytes(Stub);
    plan.ownFileName = "CUT.EXE";
    plan.members = {cut, next};
    WriteBytes(root / "CUT.EXE", sfx::BuildSelfExtractor(plan));
    fs::permissions(root / "CUT.EXE", fs::perms::owner_all);

    const Outcome run = Execute((root / "CUT.EXE").string(), root / "cut", {});
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_EQ(Count(run.out, "CRC mismatch, file damaged."), 1u) << run.out;
    EXPECT_EQ(Count(run.out, "Finished. "), 1u) << run.out;
    EXPECT_FALSE(fs::exists(root / "cut" / "CUT.TXT"));
    EXPECT_EQ(ReadBytes(root / "cut" / "NEXT.TXT"), text);
}

}  // namespace

namespace {

TEST_F(Method11EndToEnd, AMemberOfSeveralPartsIsTheSameOnEveryJobCountAndExtracts) {
    // Above 1 MiB a member is parsed in parts, as many at once as there are
    // jobs to spare: the file must not change with their number.
    Bytes large = m11test::SampleText(1700000, 91);
    const Bytes binary = m11test::SampleBinary(1500000, 92);
    large.insert(large.end(), binary.begin(), binary.end());
    WriteBytes(root / "in" / "LARGE.DAT", large);
    Bytes first;
    for (const char* jobs : {"1", "2", "7"}) {
        // One name for all: the stub holds its file's name.
        const fs::path made = root / (std::string("j") + jobs) / "SETUP.EXE";
        fs::create_directories(made.parent_path());
        const Outcome r = Execute(Tool, root, {"create", "-m", "11", "-q", "-j", jobs, made.string(),
                                               (root / "in" / "LARGE.DAT").string()});
        ASSERT_EQ(r.status, 0) << r.out;
        if (first.empty())
            first = ReadBytes(made);
        else
            EXPECT_TRUE(ReadBytes(made) == first) << "-j" << jobs;
    }
    const Outcome run = Execute((root / "j1" / "SETUP.EXE").string(), root / "large", {});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(Count(run.out, "Finished. "), 1u) << run.out;
    EXPECT_TRUE(ReadBytes(root / "large" / "LARGE.DAT") == large);
}

}  // namespace
