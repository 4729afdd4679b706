// What create writes into a Windows stub before the archive goes behind
// it: version information naming the file being made (OriginalFilename,
// InternalName), with the keys of --version-info; the icon of --icon in
// place of the stub's; and no signature (a stub's own would not hold for
// the made file, which its maker signs after create). Runs on the PE stub
// alone, before a dos+windows file is put together.
#ifndef SFX_TOOLS_WINDOWS_STUB_H
#define SFX_TOOLS_WINDOWS_STUB_H

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sfx {

struct WindowsStubOptions {
    std::string fileName;                                   // of the file being made, without its folder
    std::optional<std::string> icon;                        // --icon FILE.ico
    std::vector<std::pair<std::string, std::string>> versionInfo;  // --version-info KEY=VALUE, in order
};

// The keys --version-info takes, in the order they are listed.
const std::vector<std::string>& VersionInfoKeys();

// KEY=VALUE into its two halves; std::runtime_error naming the problem for
// a word without '=', a key not in VersionInfoKeys(), or a version that
// does not start with its numbers (FileVersion, ProductVersion).
std::pair<std::string, std::string> ParseVersionInfoWord(const std::string& word);

struct PreparedStub {
    std::vector<uint8_t> image;
    bool droppedSignature = false;
};

// The stub with its resources set; unchanged but for the signature when it
// has no resource section and nothing was asked for. std::runtime_error
// naming the problem: --icon or --version-info with a stub that is no
// Windows stub or has no resources, a damaged icon file, a stub whose
// resources cannot be rewritten.
PreparedStub PrepareWindowsStub(std::vector<uint8_t> stub, const WindowsStubOptions& options);

}  // namespace sfx

#endif
