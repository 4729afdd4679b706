// Version information (VS_VERSIONINFO) as a Windows program carries it in
// its RT_VERSION resource: the fixed part with the file's and the
// product's versions as four numbers, and one table of strings in U.S.
// English, Unicode (040904B0), which is what Explorer's Details tab and
// software inventories read.
#ifndef SFX_PE_VERSION_INFO_H
#define SFX_PE_VERSION_INFO_H

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sfx {

using VersionNumbers = std::array<uint16_t, 4>;

// The leading a[.b[.c[.d]]] of text (missing parts 0), where text goes on,
// if at all, with something other than a digit or a dot ("1.2 beta",
// "2.0-rc1"); empty when it does not start so or a part exceeds 65535.
std::optional<VersionNumbers> ParseVersionNumbers(const std::string& text);

struct VersionInfo {
    VersionNumbers file{}, product{};
    std::map<std::string, std::string> strings;  // key -> value, UTF-8
};

// The RT_VERSION resource's bytes. Keys and values are UTF-8 and must be
// well formed (PeError otherwise).
std::vector<uint8_t> BuildVersionInfo(const VersionInfo& info);

}  // namespace sfx

#endif
