// The Windows stubs' resources and what sfxtool does with Windows files,
// read back through the tests' own PE reader (tests/pe_resource_probe.h):
// the manifest, icon and version information that each stub is built
// with, the Stub: word that list gives each kind of file, and signed
// files (a throwaway certificate, osslsigncode): they verify, list says
// they are signed, and data appended after the signature is damage.
// Running the files under Wine is tests/windows_scenarios_test.cpp's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/pe_resource_probe.h"
#include "tests/test_signer.h"
#include "tests/tool_test_util.h"

namespace {

namespace fs = std::filesystem;
using petest::Bytes;
using tooltest::Quote;
using tooltest::RunCommand;
using tooltest::ScratchDir;

const std::string Tool = std::string(SFX_BINARY_DIR) + "/sfxtool";

struct Stub {
    std::string word;  // create's --stub
    std::string file;  // in the build tree
};
const Stub Win64{"windows-x64", "sfxstub-win64.exe"};
const Stub Win32{"windows-x86", "sfxstub-win32.exe"};

std::string Built(const std::string& file) { return std::string(SFX_BINARY_DIR) + "/" + file; }

Bytes ReadAll(const std::string& path) {
    const std::string s = tooltest::ReadFile(path);
    return Bytes(s.begin(), s.end());
}

bool Have(const char* program) { return RunCommand(std::string("command -v ") + program).status == 0; }

class StubResources : public ::testing::TestWithParam<Stub> {};

// What Windows reads before the stub runs: no elevation, the systems it
// was made for, long paths; and what Explorer shows.
TEST_P(StubResources, ManifestIconAndVersionAreThere) {
    const Stub& stub = GetParam();
    if (!fs::exists(Built(stub.file))) GTEST_SKIP() << stub.file << " is not built";
    bool ok = false;
    const auto all = petest::ReadResources(ReadAll(Built(stub.file)), &ok);
    ASSERT_TRUE(ok);

    const petest::Resource* manifest = petest::Find(all, petest::TypeManifest);
    ASSERT_NE(manifest, nullptr);
    EXPECT_EQ(manifest->name, 1u);  // the one a program's own manifest must have
    const std::string xml(manifest->data.begin(), manifest->data.end());
    EXPECT_NE(xml.find("<requestedExecutionLevel level=\"asInvoker\""), std::string::npos) << xml;
    EXPECT_NE(xml.find(">true</longPathAware>"), std::string::npos) << xml;
    for (const char* system : {"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",    // 7
                               "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"})  // 10 and 11
        EXPECT_NE(xml.find(std::string("<supportedOS Id=\"") + system + "\"/>"), std::string::npos) << system;
    EXPECT_EQ(xml.find("activeCodePage"), std::string::npos);
    EXPECT_EQ(xml.find("Common-Controls"), std::string::npos);

    const auto icons = petest::IconsOfFirstGroup(all, &ok);
    ASSERT_TRUE(ok);
    std::vector<int> sizes;
    for (const auto& icon : icons) sizes.push_back(icon.width);
    EXPECT_EQ(sizes, (std::vector<int>{16, 32, 48}));

    const petest::Resource* version = petest::Find(all, petest::TypeVersion);
    ASSERT_NE(version, nullptr);
    const auto info = petest::ParseVersion(version->data, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(info.strings.at("OriginalFilename"), stub.file);
    EXPECT_EQ(info.strings.at("FileDescription"), "Self-extracting archive");
    EXPECT_EQ(info.translations, std::vector<uint32_t>{0x04090000u | 1200u});
}

// The cross binutils read the same resources.
TEST_P(StubResources, ObjdumpShowsTheResourceSection) {
    const Stub& stub = GetParam();
    if (!fs::exists(Built(stub.file))) GTEST_SKIP() << stub.file << " is not built";
    if (!Have("x86_64-w64-mingw32-objdump")) GTEST_SKIP() << "no x86_64-w64-mingw32-objdump";
    const auto r = RunCommand("x86_64-w64-mingw32-objdump -p " + Quote(Built(stub.file)));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Resource Directory [.rsrc]"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("The .rsrc Resource Directory section"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Built, StubResources, ::testing::Values(Win64, Win32),
                         [](const ::testing::TestParamInfo<Stub>& info) { return info.param.word == "windows-x64" ? "Win64" : "Win32"; });

// list names each kind of file by its headers, as create's --stub does.
TEST(WindowsFiles, ListNamesTheStubFromItsHeaders) {
    ScratchDir dir;
    tooltest::WriteFile(dir / "in/A.TXT", "a");
    const std::pair<const char*, const char*> kinds[] = {
        {"windows-x64", "sfxstub-win64.exe"},
        {"windows-x86", "sfxstub-win32.exe"},
        {"dos+windows", "sfxstub-win32.exe"},
        {"dos", "sfxstub.exe"},
    };
    for (const auto& [word, needs] : kinds) {
        if (!fs::exists(Built(needs)) || (std::string(word) == "dos+windows" && !fs::exists(Built("sfxstub.exe"))))
            continue;
        const std::string out = dir / (std::string(word) == "dos+windows" ? "BOTH.EXE" : "OUT.EXE");
        fs::remove(out);
        ASSERT_EQ(RunCommand(Quote(Tool) + " create -q --stub " + word + " " + Quote(out) + " " + Quote(dir / "in/A.TXT")).status, 0);
        const auto listed = RunCommand(Quote(Tool) + " list " + Quote(out));
        EXPECT_EQ(listed.status, 0) << listed.output;
        EXPECT_NE(listed.output.find(std::string("\nStub: ") + word + "\n"), std::string::npos) << listed.output;
        EXPECT_EQ(listed.output.find("Signed:"), std::string::npos) << listed.output;
    }
}

// ---- signed files --------------------------------------------------------

TEST(WindowsFiles, SignedFilesVerifyAndDataAfterTheSignatureIsDamage) {
    if (!tooltest::HaveSigningTools()) GTEST_SKIP() << "osslsigncode or openssl is not installed";
    ScratchDir dir;
    const tooltest::Signer signer(dir);
    ASSERT_TRUE(signer.Ready());
    tooltest::WriteFile(dir / "in/A.TXT", std::string(5000, 'a'));
    tooltest::WriteFile(dir / "in/B.TXT", "b");
    for (const char* word : {"windows-x64", "windows-x86", "dos+windows"}) {
        SCOPED_TRACE(word);
        if (!fs::exists(Built(std::string(word) == "windows-x64" ? "sfxstub-win64.exe" : "sfxstub-win32.exe")) ||
            (std::string(word) == "dos+windows" && !fs::exists(Built("sfxstub.exe"))))
            continue;
        const std::string made = dir / "MADE.EXE", signedFile = dir / "SIGNED.EXE", added = dir / "ADDED.EXE";
        for (const auto& f : {made, signedFile, added}) fs::remove(f);
        ASSERT_EQ(RunCommand(Quote(Tool) + " create -q --stub " + word + " " + Quote(made) + " " + Quote(dir / "in")+ " -r").status, 0);
        const auto sign = signer.Sign(made, signedFile);
        ASSERT_EQ(sign.status, 0) << sign.output;
        const auto verified = signer.Verify(signedFile);
        EXPECT_EQ(verified.status, 0) << verified.output;

        const auto listed = RunCommand(Quote(Tool) + " list " + Quote(signedFile));
        EXPECT_EQ(listed.status, 0) << listed.output;
        EXPECT_NE(listed.output.find("\nSigned: certificate table of "), std::string::npos) << listed.output;
        const auto tested = RunCommand(Quote(Tool) + " test " + Quote(signedFile));
        EXPECT_EQ(tested.status, 0) << tested.output;
        EXPECT_NE(tested.output.find("2 members tested, 0 failed\n"), std::string::npos) << tested.output;

        // Bytes behind the certificate table: outside what was signed.
        Bytes bytes = ReadAll(signedFile);
        for (char c : std::string("appended")) bytes.push_back(static_cast<uint8_t>(c));
        tooltest::WriteBytes(added, bytes);
        const auto damaged = RunCommand(Quote(Tool) + " test " + Quote(added));
        EXPECT_EQ(damaged.status, 1) << damaged.output;
        EXPECT_NE(damaged.output.find("data after the signature (8 bytes)"), std::string::npos) << damaged.output;
        EXPECT_NE(damaged.output.find("archive damaged"), std::string::npos) << damaged.output;
        EXPECT_EQ(RunCommand(Quote(Tool) + " list " + Quote(added)).status, 1);
    }
}

}  // namespace
