// Helpers for the in-process driver tests: a scratch folder to run in, an
// archive file built with the writer behind a small fake stub, and a run of
// the stub's entry over it through the host seams.
#ifndef SFX_TESTS_DRIVER_SUPPORT_H
#define SFX_TESTS_DRIVER_SUPPORT_H

#include <string>

#include "archive/sfx_writer.h"
#include "platform/host/host_seams.h"
#include "tests/support/temp_folder.h"

namespace drivertest {

// Creates a fresh folder, makes it the current directory, and removes it
// (and returns to the old directory) at the end.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    sfxtest::TempFolder folder_;
    std::string path_;
    std::string old_;
};

// A member as the writer takes it, stored (method 2), CRC filled in.
sfx::MemberPlan Stored(const std::string& name, const std::string& data, const std::string& path = "");

// The whole file for plan behind a 64-byte fake stub, written to file; the
// running program's ArchiveStartOffset is set to match it.
void WriteArchive(const std::string& file, sfx::ArchivePlan plan);
// Raw bytes as the whole file, archive starting at archiveStart.
void WriteRaw(const std::string& file, const sfx::Bytes& bytes, uint32_t archiveStart);
// A fake stub image (tag included) of 64 bytes.
sfx::Bytes FakeStub();

// Archive bytes assembled piece by piece behind the fake stub, for archives
// the writer would refuse to make.
struct Builder {
    sfx::Bytes bytes = FakeStub();
    void Member(const sfx::MemberPlan& m);
    void Raw(const sfx::Bytes& b) { bytes.insert(bytes.end(), b.begin(), b.end()); }
    void End() { sfx::AppendEndMarker(bytes); }
    void Record(uint8_t type, uint16_t number, const std::string& data) {
        sfx::AppendRecord(bytes, type, number, data);
    }
    // One empty path record per member, then the end of the list.
    void Paths(int members);
    void Write(const std::string& file) { WriteRaw(file, bytes, 64); }
};

struct StubRun {
    int exitCode;
    std::string console;
};

// Resets the seams, points the program at file, and runs Start with the tail
// and keys. Extra set-up (failures, memory, version) goes in prepare.
StubRun RunStub(const std::string& file, const std::string& tail, const std::string& keys = "",
            void (*prepare)() = nullptr);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& data);
bool Exists(const std::string& path);

constexpr char Bar[] = " \xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\b\b\b\b\b\b\b\b\b\b";
// "Expanding " path, the empty bar, every cell filled, back over the cells.
std::string ExpandedLine(const std::string& path, const std::string& verdict = "Finished. ");

}  // namespace drivertest

#endif
