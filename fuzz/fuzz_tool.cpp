// `sfxtool list` (table and JSON), `sfxtool test` and `sfxtool extract` (with
// and without paths) on an arbitrary file: they must end with one of the
// tool's exit statuses, whatever the file holds (extension records, long
// names and files in parts included), stay inside their buffers (the
// sanitizers watch), and extract must write nothing outside the destination
// and leave no temporary file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "archive/sfx_reader.h"
#include "fuzz_check.h"
#include "tests/support/stub_harness.h"
#include "tools/exit_status.h"
#include "tools/tool_extract.h"
#include "tools/tool_list.h"

namespace {

bool KnownStatus(int status) {
    return status == sfx::ExitOk || status == sfx::ExitDamaged || status == sfx::ExitFailure;
}

// A name as extract makes its temporary files: ".sfxtool-" and 12 hex
// digits. A member may be called so itself (the fuzzer finds such names),
// so only a name that no member gives counts as left behind.
bool LooksTemporary(const std::string& name) {
    if (name.size() != 21 || name.rfind(".sfxtool-", 0) != 0) return false;
    return name.find_first_not_of("0123456789abcdef", 9) == std::string::npos;
}

std::set<std::string> MemberNames(const uint8_t* data, size_t size) {
    std::set<std::string> names;
    try {
        const std::vector<uint8_t> file(data, data + size);
        const sfx::Archive a = sfx::ReadArchive(file, sfx::FindArchiveStart(file));
        for (const sfx::Member& m : a.members) {
            names.insert(m.name);
            names.insert(m.longName.substr(m.longName.rfind('/') + 1));
        }
    } catch (const std::exception&) {
    }
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static sfxtest::StubSandbox box;
    if (size > 1 << 20) return 0;
    const std::string path = box.Program().string();
    sfxtest::WriteBlob(box.Program(), sfxtest::Blob(data, data + size));
    for (bool json : {false, true}) {
        std::ostringstream out, err;
        FUZZ_CHECK(KnownStatus(sfx::RunList({.archive = path, .json = json}, out, err)));
    }
    for (bool quiet : {false, true}) {
        std::ostringstream out, err;
        FUZZ_CHECK(KnownStatus(sfx::RunTest({.archive = path, .quiet = quiet}, out, err)));
    }
    for (bool paths : {false, true}) {
        box.Prepare({});
        sfx::ExtractOptions o;
        o.archive = path;
        o.dir = box.Dest().string();
        o.paths = paths;
        o.quiet = true;
        o.existing = sfx::Existing::Overwrite;
        std::ostringstream out, err;
        sfxtest::StubRun run;
        const int status = sfx::RunExtract(o, out, err);
        FUZZ_CHECK(KnownStatus(status));
        run.exitCode = 0;
        FUZZ_CHECK(box.CheckGuarantees([](const std::string&, const sfxtest::Blob&) { return true; }, run).empty());
        const std::set<std::string> members = MemberNames(data, size);
        for (const auto& e : std::filesystem::recursive_directory_iterator(box.Dest())) {
            const std::string name = e.path().filename().string();
            FUZZ_CHECK(!LooksTemporary(name) || members.count(name));
        }
    }
    return 0;
}
