// sfxtool extract --overwrite over a file in a stub sandbox: the tool's side
// of the tests that hold the stub and the tool to one rule.
#ifndef SFX_TESTS_SANDBOX_TOOL_H
#define SFX_TESTS_SANDBOX_TOOL_H

#include <sstream>
#include <string>

#include "tests/support/stub_harness.h"
#include "tools/tool_extract.h"

namespace sfxtest {

struct ToolRun {
    int status = -1;
    std::string said;  // what it wrote to stderr
};

// Writes archive as the sandbox's file and extracts it into its destination.
inline ToolRun ExtractInSandbox(const sfxtest::StubSandbox& box, const sfxtest::Blob& archive, bool paths) {
    const std::string file = (box.Root() / "SELF.EXE").string();
    sfxtest::WriteBlob(file, archive);
    sfx::ExtractOptions o;
    o.archive = file;
    o.dir = box.Dest().string();
    o.existing = sfx::Existing::Overwrite;
    o.paths = paths;
    o.quiet = true;
    std::ostringstream out, err;
    ToolRun r;
    r.status = sfx::RunExtract(o, out, err);
    r.said = err.str();
    return r;
}

}  // namespace sfxtest

#endif
