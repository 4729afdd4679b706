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
#include "tools/archive_loader.h"
#include "tools/member_selection.h"

namespace sfx {

struct ListOptions {
    std::string archive;
    bool json = false;      // the JSON listing in place of the table
    MemberPatterns select;  // the members to show (every member by default); the totals are theirs
};

int RunList(const ListOptions& options, std::ostream& out, std::ostream& err);

}  // namespace sfx

#endif
