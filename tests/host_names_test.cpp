// Names in code page 437 on a UTF-8 file system: every byte of the upper
// half goes out as its glyph (through the stub and through sfxtool
// extract) and comes back as the same byte through sfxtool create; a host's
// own names come in raised to DOS's case with the code page's capitals.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "format/cp437.h"
#include "format/crc16.h"
#include "archive/sfx_reader.h"
#include "archive/sfx_writer.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using sfx::Bytes;

const std::string Bin = SFX_BINARY_DIR;

std::string Glyphs(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        char g[3];
        out.append(g, Cp437ToUtf8(c, g));
    }
    return out;
}

Bytes ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Twelve 8.3 names that hold each byte from 0x80 to 0xFF once.
std::vector<std::string> UpperHalfNames() {
    std::vector<std::string> names;
    std::string pending;
    for (int b = 0x80; b <= 0xFF; ++b) {
        pending.push_back(static_cast<char>(b));
        if (pending.size() == 11 || b == 0xFF) {
            names.push_back(pending.size() > 8 ? pending.substr(0, 8) + "." + pending.substr(8) : pending);
            pending.clear();
        }
    }
    return names;
}

class HostNames : public ::testing::Test {
protected:
    sfxtest::TempFolder folder{"sfxnames"};
    fs::path root = folder.Path();
    int Shell(const std::string& command) { return std::system(command.c_str()); }
};

TEST_F(HostNames, EveryUpperHalfByteGoesOutAsItsGlyphAndComesBack) {
    const std::vector<std::string> names = UpperHalfNames();
    sfx::ArchivePlan plan;
    plan.stub = ReadAll(Bin + "/sfxstub");
    plan.ownFileName = "SETUP.EXE";
    for (const std::string& n : names) {
        sfx::MemberPlan m;
        m.name = n;
        m.data.assign(n.begin(), n.end());
        m.expandedSize = static_cast<uint32_t>(m.data.size());
        m.crc = Crc16Update(0, static_cast<uint16_t>(m.data.size()), m.data.data());
        m.fileDate = sfx::PackDosDate(2001, 2, 3);
        m.storedPath = "D\x8E" "R\\";  // DÄR, a folder with /P
        plan.members.push_back(m);
    }
    const Bytes image = sfx::BuildSelfExtractor(plan);
    const fs::path program = root / "SETUP.EXE";
    std::ofstream(program, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());
    chmod(program.c_str(), 0755);

    std::set<std::string> expected;
    for (const std::string& n : names) expected.insert(Glyphs(n));
    auto hostNames = [](const fs::path& dir) {
        std::set<std::string> found;
        for (auto& e : fs::directory_iterator(dir)) found.insert(e.path().filename().string());
        return found;
    };
    const std::string folder = Glyphs("D\x8E" "R");
    ASSERT_EQ(Shell("cd '" + root.string() + "' && mkdir stub && cd stub && ../SETUP.EXE /P /N > /dev/null"), 0);
    EXPECT_EQ(hostNames(root / "stub" / folder), expected);
    ASSERT_EQ(Shell("'" + Bin + "/sfxtool' extract -q --paths '" + program.string() + "' -d '" +
                    (root / "tool").string() + "'"),
              0);
    EXPECT_EQ(hostNames(root / "tool" / folder), expected);
    for (const std::string& n : names) EXPECT_EQ(ReadAll(root / "stub" / folder / Glyphs(n)), Bytes(n.begin(), n.end()));

    // Packed again from the host tree: the same 8.3 bytes, the folder too.
    const fs::path again = root / "AGAIN.EXE";
    ASSERT_EQ(Shell("cd '" + (root / "stub").string() + "' && '" + Bin + "/sfxtool' create -q -r --stub none '" +
                    again.string() + "' ."),
              0);
    const Bytes file = ReadAll(again);
    const sfx::Archive a = sfx::ReadArchive(file, sfx::FindArchiveStart(file));
    std::set<std::string> back, want(names.begin(), names.end());
    for (const auto& m : a.members) {
        back.insert(m.name);
        EXPECT_EQ(m.storedPath, "D\x8E" "R\\");
    }
    EXPECT_EQ(back, want);
}

}  // namespace
