// Runs the whole stub in this process through the host platform's seams, in
// a sandbox folder of its own:
//   <root>/SELF.EXE   the self-extracting file: a stand-in for the stub's
//                     image (StubPrefix bytes) and the archive behind it;
//                     the run's ArchiveStartOffset field is set to match
//   <root>/dest/      the current directory of the run: the destination
//   <root>/outside/   a folder beside it with one file that must survive
// and checks what the run left behind: nothing new beside dest, no file in
// dest that is not either a file that stood there before, unchanged, or the
// complete expansion of a member, and every file that stood there before
// still there. Used by the stub fuzz target and the sweep, fault and
// path-safety tests.
#ifndef SFX_TESTS_SUPPORT_STUB_HARNESS_H
#define SFX_TESTS_SUPPORT_STUB_HARNESS_H

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "driver/archive_check.h"
#include "driver/startup.h"
#include "platform/host/host_seams.h"
#include "tests/support/temp_folder.h"

// The stub's field block (format/stub_fields.cpp) as the builder patches
// it; in-process the test patches the running copy instead.
struct StubFieldBytes {
    char tag[16];
    uint8_t archiveStartOffset[4];
    char ownFileName[13];
};
extern "C" volatile StubFieldBytes SfxStubFields;

namespace sfxtest {

namespace fs = std::filesystem;
using Blob = std::vector<uint8_t>;
using FileMap = std::map<std::string, Blob>;  // path below dest ('/') -> bytes

constexpr size_t StubPrefix = 32;
// The smallest program block (paragraphs, as DOS hands it over at load) with
// which the stub still runs: InputBuffer gets 1024 bytes, OutputBuffer 6656.
// One paragraph less and it ends with "Insufficient Memory".
constexpr uint16_t TightProgramParagraphs = 4418;

// A member as the archive holds it: its name field and its expansion.
struct ExpectedMember {
    std::string name;
    Blob bytes;
};

struct StubRun {
    int exitCode = -1;
    std::string console;
};

inline Blob ReadBlob(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Blob((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteBlob(const fs::path& p, const Blob& b) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

class StubSandbox {
public:
    StubSandbox() : folder_("sfx-sandbox"), root_(folder_.Path()) {
        fs::create_directories(root_ / "dest");
        fs::create_directories(root_ / "outside");
        WriteBlob(root_ / "outside" / "KEEP.TXT", Outside());
    }
    StubSandbox(const StubSandbox&) = delete;
    StubSandbox& operator=(const StubSandbox&) = delete;

    // 1: the runs skip the first pass and walk what can be read, as
    // --salvage asks (the DOS image's walk); 0: a damaged archive is
    // refused whole, as the shipped stubs do by default.
    uint8_t salvage = 0;

    const fs::path& Root() const { return root_; }
    fs::path Dest() const { return root_ / "dest"; }
    fs::path Program() const { return root_ / "SELF.EXE"; }

    // Empties dest and puts the given files in it (paths below dest).
    void Prepare(const FileMap& existing) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(Dest(), ec)) fs::remove_all(e.path(), ec);
        for (const auto& [path, bytes] : existing) {
            const fs::path p = Dest() / path;
            fs::create_directories(p.parent_path());
            WriteBlob(p, bytes);
        }
        existing_ = existing;
    }

    // Hook for a test to add seam settings (failures, memory, version) after
    // the reset that every run starts with.
    template <typename Configure>
    StubRun Run(const Blob& archive, const std::string& tail, const std::string& keys,
                Configure configure) {
        Blob file(StubPrefix, 0);
        file[0] = 'M';
        file[1] = 'Z';
        file.insert(file.end(), archive.begin(), archive.end());
        WriteBlob(Program(), file);
        for (int i = 0; i < 4; ++i) SfxStubFields.archiveStartOffset[i] = uint8_t(StubPrefix >> (8 * i));
        const fs::path before = fs::current_path();
        fs::current_path(Dest());
        seam::Reset();
#ifdef SFX_EXTENSION_RECORDS
        Driver.SalvageArchive = salvage;
#endif
        seam::SetCommandTail(tail);
        seam::SetKeys(keys);
        seam::SetProgramPath(Program().string());
        configure();
        StubRun run;
        run.exitCode = seam::RunProgram(Start);
        run.console = seam::ConsoleBytes();
        fs::current_path(before);
        return run;
    }
    StubRun Run(const Blob& archive, const std::string& tail, const std::string& keys) {
        return Run(archive, tail, keys, [] {});
    }

    // Every regular file below dest, by path with '/' separators.
    FileMap DestFiles() const {
        FileMap files;
        for (const auto& e : fs::recursive_directory_iterator(Dest()))
            if (e.is_regular_file()) files[fs::relative(e.path(), Dest()).generic_string()] = ReadBlob(e.path());
        return files;
    }

    // The guarantees of every run, whatever the archive held and whatever the
    // disk did. expansions: the complete content of every member the archive
    // could hold. Returns an empty string when all hold, else what broke.
    std::string CheckGuarantees(const std::vector<Blob>& expansions, const StubRun& run) const {
        return CheckGuarantees(
            [&](const std::string&, const Blob& bytes) {
                for (const Blob& x : expansions)
                    if (x == bytes) return true;
                return false;
            },
            run);
    }
    // Stricter, when the members' names are known: a file named like a
    // member must hold that member's expansion (so an empty or short file
    // left under a member's name is caught even when another member is
    // empty); a file under another name (a damaged name field) must hold
    // some member's expansion.
    std::string CheckGuarantees(const std::vector<ExpectedMember>& members, const StubRun& run) const {
        return CheckGuarantees([&](const std::string& path, const Blob& bytes) { return IsMemberFile(members, path, bytes); },
                               run);
    }
    static bool IsMemberFile(const std::vector<ExpectedMember>& members, const std::string& path, const Blob& bytes) {
        const std::string base = fs::path(path).filename().string();
        bool named = false;
        for (const ExpectedMember& m : members) {
            if (m.name != base) continue;
            named = true;
            if (m.bytes == bytes) return true;
        }
        if (named) return false;
        for (const ExpectedMember& m : members)
            if (m.bytes == bytes) return true;
        return false;
    }
    // The same, with complete(path, bytes) telling whether the file at path
    // below dest can be a member's verified expansion.
    template <typename Complete>
    std::string CheckGuarantees(Complete complete, const StubRun& run) const {
        if (run.exitCode != 0 && run.exitCode != 1 && run.exitCode != 2 && run.exitCode != 7)
            return "exit code " + std::to_string(run.exitCode);
        std::set<std::string> beside;
        for (const auto& e : fs::directory_iterator(root_)) beside.insert(e.path().filename().string());
        if (beside != std::set<std::string>{"SELF.EXE", "dest", "outside"})
            return "something was created beside the destination";
        std::set<std::string> outside;
        for (const auto& e : fs::recursive_directory_iterator(root_ / "outside"))
            outside.insert(e.path().filename().string());
        if (outside != std::set<std::string>{"KEEP.TXT"} || ReadBlob(root_ / "outside" / "KEEP.TXT") != Outside())
            return "the folder beside the destination was changed";
        const FileMap now = DestFiles();
        for (const auto& [path, bytes] : existing_)
            if (!now.count(path)) return "the existing file " + path + " was lost";
        for (const auto& [path, bytes] : now) {
            auto old = existing_.find(path);
            if (old != existing_.end() && old->second == bytes) continue;
            if (!complete(path, bytes)) return "the file " + path + " is neither an old file nor a complete member";
        }
        return "";
    }

private:
    static Blob Outside() { return Blob{'k', 'e', 'e', 'p'}; }

    sfxtest::TempFolder folder_;
    fs::path root_;
    FileMap existing_;
};

}  // namespace sfxtest

#endif
