// Which members list, test and extract work on: shell-style patterns (*, ?,
// [...]) matched against a member's stored path and name joined, as the
// stub joins them, case-insensitively as DOS names are; a '/' in a pattern
// stands for the backslash between folders, and '*' crosses folders (so
// *.TXT matches DOCS\GUIDE.TXT). A member with a long name (from its
// extension record) is matched by that name too, as the whole path stored,
// case-insensitively as well: either name taking it takes it, either name
// excluding it excludes it. The parts of a file in several members go with
// its first member (the caller asks for that one only). No patterns: every
// member. Exclusions win.
#ifndef SFX_TOOLS_MEMBER_SELECTION_H
#define SFX_TOOLS_MEMBER_SELECTION_H

#include <ostream>
#include <string>
#include <vector>

namespace sfx {

// The patterns as given on the command line.
struct MemberPatterns {
    std::vector<std::string> include;
    std::vector<std::string> exclude;
};

class Selection {
public:
    explicit Selection(const MemberPatterns& patterns);

    // storedPath and name as the archive holds them (code page 437),
    // longName in UTF-8 (empty: none).
    bool Takes(const std::string& storedPath, const std::string& name, const std::string& longName = {});

    // Reports each include pattern that took no member ("sfxtool: NAME: no
    // member matches"); true when there was one.
    bool ReportUnmatched(std::ostream& err) const;

private:
    std::vector<std::string> include_, exclude_;
    std::vector<bool> matched_;
};

}  // namespace sfx

#endif
