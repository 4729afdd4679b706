// `sfxtool list` (table and JSON) and `sfxtool test` on an arbitrary file:
// they must end with one of the tool's exit statuses, whatever the file
// holds, and stay inside their buffers (the sanitizers watch).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <sstream>

#include "fuzz_check.h"
#include "tests/support/stub_harness.h"
#include "tools/exit_status.h"
#include "tools/tool_extract.h"
#include "tools/tool_list.h"

namespace {

bool KnownStatus(int status) {
    return status == sfx::ExitOk || status == sfx::ExitDamaged || status == sfx::ExitFailure;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static sfxfuzz::StubSandbox box;
    if (size > 1 << 20) return 0;
    const std::string path = box.Program().string();
    sfxfuzz::WriteBlob(box.Program(), sfxfuzz::Blob(data, data + size));
    for (bool json : {false, true}) {
        std::ostringstream out, err;
        FUZZ_CHECK(KnownStatus(sfx::RunList(path, json, out, err)));
    }
    for (bool quiet : {false, true}) {
        std::ostringstream out, err;
        FUZZ_CHECK(KnownStatus(sfx::RunTest(path, quiet, out, err)));
    }
    return 0;
}
