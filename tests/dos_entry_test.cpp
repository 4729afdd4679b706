// The first code of sfxstub.exe, the processor check, runs on any 8086: it
// is disassembled as 8086 code and every instruction is held against what
// the 8086 has. The checker itself is tried first on instructions of each
// kind that an 8086 lacks. The older processors' way out runs under DOSBox
// in an image whose branch to the 80386 code is taken out.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "format/crc16.h"
#include "archive/sfx_writer.h"
#include "tests/support/dos_harness.h"
#include "tests/support/process_run.h"

namespace fs = std::filesystem;
using dostest::Bytes;

namespace {

const fs::path StubImage = fs::path(SFX_BINARY_DIR) / "sfxstub.exe";
const fs::path StubMap = SFX_DOS_STUB_MAP;

struct Instruction {
    uint32_t offset = 0;
    Bytes bytes;
    std::string text;  // mnemonic and operands as objdump prints them
};

bool HaveObjdump() { return std::system("objdump --version > /dev/null 2>&1") == 0; }

// objdump's reading of code as 8086 instructions, one per line.
std::vector<Instruction> Disassemble8086(const Bytes& code) {
    static int counter = 0;
    const fs::path file = fs::temp_directory_path() /
                          ("sfx-entry-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".bin");
    dostest::WriteBytes(file, code);
    std::vector<Instruction> out;
    const std::string text =
        sfxtest::RunProgram("objdump", {"-D", "-b", "binary", "-m", "i8086", "--insn-width=16", file.string()}).out;
    fs::remove(file);
    static const std::regex line(R"(^\s*([0-9a-f]+):\t((?:[0-9a-f]{2} )+)\s*\t?(.*)$)");
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        if (!std::regex_match(l, m, line)) continue;
        Instruction i;
        i.offset = static_cast<uint32_t>(std::stoul(m[1], nullptr, 16));
        std::istringstream hex(m[2]);
        for (std::string b; hex >> b;) i.bytes.push_back(static_cast<uint8_t>(std::stoul(b, nullptr, 16)));
        i.text = m[3];
        out.push_back(i);
    }
    return out;
}

// Why an 8086 cannot run the instruction, or empty when it can.
std::string Non8086(const Instruction& i) {
    if (i.text.find("(bad)") != std::string::npos) return "undefined";
    size_t at = 0;
    for (; at < i.bytes.size(); ++at) {
        const uint8_t b = i.bytes[at];
        if (b == 0x26 || b == 0x2E || b == 0x36 || b == 0x3E || b == 0xF0 || b == 0xF2 || b == 0xF3)
            continue;  // the 8086's segment, lock and repeat prefixes
        if (b >= 0x64 && b <= 0x67) return "80386 prefix";
        break;
    }
    if (at == i.bytes.size()) return "prefix alone";
    const uint8_t op = i.bytes[at];
    // Two-byte opcodes, the 80186's additions (PUSHA, BOUND, PUSH imm, IMUL
    // imm, INS/OUTS, shifts by an immediate, ENTER/LEAVE), undocumented and
    // coprocessor opcodes.
    if (op == 0x0F || (op >= 0x60 && op <= 0x6F) || op == 0xC0 || op == 0xC1 || op == 0xC8 ||
        op == 0xC9 || op == 0xD6 || op == 0xF1 || (op >= 0xD8 && op <= 0xDF))
        return "opcode of a later processor";
    static const std::regex later(R"(%(e[a-z]{2}|fs|gs|cr\d|dr\d|tr\d))");
    if (std::regex_search(i.text, later)) return "register of a later processor";
    return "";
}

std::string Verdict(const Bytes& code) {
    const auto list = Disassemble8086(code);
    if (list.empty()) return "nothing disassembled";
    for (const auto& i : list) {
        const std::string why = Non8086(i);
        if (!why.empty()) return why;
    }
    return "";
}

TEST(DosEntry, CheckerRefusesWhatAnEightyEightyLacks) {
    if (!HaveObjdump()) GTEST_SKIP() << "objdump is not installed";
    struct Case {
        const char* what;
        Bytes code;
        bool runs;
    };
    const Case cases[] = {
        {"pushf; pop ax", {0x9C, 0x58}, true},
        {"and ax,0F000h; cmp ax,0F000h", {0x25, 0x00, 0xF0, 0x3D, 0x00, 0xF0}, true},
        {"push cs; pop ds; mov dx,48h", {0x0E, 0x1F, 0xBA, 0x48, 0x00}, true},
        {"mov ah,9; int 21h", {0xB4, 0x09, 0xCD, 0x21}, true},
        {"shl ax,1; rep movsb; es: mov al,[bx]", {0xD1, 0xE0, 0xF3, 0xA4, 0x26, 0x8A, 0x07}, true},
        {"jne short", {0x75, 0x0E}, true},
        {"pushfd", {0x66, 0x9C}, false},
        {"mov eax,[ebx]", {0x67, 0x66, 0x8B, 0x03}, false},
        {"fs: mov al,[bx]", {0x64, 0x8A, 0x07}, false},
        {"gs: mov al,[bx]", {0x65, 0x8A, 0x07}, false},
        {"mov ax,fs", {0x8C, 0xE0}, false},
        {"movzx ax,al", {0x0F, 0xB6, 0xC0}, false},
        {"push 1234h", {0x68, 0x34, 0x12}, false},
        {"push 1", {0x6A, 0x01}, false},
        {"shl ax,4", {0xC1, 0xE0, 0x04}, false},
        {"pusha", {0x60}, false},
        {"enter 4,0", {0xC8, 0x04, 0x00, 0x00}, false},
        {"leave", {0xC9}, false},
        {"imul ax,bx,3", {0x6B, 0xC3, 0x03}, false},
        {"fninit", {0xDB, 0xE3}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Verdict(c.code).empty(), c.runs) << c.what << ": " << Verdict(c.code);
}

// The address of a symbol in the image's link map.
std::optional<uint32_t> MapSymbol(const std::string& name) {
    std::ifstream in(StubMap);
    const std::regex line("^ +0x([0-9a-f]+) +" + name + "$");
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        if (std::regex_match(l, m, line)) return static_cast<uint32_t>(std::stoul(m[1], nullptr, 16));
    }
    return std::nullopt;
}

// Where the processor check lies in the image file: from the header's
// entry to DosProcessorChecked, where the 80386 code begins.
struct CheckCode {
    uint32_t fileOffset = 0;
    uint32_t size = 0;
};

std::optional<CheckCode> FindCheck(const Bytes& image) {
    const auto entry = MapSymbol("DosEntry");
    const auto checked = MapSymbol("DosProcessorChecked");
    if (!entry || !checked || *checked <= *entry || image.size() < 32) return std::nullopt;
    const uint32_t headerBytes = (image[8] | image[9] << 8) * 16u;
    // The header starts the program there (code from offset 0 of CS).
    if ((image[0x14] | image[0x15] << 8) != static_cast<int>(*entry)) return std::nullopt;
    if ((image[0x16] | image[0x17] << 8) != 0) return std::nullopt;
    return CheckCode{headerBytes + *entry, *checked - *entry};
}

// Jumps as objdump shows them: the mnemonic and the target.
std::optional<uint32_t> JumpTarget(const Instruction& i) {
    static const std::regex jump(R"(^j[a-z]+\s+0x([0-9a-f]+)$)");
    std::smatch m;
    if (!std::regex_match(i.text, m, jump)) return std::nullopt;
    return static_cast<uint32_t>(std::stoul(m[1], nullptr, 16));
}

TEST(DosEntry, ProcessorCheckIsEightyEightyCode) {
    if (!HaveObjdump()) GTEST_SKIP() << "objdump is not installed";
    if (!fs::exists(StubImage)) GTEST_SKIP() << "sfxstub.exe is not built";
    const Bytes image = dostest::ReadBytes(StubImage);
    const auto at = FindCheck(image);
    ASSERT_TRUE(at) << "no check at the header's entry, or no " << StubMap;
    const Bytes check(image.begin() + at->fileOffset, image.begin() + at->fileOffset + at->size);

    const auto list = Disassemble8086(check);
    ASSERT_FALSE(list.empty());
    const uint32_t size = at->size;
    for (const auto& i : list) {
        EXPECT_EQ(Non8086(i), "") << std::hex << i.offset << ": " << i.text;
        // A jump stays in the checked code or goes to its end, where the
        // 80386 code begins.
        if (const auto target = JumpTarget(i)) {
            EXPECT_LE(*target, size) << i.text;
        }
    }
    // The instructions cover the code exactly: none runs on into the
    // 80386 code.
    EXPECT_EQ(list.back().offset + list.back().bytes.size(), size);
    // The older processor's way out: the message and errorlevel 2.
    const std::string text(image.begin(), image.end());
    EXPECT_NE(text.find("This program needs an 80386 or later processor.\r\n$"), std::string::npos);
    const Bytes exit2 = {0xB8, 0x02, 0x4C, 0xCD, 0x21};
    EXPECT_NE(std::search(check.begin(), check.end(), exit2.begin(), exit2.end()), check.end());
}

// On an 8086, 80186 or 80286 the branch to the 80386 code is not taken;
// without it a 386 runs the same way out: one line, errorlevel 2, and not a
// member extracted.
TEST(DosEntry, OlderProcessorGetsOneLineAndErrorlevelTwo) {
    if (!HaveObjdump()) GTEST_SKIP() << "objdump is not installed";
    if (dostest::DosboxProgram().empty()) GTEST_SKIP() << "dosbox is not installed";
    if (!fs::exists(StubImage)) GTEST_SKIP() << "sfxstub.exe is not built";
    Bytes image = dostest::ReadBytes(StubImage);
    const auto at = FindCheck(image);
    ASSERT_TRUE(at);
    const Bytes check(image.begin() + at->fileOffset, image.begin() + at->fileOffset + at->size);
    int branches = 0;
    for (const auto& i : Disassemble8086(check)) {
        if (JumpTarget(i) != at->size) continue;
        for (size_t k = 0; k < i.bytes.size(); ++k) image[at->fileOffset + i.offset + k] = 0x90;  // NOP
        ++branches;
    }
    ASSERT_EQ(branches, 1);

    sfx::MemberPlan hello;
    hello.name = "HELLO.TXT";
    hello.data = dostest::ToBytes("Hello, DOS\r\n");
    hello.expandedSize = static_cast<uint32_t>(hello.data.size());
    hello.crc = Crc16Update(0, static_cast<uint16_t>(hello.data.size()), hello.data.data());
    sfx::ArchivePlan plan;
    plan.stub = image;
    plan.ownFileName = "TEST.EXE";
    plan.members = {hello};
    dostest::DosDrive drive;
    dostest::WriteBytes(drive.Root() / "TEST.EXE", sfx::BuildSelfExtractor(plan));
    const dostest::DosOutcome out = drive.Run({"TEST.EXE /W", "", "", 0, {}});
    ASSERT_TRUE(out.finished);
    EXPECT_EQ(out.console, "This program needs an 80386 or later processor.\r\n");
    EXPECT_EQ(out.exitCode, 2);
    EXPECT_FALSE(fs::exists(drive.Root() / "HELLO.TXT"));
}

}  // namespace
