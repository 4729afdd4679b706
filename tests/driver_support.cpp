/*
 * Writes test archives to disk and runs the stub's Start over them inside the test process. The
 * program that runs is the one linked in, not the fake stub at the front of the file, so the
 * writers also patch the archive start, and WriteArchive the own file name, into the shared
 * SfxStubFields. A file must therefore be written before RunStub, and the start offset belongs to
 * the one written last.
 */
#include "tests/driver_support.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "driver/archive_check.h"
#include "format/crc16.h"
#include "driver/startup.h"
#include "tests/support/stored_member.h"

// Must match the layout of SfxStubFields where it is defined: the offset at byte 16, the name at
// byte 20, 33 bytes in all.
struct __attribute__((packed)) StubFieldView {
    char tag[16];
    uint8_t archiveStartOffset[4];
    char ownFileName[13];
};
extern "C" volatile StubFieldView SfxStubFields;

namespace drivertest {

namespace fs = std::filesystem;

ScratchDir::ScratchDir() : folder_("sfxdriver"), path_(folder_.Path().string()), old_(fs::current_path()) {
    fs::current_path(path_);
}

ScratchDir::~ScratchDir() {
    // The folder must be left before folder_ is destroyed and removes it. The error code overload
    // keeps a failure from throwing out of the destructor.
    std::error_code ec;
    fs::current_path(old_, ec);
}

sfx::MemberPlan Stored(const std::string& name, const std::string& data, const std::string& path) {
    sfx::MemberPlan m = sfxtest::StoredMember(name, data);
    m.fileDate = sfx::PackDosDate(2021, 3, 14);
    m.fileTime = sfx::PackDosTime(15, 9, 26);
    m.storedPath = path;
    return m;
}

sfx::Bytes FakeStub() {
    sfx::Bytes stub(64, 'Z');
    std::string tag = "<SFXSTUB";
    tag += "-FIELDS>";
    std::copy(tag.begin(), tag.end(), stub.begin() + 8);
    // Bytes 8 to 23 hold the tag; the 17 zeros behind it are the 4 offset bytes and the 13 name
    // bytes.
    std::fill(stub.begin() + 24, stub.begin() + 41, 0);
    return stub;
}

static void SetArchiveStart(uint32_t start) {
    // Lowest byte first: 64 is stored as 0x40, 0, 0, 0.
    for (int i = 0; i < 4; ++i) SfxStubFields.archiveStartOffset[i] = static_cast<uint8_t>(start >> (8 * i));
}

void WriteRaw(const std::string& file, const sfx::Bytes& bytes, uint32_t archiveStart) {
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    SetArchiveStart(archiveStart);
}

void WriteArchive(const std::string& file, sfx::ArchivePlan plan) {
    plan.stub = FakeStub();
    if (plan.ownFileName.empty()) plan.ownFileName = "TEST.EXE";
    WriteRaw(file, sfx::BuildSelfExtractor(plan), 64);
    // All 13 bytes are written, so a shorter name is followed by zeros and nothing of an earlier
    // name stays.
    for (size_t i = 0; i < 13; ++i)
        SfxStubFields.ownFileName[i] = i < plan.ownFileName.size() ? plan.ownFileName[i] : 0;
}

void Builder::Member(const sfx::MemberPlan& m) {
    sfx::AppendMemberHeader(bytes, sfx::MakeMemberHeader(m));
    bytes.insert(bytes.end(), m.data.begin(), m.data.end());
}

void Builder::Paths(int members) {
    for (int k = 1; k <= members; ++k) Record(RecordPath, static_cast<uint16_t>(k), "");
    sfx::AppendEndOfList(bytes);
}


StubRun RunStub(const std::string& file, const std::string& tail, const std::string& keys, void (*prepare)()) {
    seam::Reset();
    // The walk itself, as the DOS image has it and --salvage gives it; the
    // first pass is the shipped stubs' (tests/honesty_e2e_test.cpp).
    Driver.SalvageArchive = 1;
    seam::SetProgramPath(file);
    seam::SetCommandTail(tail);
    seam::SetKeys(keys);
    // Comes after Reset, which would undo its settings.
    if (prepare) prepare();
    StubRun run;
    run.exitCode = seam::RunProgram(Start);
    run.console = seam::ConsoleBytes();
    return run;
}

std::string ReadFile(const std::string& path) {
    // A missing file reads as an empty string, so a test for absence needs Exists.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
}

bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::string ExpandedLine(const std::string& path, const std::string& verdict) {
    return "Expanding " + path + Bar + std::string(10, '\xDB') + std::string(10, '\b') + verdict + "\r\n";
}

}  // namespace drivertest
