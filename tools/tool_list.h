// `sfxtool list`: each member with its number, method, sizes, ratio, date and
// time, CRC, stored path and name, the comments, the damaged stretches where
// the stub's walk meets them, and totals; as a table or as JSON
// (docs/sfxtool.md describes the JSON, which keeps its keys and their order).
#ifndef SFX_TOOLS_TOOL_LIST_H
#define SFX_TOOLS_TOOL_LIST_H

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "archive/sfx_reader.h"
#include "tools/member_selection.h"

namespace sfx {

struct LoadedArchive {
    std::unique_ptr<ByteSource> file;  // the file, open, read in pieces
    Archive archive;
};

// Opens the file and walks its archive; throws std::runtime_error when the
// file cannot be read or holds no archive. A file of 4 GiB or more is
// refused from its size, since the stub's positions are 32-bit.
LoadedArchive LoadArchive(const std::string& path);

// select: the members to show (every member by default); the totals are
// theirs.
int RunList(const std::string& path, bool json, std::ostream& out, std::ostream& err,
            const MemberPatterns& select = {});

// One line for a damaged stretch, as the stub's walk would report it.
std::string DamageText(const Damage& d);

}  // namespace sfx

#endif
