// The Windows stubs' resources and what sfxtool does with Windows files,
// read back through the tests' own PE reader (tests/pe_resource_probe.h):
// the manifest, icon and version information that each stub is built
// with, the Stub: word that list gives each kind of file, and signed
// files (a throwaway certificate, osslsigncode): they verify, list says
// they are signed, and data appended after the signature is damage.
// Running the files under Wine is tests/windows_scenarios_test.cpp's.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pe/ico_file.h"
#include "pe/pe_image.h"
#include "pe/pe_resources.h"
#include "tests/pe_resource_probe.h"
#include "tests/test_signer.h"
#include "tests/tool_test_util.h"

namespace {

namespace fs = std::filesystem;
using petest::Bytes;
using tooltest::Quote;
using tooltest::RunCommand;
using tooltest::ScratchDir;

// Built from the build directory that the build passes in as a macro. Commands wrap it in Quote,
// so a path with blanks stays one word for the shell.
const std::string Tool = std::string(SFX_BINARY_DIR) + "/sfxtool";

// The parameter of both suites below. The word goes on sfxtool's command line, and the file tells
// whether the test can run and gives the bytes to compare with.
struct Stub {
    std::string word;  // create's --stub
    std::string file;  // in the build tree
};
const Stub Win64{"windows-x64", "sfxstub-win64.exe"};
const Stub Win32{"windows-x86", "sfxstub-win32.exe"};

// Gives a path and does not look whether the file is there. The overload further down takes a Stub
// and answers that question instead, so Built(Win64) is a bool and Built(Win64.file) a path.
std::string Built(const std::string& file) { return std::string(SFX_BINARY_DIR) + "/" + file; }

Bytes ReadAll(const std::string& path) {
    const std::string s = tooltest::ReadFile(path);
    return Bytes(s.begin(), s.end());
}

// The shell's own lookup, whose status is 0 when the program is on the path. Tests use it to skip
// a check or a whole test where a tool is not installed.
bool Have(const char* program) { return RunCommand(std::string("command -v ") + program).status == 0; }

// Holds no state. It hands each test one Stub, and these tests read the stub as the build left it,
// without running sfxtool.
class StubResources : public ::testing::TestWithParam<Stub> {};

// What Windows reads before the stub runs: no elevation, the systems it
// was made for, long paths; and what Explorer shows.
TEST_P(StubResources, ManifestIconAndVersionAreThere) {
    const Stub& stub = GetParam();
    // Skipping leaves the test body here, so a build without the cross compiler reports a skip and
    // not a failure.
    if (!fs::exists(Built(stub.file))) GTEST_SKIP() << stub.file << " is not built";
    bool ok = false;
    const auto all = petest::ReadResources(ReadAll(Built(stub.file)), &ok);
    // The reader reports failure through ok, so this must hold before the list is searched. The
    // same flag is reused for the icons and the version block and is checked again after each.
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
    // Both would change how the program runs: activeCodePage sets the process's ANSI code page,
    // and a Common-Controls dependency makes Windows load another version of that library. The
    // test therefore fails if either one turns up in the manifest.
    EXPECT_EQ(xml.find("activeCodePage"), std::string::npos);
    EXPECT_EQ(xml.find("Common-Controls"), std::string::npos);

    const auto icons = petest::IconsOfFirstGroup(all, &ok);
    ASSERT_TRUE(ok);
    std::vector<int> sizes;
    for (const auto& icon : icons) sizes.push_back(icon.width);
    // Comparing the whole list checks the count as well: one image, 32 pixels wide. A second size
    // added to the stub's icon has to be entered here.
    EXPECT_EQ(sizes, std::vector<int>{32});

    const petest::Resource* version = petest::Find(all, petest::TypeVersion);
    ASSERT_NE(version, nullptr);
    const auto info = petest::ParseVersion(version->data, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(info.strings.at("OriginalFilename"), stub.file);
    EXPECT_EQ(info.strings.at("FileDescription"), "Self-extracting archive");
    // The language is in the upper half and the code page in the lower: 0x0409 is US English and
    // 1200 is UTF-16, together 0x040904B0.
    EXPECT_EQ(info.translations, std::vector<uint32_t>{0x04090000u | 1200u});
}

// The cross binutils read the same resources.
TEST_P(StubResources, ObjdumpShowsTheResourceSection) {
    const Stub& stub = GetParam();
    if (!fs::exists(Built(stub.file))) GTEST_SKIP() << stub.file << " is not built";
    if (!Have("x86_64-w64-mingw32-objdump")) GTEST_SKIP() << "no x86_64-w64-mingw32-objdump";
    // The x86_64 tool is used for the 32-bit stub too, so one installed program serves both
    // parameters.
    const auto r = RunCommand("x86_64-w64-mingw32-objdump -p " + Quote(Built(stub.file)));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Resource Directory [.rsrc]"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("The .rsrc Resource Directory section"), std::string::npos);
}

// pe/pe_image reads the headers as the cross binutils do: every section's
// name, file offset and address (objdump adds the image base), and the
// image's size.
TEST_P(StubResources, TheHeaderReaderAgreesWithObjdump) {
    const Stub& stub = GetParam();
    if (!fs::exists(Built(stub.file))) GTEST_SKIP() << stub.file << " is not built";
    if (!Have("x86_64-w64-mingw32-objdump")) GTEST_SKIP() << "no x86_64-w64-mingw32-objdump";
    const auto h = sfx::ReadPeHeaders(ReadAll(Built(stub.file)));
    ASSERT_TRUE(h.has_value());
    // objdump -h: index, name, size, VMA, LMA, file offset, alignment.
    const auto dump = RunCommand("x86_64-w64-mingw32-objdump -h " + Quote(Built(stub.file)));
    ASSERT_EQ(dump.status, 0);
    std::istringstream lines(dump.output);
    std::string line;
    size_t i = 0;
    uint64_t base = 0;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string index, name, size, vma, lma, offset;
        // Keeps the rows of the section table only: six words, the first all digits. The heading
        // fails because its first word is Idx, and the line of flags under each section fails
        // because it starts with a word such as CONTENTS.
        if (!(words >> index >> name >> size >> vma >> lma >> offset) || index.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // Must come before the indexing below: if objdump lists more sections than the reader
        // found, the test stops here instead of reading past the vector.
        ASSERT_LT(i, h->sections.size()) << line;
        const sfx::PeSection& s = h->sections[i++];
        EXPECT_EQ(name, s.name);
        // A section without bytes in the file, such as .bss, has no meaningful file offset, so
        // offsets are compared only where there is raw data.
        if (s.rawSize) EXPECT_EQ(std::stoull(offset, nullptr, 16), s.rawPointer) << name;
        // i was already advanced, so 1 means the first section. Its address less its relative
        // address gives the image base: 0x140001000 with a relative address of 0x1000 gives
        // 0x140000000. That can exceed 32 bits, hence the 64-bit type.
        if (i == 1) base = std::stoull(vma, nullptr, 16) - s.virtualAddress;
        EXPECT_EQ(std::stoull(vma, nullptr, 16) - base, s.virtualAddress) << name;
    }
    // The loop catches surplus rows. This catches the opposite case, where the reader found
    // sections that objdump does not list.
    EXPECT_EQ(i, h->sections.size());
    const auto p = RunCommand("x86_64-w64-mingw32-objdump -p " + Quote(Built(stub.file)));
    const size_t at = p.output.find("SizeOfImage");
    ASSERT_NE(at, std::string::npos);
    // 11 is the length of the word SizeOfImage. stoul skips the blanks after it, reads the
    // hexadecimal number and stops at the end of the line.
    EXPECT_EQ(std::stoul(p.output.substr(at + 11), nullptr, 16), h->sizeOfImage);
}

// The function supplies the last part of the test's name, as in
// Built/StubResources.ObjdumpShowsTheResourceSection/Win64. The words themselves will not do,
// because googletest allows no hyphen in such names.
INSTANTIATE_TEST_SUITE_P(Built, StubResources, ::testing::Values(Win64, Win32),
                         [](const ::testing::TestParamInfo<Stub>& info) { return info.param.word == "windows-x64" ? "Win64" : "Win32"; });

// list names each kind of file by its headers, as create's --stub does.
TEST(WindowsFiles, ListNamesTheStubFromItsHeaders) {
    ScratchDir dir;
    tooltest::WriteFile(dir / "in/A.TXT", "a");
    // Each word with the stub file it needs. The combined kind needs the DOS stub besides the one
    // named here, which the condition in the loop checks on its own.
    const std::pair<const char*, const char*> kinds[] = {
        {"windows-x64", "sfxstub-win64.exe"},
        {"windows-x86", "sfxstub-win32.exe"},
        {"windows-gui-x64", "sfxstub-wingui64.exe"},
        {"windows-gui-x86", "sfxstub-wingui32.exe"},
        {"dos+windows", "sfxstub-win32.exe"},
        {"dos", "sfxstub.exe"},
    };
    for (const auto& [word, needs] : kinds) {
        if (!fs::exists(Built(needs)) || (std::string(word) == "dos+windows" && !fs::exists(Built("sfxstub.exe"))))
            continue;
        const std::string out = dir / (std::string(word) == "dos+windows" ? "BOTH.EXE" : "OUT.EXE");
        // Most rounds share one output name. Without this, a file left by the round before could
        // be listed in place of the one this round should have made.
        fs::remove(out);
        ASSERT_EQ(RunCommand(Quote(Tool) + " create -q --stub " + word + " " + Quote(out) + " " + Quote(dir / "in/A.TXT")).status, 0);
        const auto listed = RunCommand(Quote(Tool) + " list " + Quote(out));
        EXPECT_EQ(listed.status, 0) << listed.output;
        // The line breaks on both sides make this a match of the whole line. Without the last one,
        // looking for dos would also accept dos+windows.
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
    // Two files in the directory that create walks with -r, which is where the 2 members in the
    // test's summary come from.
    tooltest::WriteFile(dir / "in/A.TXT", std::string(5000, 'a'));
    tooltest::WriteFile(dir / "in/B.TXT", "b");
    for (const char* word : {"windows-x64", "windows-x86", "dos+windows"}) {
        SCOPED_TRACE(word);
        if (!fs::exists(Built(std::string(word) == "windows-x64" ? "sfxstub-win64.exe" : "sfxstub-win32.exe")) ||
            (std::string(word) == "dos+windows" && !fs::exists(Built("sfxstub.exe"))))
            continue;
        const std::string made = dir / "MADE.EXE", signedFile = dir / "SIGNED.EXE", added = dir / "ADDED.EXE";
        // The three names are reused for each kind of stub, so every round starts without the
        // files of the one before.
        for (const auto& f : {made, signedFile, added}) fs::remove(f);
        ASSERT_EQ(RunCommand(Quote(Tool) + " create -q --stub " + word + " " + Quote(made) + " " + Quote(dir / "in")+ " -r").status, 0);
        const auto sign = signer.Sign(made, signedFile);
        ASSERT_EQ(sign.status, 0) << sign.output;
        const auto verified = signer.Verify(signedFile);
        EXPECT_EQ(verified.status, 0) << verified.output;

        const auto listed = RunCommand(Quote(Tool) + " list " + Quote(signedFile));
        EXPECT_EQ(listed.status, 0) << listed.output;
        // Only the start of the line is compared, because the size that follows depends on the
        // certificate and the signing tool.
        EXPECT_NE(listed.output.find("\nSigned: certificate table of "), std::string::npos) << listed.output;
        const auto tested = RunCommand(Quote(Tool) + " test " + Quote(signedFile));
        EXPECT_EQ(tested.status, 0) << tested.output;
        EXPECT_NE(tested.output.find("2 members tested, 0 failed\n"), std::string::npos) << tested.output;

        // Bytes behind the certificate table: outside what was signed.
        Bytes bytes = ReadAll(signedFile);
        // Eight characters, so the messages below must say 8 bytes and the JSON must give
        // bytesAfter as 8. Changing the word means changing those numbers.
        for (char c : std::string("appended")) bytes.push_back(static_cast<uint8_t>(c));
        tooltest::WriteBytes(added, bytes);
        const auto damaged = RunCommand(Quote(Tool) + " test " + Quote(added));
        // Damage gives status 1, from list as well as from test. The refusals of wrong options and
        // icon files further down give 3.
        EXPECT_EQ(damaged.status, 1) << damaged.output;
        EXPECT_NE(damaged.output.find("data after the signature (8 bytes)"), std::string::npos) << damaged.output;
        EXPECT_NE(damaged.output.find("archive damaged"), std::string::npos) << damaged.output;
        const auto json = RunCommand(Quote(Tool) + " list --json " + Quote(added));
        EXPECT_EQ(json.status, 1);
        EXPECT_NE(json.output.find(", \"bytesAfter\": 8, \"problem\": \"data after the signature (8 bytes)\"}"),
                  std::string::npos)
            << json.output;

        // A signed file cut short, as a broken download leaves it: the table
        // it names runs past the end.
        bytes.resize(bytes.size() - 8 - 100);
        tooltest::WriteBytes(added, bytes);
        const auto cut = RunCommand(Quote(Tool) + " test " + Quote(added));
        EXPECT_EQ(cut.status, 1) << cut.output;
        EXPECT_NE(cut.output.find("the signature's certificate table lies outside the file"), std::string::npos)
            << cut.output;
    }
}


// ---- icons and version information set by create ------------------------

namespace icon {

// Appends the low n bytes of v, lowest first: Le(b, 0x1234, 4) adds 34 12 00 00. Higher bytes are
// dropped without a sign, so n must be wide enough for the value.
void Le(Bytes& b, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// What the directory entry says is kept apart from the image's bytes, so a test can make the two
// disagree on purpose.
struct Image {
    uint8_t width, height;  // as the directory entry gives them (0 = 256)
    uint16_t bitCount;
    Bytes bytes;
};

// A bitmap image as icons hold it: the header (height counting the mask's
// rows too), the palette, the colour rows, the mask rows.
Bytes Bitmap(uint32_t side, uint16_t bits, uint32_t heightField = 0) {
    // A heightField of 0 stands for the right value, twice the side. Any other value goes into the
    // header as it is, while the rows written still follow side, which yields a header that
    // contradicts its directory entry.
    Bytes b;
    // The header's own size, which the fields below must add up to: 4 + 4 + 4 + 2 + 2 + 4 + 5 * 4
    // = 40.
    Le(b, 40, 4);
    Le(b, side, 4);
    Le(b, heightField ? heightField : 2 * side, 4);
    Le(b, 1, 2);
    Le(b, bits, 2);
    Le(b, 0, 4);
    // The last of these five fields but one is the number of colours used. Zero there means a full
    // palette for the bit depth, which is what the next lines write.
    for (int i = 0; i < 5; ++i) Le(b, 0, 4);
    const uint32_t colors = bits <= 8 ? 1u << bits : 0;
    for (uint32_t i = 0; i < colors; ++i) Le(b, 0x00102030u * i, 4);
    // Rows are padded to whole 32-bit units. For 16 pixels at 4 bits, (64 + 31) / 32 * 4 is 8
    // bytes, and the mask row (16 + 31) / 32 * 4 is 4. With 16 palette entries the image takes 40
    // + 64 + 128 + 64 = 296 bytes.
    const size_t colorRow = (side * bits + 31) / 32 * 4, maskRow = (side + 31) / 32 * 4;
    // The bytes change from one to the next, so an image that comes back shifted or from the wrong
    // place does not compare equal.
    for (size_t i = 0; i < colorRow * side; ++i) b.push_back(static_cast<uint8_t>(i * 7));
    for (size_t i = 0; i < maskRow * side; ++i) b.push_back(0);
    return b;
}

// A PNG's signature and header chunk, then filler of the given size: the
// icon check reads only the header.
Bytes Png(uint32_t side, size_t filler) {
    Bytes b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    // PNG stores numbers highest byte first, unlike the icon around it: a side of 256 is written
    // 00 00 01 00, once for the width and once for the height.
    for (int shift : {24, 16, 8, 0}) b.push_back(static_cast<uint8_t>(side >> shift));
    for (int shift : {24, 16, 8, 0}) b.push_back(static_cast<uint8_t>(side >> shift));
    // 8 bits per channel, colour type 6 (RGB with alpha), then three zero fields for compression,
    // filter and interlace. The last four bytes fill the place of the chunk's checksum and are not
    // calculated.
    for (uint8_t c : {8, 6, 0, 0, 0, 0x11, 0x22, 0x33, 0x44}) b.push_back(c);
    for (size_t i = 0; i < filler; ++i) b.push_back(static_cast<uint8_t>(i * 31 + 5));
    return b;
}

// Writes a 6-byte header, one 16-byte entry for each image, then the images. It checks nothing, so
// it also builds the faulty files that the refusal test needs.
Bytes File(const std::vector<Image>& images) {
    Bytes f;
    Le(f, 0, 2);
    Le(f, 1, 2);
    Le(f, images.size(), 2);
    // The first image starts right behind the directory, at 6 + 16 * 2 = 38 when there are two.
    // The offsets hold only because the second loop writes the images in the same order as the
    // entries.
    size_t at = 6 + 16 * images.size();
    for (const Image& i : images) {
        f.push_back(i.width);
        f.push_back(i.height);
        f.push_back(0);
        f.push_back(0);
        Le(f, 1, 2);
        Le(f, i.bitCount, 2);
        Le(f, i.bytes.size(), 4);
        Le(f, at, 4);
        at += i.bytes.size();
    }
    for (const Image& i : images) f.insert(f.end(), i.bytes.begin(), i.bytes.end());
    return f;
}

}  // namespace icon

// The bytes a data directory names, found through the section table by
// the tests' own reading.
Bytes Directory(const Bytes& f, int index) {
    // Both helpers return 32-bit unsigned values, so the upper half can be shifted by 16 in u32
    // without running into a sign bit.
    auto u16 = [&](size_t at) { return uint32_t{f[at]} | uint32_t{f[at + 1]} << 8; };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    // The number at 0x3C is the offset of the PE signature. 4 bytes of signature and 20 of file
    // header come before the optional header, hence 24.
    const size_t pe = u32(0x3C), optional = pe + 24;
    // The magic 0x20B marks a 64-bit image, whose directories start at 112 and not 96 because some
    // of its fields are wider. Each entry takes 8 bytes, so index 5, the relocations, lies 40
    // further on.
    const size_t dir = optional + (u16(optional) == 0x20B ? 112 : 96) + index * 8;
    const uint32_t rva = u32(dir), size = u32(dir + 4);
    // The file header gives the optional header's size at pe + 20, and the section table follows
    // it directly. The number of sections is at pe + 6.
    const size_t sections = optional + u16(pe + 20);
    for (unsigned i = 0; i < u16(pe + 6); ++i) {
        const size_t e = sections + i * 40;
        // In a 40-byte section header, 12 is the address, 16 the size in the file and 20 the file
        // offset. With address 0x5000 and file offset 0x3200, an rva of 0x5010 is found at 0x3210.
        if (rva >= u32(e + 12) && rva < u32(e + 12) + u32(e + 16)) {
            const size_t from = u32(e + 20) + (rva - u32(e + 12));
            return Bytes(f.begin() + from, f.begin() + from + size);
        }
    }
    // Reached when no section's file data covers the address. Callers that compare contents check
    // first that they did not get this empty result.
    return {};
}

// An empty file means that the command left no output, since Create removes any earlier one before
// it runs.
struct Made {
    tooltest::Run run;
    Bytes file;
};

// The stub and the options go into the command line as they are, so callers quote paths themselves
// and may pass several options in one string. The output and input paths are quoted here.
Made Create(const ScratchDir& dir, const std::string& stub, const std::string& options, const std::string& name = "SETUP.EXE") {
    tooltest::WriteFile(dir / "in/A.TXT", "some text");
    const std::string out = dir / name;
    fs::remove(out);
    Made m;
    m.run = RunCommand(Quote(Tool) + " create -q --stub " + stub + " " + options + " " + Quote(out) + " " + Quote(dir / "in/A.TXT"));
    if (fs::exists(out)) m.file = ReadAll(out);
    return m;
}

bool Built(const Stub& stub) { return fs::exists(Built(stub.file)); }

// Takes the same two parameters as StubResources, but its tests look at files that sfxtool makes
// from the stub.
class MadeFiles : public ::testing::TestWithParam<Stub> {};

// Without options the made file keeps the stub's icon and manifest, and
// its version information names the made file.
TEST_P(MadeFiles, NameThemselvesInTheirVersionInformation) {
    const Stub& stub = GetParam();
    if (!Built(stub)) GTEST_SKIP() << stub.file << " is not built";
    ScratchDir dir;
    // A name that is neither Create's default nor the stub's own, so the names found in the
    // version block must come from the output path.
    const Made m = Create(dir, stub.word, "", "INSTALL.EXE");
    ASSERT_EQ(m.run.status, 0) << m.run.output;
    bool ok = false;
    const auto made = petest::ReadResources(m.file, &ok);
    ASSERT_TRUE(ok);
    const auto original = petest::ReadResources(ReadAll(Built(stub.file)), &ok);
    const auto version = petest::ParseVersion(petest::Find(made, petest::TypeVersion)->data, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(version.strings.at("OriginalFilename"), "INSTALL.EXE");
    EXPECT_EQ(version.strings.at("InternalName"), "INSTALL.EXE");
    EXPECT_EQ(version.strings.at("FileDescription"), "Self-extracting archive");
    // No version was given, so the key must be absent altogether, not present and empty.
    EXPECT_EQ(version.strings.count("FileVersion"), 0u);
    EXPECT_EQ(petest::Find(made, petest::TypeManifest)->data, petest::Find(original, petest::TypeManifest)->data);
    const auto icons = petest::IconsOfFirstGroup(made, &ok), stubIcons = petest::IconsOfFirstGroup(original, &ok);
    ASSERT_EQ(icons.size(), stubIcons.size());
    for (size_t i = 0; i < icons.size(); ++i) EXPECT_EQ(icons[i].bytes, stubIcons[i].bytes);
    // The checksum covers the whole file, so it has to be worked out after the resources and the
    // archive are in place.
    EXPECT_EQ(petest::StoredChecksum(m.file), petest::Checksum(m.file));
}

// --icon and --version-info, read back by the tests' own reader: the icon's
// images byte for byte, every key, the numbers of the versions; the
// resource section shrinks or grows and the relocations behind it move
// whole; the checksum, objdump and osslsigncode accept the file.
TEST_P(MadeFiles, TakeTheMakersIconAndVersionInformation) {
    const Stub& stub = GetParam();
    if (!Built(stub)) GTEST_SKIP() << stub.file << " is not built";
    ScratchDir dir;
    struct Case {
        const char* name;
        std::vector<icon::Image> images;
    };
    // The first icon is a single image of 296 bytes. In the second the PNG alone takes 33 + 70000
    // bytes, over 17 pages of 4096, so what lies behind the resources has to move. Its entry gives
    // 0 for a side of 256.
    const Case cases[] = {
        {"one small bitmap (the section shrinks)", {{16, 16, 4, icon::Bitmap(16, 4)}}},
        {"bitmaps and a large PNG (the section grows by pages)",
         {{16, 16, 8, icon::Bitmap(16, 8)}, {32, 32, 32, icon::Bitmap(32, 32)}, {0, 0, 32, icon::Png(256, 70000)}}},
    };
    const Bytes relocations = Directory(ReadAll(Built(stub.file)), 5);
    // An empty result would make the later comparison pass without comparing anything.
    ASSERT_FALSE(relocations.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tooltest::WriteBytes(dir / "icon.ico", icon::File(c.images));
        // The shell's single quotes keep the blanks and brackets inside one argument. The two
        // escaped bytes are a U with umlaut in UTF-8, which must survive the way into the UTF-16
        // version block and back.
        const Made m = Create(dir, stub.word,
                              "--icon " + Quote(dir / "icon.ico") +
                                  " --version-info 'ProductName=Sample \xC3\x9C Setup' --version-info CompanyName=Example"
                                  " --version-info 'LegalCopyright=(c) 2027 Example' --version-info FileVersion=1.2.3.4"
                                  " --version-info 'ProductVersion=2.5 beta' --version-info 'FileDescription=Sample files'");
        ASSERT_EQ(m.run.status, 0) << m.run.output;
        bool ok = false;
        const auto all = petest::ReadResources(m.file, &ok);
        ASSERT_TRUE(ok);
        const auto icons = petest::IconsOfFirstGroup(all, &ok);
        ASSERT_TRUE(ok);
        ASSERT_EQ(icons.size(), c.images.size());
        for (size_t i = 0; i < icons.size(); ++i) {
            // Widths are compared as the directory's bytes, so the image of 256 pixels is 0 on
            // both sides.
            EXPECT_EQ(icons[i].width, c.images[i].width);
            EXPECT_EQ(icons[i].bitCount, c.images[i].bitCount);
            EXPECT_EQ(icons[i].bytes, c.images[i].bytes);
        }
        size_t iconCount = 0, groups = 0;
        // Counts over all resources and not just those the first group lists, so an image of the
        // stub that no group refers to any more would still show up.
        for (const auto& r : all) iconCount += r.type == petest::TypeIcon, groups += r.type == petest::TypeGroupIcon;
        EXPECT_EQ(iconCount, c.images.size()) << "the stub's own icons are gone";
        EXPECT_EQ(groups, 1u);
        const auto v = petest::ParseVersion(petest::Find(all, petest::TypeVersion)->data, &ok);
        ASSERT_TRUE(ok);
        const std::map<std::string, std::string> expected = {
            {"ProductName", "Sample \xC3\x9C Setup"}, {"CompanyName", "Example"},   {"LegalCopyright", "(c) 2027 Example"},
            {"FileVersion", "1.2.3.4"},               {"ProductVersion", "2.5 beta"}, {"FileDescription", "Sample files"},
            {"OriginalFilename", "SETUP.EXE"},        {"InternalName", "SETUP.EXE"}};
        // Comparing whole maps rejects surplus keys as well as missing ones. The last two were not
        // given as options and come from the output's name.
        EXPECT_EQ(v.strings, expected);
        // Each 32-bit number holds two parts of 16 bits: 1.2 becomes 0x00010002 and 3.4 becomes
        // 0x00030004. For "2.5 beta" the leading numbers give 0x00020005 and the absent parts 0,
        // while the string keeps the word.
        EXPECT_EQ(v.fileMs, 0x00010002u);
        EXPECT_EQ(v.fileLs, 0x00030004u);
        EXPECT_EQ(v.productMs, 0x00020005u);
        EXPECT_EQ(v.productLs, 0u);
        EXPECT_NE(petest::Find(all, petest::TypeManifest), nullptr);
        // Relocation blocks hold the addresses of the places to patch, not their own, so moving
        // them changes the directory entry but none of these bytes.
        EXPECT_EQ(Directory(m.file, 5), relocations);
        EXPECT_EQ(petest::StoredChecksum(m.file), petest::Checksum(m.file));

        // Shows that the archive is still found and intact after the resource section in front of
        // it changed its size.
        const auto listed = RunCommand(Quote(Tool) + " test " + Quote(dir / "SETUP.EXE"));
        EXPECT_EQ(listed.status, 0) << listed.output;
        if (Have("x86_64-w64-mingw32-objdump")) {
            const auto dump = RunCommand("x86_64-w64-mingw32-objdump -p " + Quote(dir / "SETUP.EXE"));
            EXPECT_EQ(dump.status, 0) << dump.output;
            EXPECT_NE(dump.output.find("The .rsrc Resource Directory section"), std::string::npos);
            EXPECT_EQ(dump.output.find("corrupt"), std::string::npos) << dump.output;
        }
        if (tooltest::HaveSigningTools()) {
            const tooltest::Signer signer(dir);
            ASSERT_TRUE(signer.Ready());
            const auto sign = signer.Sign(dir / "SETUP.EXE", dir / "SIGNED.EXE");
            EXPECT_EQ(sign.status, 0) << sign.output;
            const auto verified = signer.Verify(dir / "SIGNED.EXE");
            EXPECT_EQ(verified.status, 0) << verified.output;
            // Asked separately from the status, so that this complaint fails the test by itself if
            // the tool prints it.
            EXPECT_EQ(verified.output.find("invalid PE checksum"), std::string::npos) << verified.output;
            // Frees the name for the next case, which signs to the same path.
            fs::remove(dir / "SIGNED.EXE");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Built, MadeFiles, ::testing::Values(Win64, Win32),
                         [](const ::testing::TestParamInfo<Stub>& info) { return info.param.word == "windows-x64" ? "Win64" : "Win32"; });

// A stub with more icons than its own (a dialog's): --icon replaces the
// file's icon, the first group and the images it lists, and leaves the
// other group and its image as they were.
TEST(WindowsFiles, IconReplacesTheFilesIconAndKeepsADialogsIcon) {
    if (!Built(Win64)) GTEST_SKIP() << Win64.file << " is not built";
    ScratchDir dir;
    const Bytes stub = ReadAll(Built(Win64.file));
    const auto h = sfx::ReadPeHeaders(stub);
    ASSERT_TRUE(h.has_value());
    std::vector<sfx::ResourceLeaf> leaves = sfx::ReadResources(stub, *h);
    const Bytes dialogImage = icon::Bitmap(16, 4);
    // Adds a second icon group named 7 whose image is named 40, the numbers looked for at the end.
    // Group 1, the stub's own, stays the first one and so is the one that --icon must replace.
    for (sfx::ResourceLeaf& l : sfx::IconResources({{16, 16, 0, 1, 4, dialogImage}}, 7, 40, 0)) leaves.push_back(l);
    tooltest::WriteBytes(dir / "two-groups.exe", sfx::ReplaceResources(stub, *h, leaves));

    const Bytes mine = icon::Bitmap(32, 8);
    tooltest::WriteBytes(dir / "mine.ico", icon::File({{32, 32, 8, mine}}));
    // Here --stub gets the path of a file and not one of the words.
    const Made m = Create(dir, Quote(dir / "two-groups.exe"), "--icon " + Quote(dir / "mine.ico"));
    ASSERT_EQ(m.run.status, 0) << m.run.output;
    bool ok = false;
    const auto all = petest::ReadResources(m.file, &ok);
    ASSERT_TRUE(ok);
    const auto first = petest::IconsOfFirstGroup(all, &ok);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].bytes, mine);
    std::vector<uint32_t> groups;
    // Points into all, which must therefore stay unchanged until the comparison at the end.
    const petest::Resource* dialog = nullptr;
    size_t images = 0;
    for (const auto& r : all) {
        if (r.type == petest::TypeGroupIcon) groups.push_back(r.name);
        if (r.type == petest::TypeIcon) ++images;
        if (r.type == petest::TypeIcon && r.name == 40) dialog = &r;
    }
    // The order counts too: the replaced group keeps the name 1 and comes first, the dialog's 7
    // second.
    EXPECT_EQ(groups, (std::vector<uint32_t>{1, 7}));
    EXPECT_EQ(images, 2u) << "the stub's own image is gone, the dialog's stays";
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->data, dialogImage);
}

// The PE part of a dos+windows file carries them as well.
TEST(WindowsFiles, DosAndWindowsFileTakesTheIconToo) {
    if (!Built(Win32) || !fs::exists(Built("sfxstub.exe"))) GTEST_SKIP() << "a stub is not built";
    ScratchDir dir;
    const Bytes image = icon::Bitmap(32, 4);
    tooltest::WriteBytes(dir / "icon.ico", icon::File({{32, 32, 4, image}}));
    const Made m = Create(dir, "dos+windows", "--icon " + Quote(dir / "icon.ico") + " --version-info FileVersion=3.1");
    ASSERT_EQ(m.run.status, 0) << m.run.output;
    bool ok = false;
    const auto all = petest::ReadResources(m.file, &ok);
    ASSERT_TRUE(ok);
    const auto icons = petest::IconsOfFirstGroup(all, &ok);
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].bytes, image);
    const auto v = petest::ParseVersion(petest::Find(all, petest::TypeVersion)->data, &ok);
    // Version 3.1 gives 3 in the upper 16 bits and 1 in the lower.
    EXPECT_EQ(v.fileMs, 0x00030001u);
    EXPECT_EQ(v.strings.at("OriginalFilename"), "SETUP.EXE");
    EXPECT_EQ(petest::StoredChecksum(m.file), petest::Checksum(m.file));
    EXPECT_NE(RunCommand(Quote(Tool) + " list " + Quote(dir / "SETUP.EXE")).output.find("\nStub: dos+windows\n"),
              std::string::npos);
}

// A damaged icon file or a wrong word is refused before anything is
// written, with the reason.
TEST(WindowsFiles, DamagedIconsAndWrongVersionWordsAreRefused) {
    if (!Built(Win64)) GTEST_SKIP() << Win64.file << " is not built";
    ScratchDir dir;
    // The first image is 296 bytes at offset 38 and ends at 334, where the 133 bytes of the PNG
    // begin, so the file is 467 bytes long. The offsets used in the cases below rely on this
    // layout.
    const Bytes good = icon::File({{16, 16, 4, icon::Bitmap(16, 4)}, {32, 32, 32, icon::Png(32, 100)}});
    // Changes a fresh copy each time, so every case differs from the good file by its own change
    // alone.
    auto spoiled = [&](auto change) {
        Bytes f = good;
        change(f);
        return f;
    };
    auto set32 = [](Bytes& f, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    struct Case {
        const char* name;
        Bytes file;
        const char* says;
    };
    // In an entry the size is at 8 and the offset at 12, so 6 + 16 + 8 is the second image's size.
    // The cut at 20 leaves 14 of the first entry's 16 bytes. Offset 10 lies inside the 38-byte
    // directory, and 6 + 32 + 50 = 88 lies inside the first image, which runs from 38 to 334. A
    // height of 64 contradicts the 32 that 16 rows and their mask need.
    const Case icons[] = {
        {"a cursor file", spoiled([](Bytes& f) { f[2] = 2; }), "not an icon file"},
        {"no images", icon::File({}), "holds no image"},
        {"cut inside the directory", Bytes(good.begin(), good.begin() + 20), "directory is cut short"},
        {"an image beyond the end", spoiled([&](Bytes& f) { set32(f, 6 + 16 + 8, 100000); }), "lies outside the icon file"},
        {"an image over the directory", spoiled([&](Bytes& f) { set32(f, 6 + 12, 10); }), "lies outside the icon file"},
        {"two images overlapping", spoiled([&](Bytes& f) { set32(f, 6 + 16 + 12, 6 + 32 + 50); }), "overlap"},
        {"a bitmap taller than its entry", icon::File({{16, 16, 4, icon::Bitmap(16, 4, 64)}}), "another size"},
        {"a bitmap cut short", icon::File({{16, 16, 4, [] {
                                               Bytes b = icon::Bitmap(16, 4);
                                               // Shortened before File runs, so the entry gives the
                                               // real 286 bytes and the directory is in order. Only
                                               // the bitmap's own header asks for the full 296.
                                               b.resize(b.size() - 10);
                                               return b;
                                           }()}}),
         "bitmap is cut short"},
        {"a bit depth of 3", icon::File({{16, 16, 3, icon::Bitmap(16, 3)}}), "bit depth"},
        {"a PNG of another size", icon::File({{48, 48, 32, icon::Png(32, 10)}}), "PNG of another size"},
    };
    for (const Case& c : icons) {
        SCOPED_TRACE(c.name);
        tooltest::WriteBytes(dir / "bad.ico", c.file);
        const Made m = Create(dir, "windows-x64", "--icon " + Quote(dir / "bad.ico"));
        EXPECT_EQ(m.run.status, 3) << m.run.output;
        EXPECT_NE(m.run.output.find("bad.ico: "), std::string::npos) << m.run.output;
        EXPECT_NE(m.run.output.find(c.says), std::string::npos) << m.run.output;
        // Create removed the output of the case before, so bytes found here could only come from
        // this run.
        EXPECT_TRUE(m.file.empty()) << "nothing is written";
    }
    // A version takes up to four numbers, each fitting 16 bits: 1.2.3.4.5 has one too many, 70000
    // is above 65535, and 1..2 has an empty part. The file x.ico is never written, so that row's
    // answer must be about the stub and not about the icon.
    const std::pair<std::string, const char*> words[] = {
        {"--version-info Version=1.0", "is not one of ProductName, FileDescription"},
        {"--version-info ProductName", "not KEY=VALUE"},
        {"--version-info FileVersion=v1.0", "a version starts with numbers"},
        {"--version-info FileVersion=1.2.3.4.5", "a version starts with numbers"},
        {"--version-info ProductVersion=1.70000", "a version starts with numbers"},
        {"--version-info FileVersion=1..2", "a version starts with numbers"},
        {"--stub dos --icon x.ico", "need a Windows stub"},
        {"--stub none --version-info ProductName=x", "need a Windows stub"},
    };
    for (const auto& [options, says] : words) {
        SCOPED_TRACE(options);
        // True when the row starts with --stub. Such rows bring their own stub and must not get
        // the Windows one added in front.
        const bool ownStub = options.rfind("--stub", 0) == 0;
        // Applies to the row with the dos stub. The one with none needs no stub file and runs in
        // every build that gets this far.
        if (ownStub && options.find("dos") != std::string::npos && !fs::exists(Built("sfxstub.exe"))) continue;
        tooltest::WriteFile(dir / "in/A.TXT", "a");
        fs::remove(dir / "SETUP.EXE");
        // Built by hand because Create puts a --stub in front of the options every time. The two
        // lines above repeat its preparation.
        const auto r = RunCommand(Quote(Tool) + " create -q " + (ownStub ? "" : "--stub windows-x64 ") + options + " " +
                                  Quote(dir / "SETUP.EXE") + " " + Quote(dir / "in/A.TXT"));
        EXPECT_EQ(r.status, 3) << r.output;
        EXPECT_NE(r.output.find(says), std::string::npos) << r.output;
        EXPECT_FALSE(fs::exists(dir / "SETUP.EXE"));
    }
}

// A signed stub (or a signed file taken as the stub) loses its signature,
// with a note: it would not hold for the made file, which is signed anew.
TEST(WindowsFiles, SignedStubsLoseTheirSignature) {
    if (!tooltest::HaveSigningTools()) GTEST_SKIP() << "osslsigncode or openssl is not installed";
    if (!Built(Win64)) GTEST_SKIP() << Win64.file << " is not built";
    ScratchDir dir;
    const tooltest::Signer signer(dir);
    ASSERT_TRUE(signer.Ready());
    ASSERT_EQ(signer.Sign(Built(Win64.file), dir / "signed-stub.exe").status, 0);
    // The two rounds cover both cases: first a bare stub that was signed, then a finished file,
    // archive included, that was signed and is taken as the stub again.
    const Made first = Create(dir, Quote(dir / "signed-stub.exe"), "", "FIRST.EXE");
    ASSERT_EQ(signer.Sign(dir / "FIRST.EXE", dir / "signed-first.exe").status, 0);
    const Made again = Create(dir, Quote(dir / "signed-first.exe"), "", "AGAIN.EXE");
    for (const Made* m : {&first, &again}) {
        EXPECT_EQ(m->run.status, 0) << m->run.output;
        EXPECT_NE(m->run.output.find("the stub's signature is dropped"), std::string::npos) << m->run.output;
        // Equal sizes also show that the archive inside the second stub was not carried along.
        // FIRST.EXE and AGAIN.EXE have the same length, so the names in the version information
        // take the same room. Keep that when renaming them.
        EXPECT_EQ(m->file.size(), first.file.size()) << "no certificate table is carried along";
        EXPECT_EQ(Directory(m->file, 4).size(), 0u);
    }
    const auto listed = RunCommand(Quote(Tool) + " list " + Quote(dir / "AGAIN.EXE"));
    EXPECT_EQ(listed.status, 0) << listed.output;
    EXPECT_EQ(listed.output.find("Signed:"), std::string::npos) << listed.output;
    // The made file must take a new signature, and that signature must verify, after two rounds of
    // dropping the old one.
    EXPECT_EQ(signer.Sign(dir / "AGAIN.EXE", dir / "signed-again.exe").status, 0);
    EXPECT_EQ(signer.Verify(dir / "signed-again.exe").status, 0);
}

}  // namespace
