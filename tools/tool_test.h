// `sfxtool test`: expands the selected members (every member by default)
// through the decoders with the stub's calling contract and checks each
// one's CRC-16; where extension records are present also the CRC-32 and the
// size of each whole file, across the parts that FileJoin joins. A damaged
// or inconsistent record, or one for no member, fails the test (status 1)
// as damage does. Names are judged as extract judges them with paths: a
// member, folder or link whose name it would refuse, or a symbolic link
// whose target leaves the destination (format/link_rule.h), fails with
// extract's words.
#ifndef SFX_TOOLS_TOOL_TEST_H
#define SFX_TOOLS_TOOL_TEST_H

#include <ostream>
#include <string>

#include "tools/member_selection.h"

namespace sfx {

struct TestOptions {
    std::string archive;
    bool quiet = false;    // report only failures
    bool verbose = false;  // each member's method and ratio, and the time taken
    MemberPatterns select;  // the members to test (every member by default)
};

int RunTest(const TestOptions& options, std::ostream& out, std::ostream& err);

}  // namespace sfx

#endif
