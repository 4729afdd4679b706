/*
 * Decides which members a command works on by matching include and exclude patterns against their
 * names. The constructor brings the patterns to '/' form, and Takes does the same to each stored
 * path. Takes also records which include patterns have matched, so ReportUnmatched has its full
 * meaning only after every member has been offered.
 */
#include "tools/member_selection.h"

#include <fnmatch.h>

#include "tools/text_out.h"

namespace sfx {

namespace {

// Both sides with '/' between folders, the archive's bytes as their glyphs,
// as the user sees and types them.
std::string Slashed(std::string text) {
    for (char& c : text)
        if (c == '\\') c = '/';
    return text;
}

bool Matches(const std::string& pattern, const std::string& path) {
    // Without FNM_PATHNAME, '*' also matches '/'.
    return ::fnmatch(pattern.c_str(), path.c_str(), FNM_NOESCAPE | FNM_CASEFOLD) == 0;
}

}  // namespace

Selection::Selection(const MemberPatterns& patterns)
    : include_(patterns.include), exclude_(patterns.exclude), matched_(include_.size(), false) {
    for (auto& p : include_) p = Slashed(p);
    for (auto& p : exclude_) p = Slashed(p);
}

bool Selection::Takes(const std::string& storedPath, const std::string& name, const std::string& longName) {
    const std::string path = Slashed(GlyphsOf(storedPath + name));
    auto matches = [&](const std::string& pattern) {
        return Matches(pattern, path) || (!longName.empty() && Matches(pattern, longName));
    };
    bool taken = include_.empty();
    // Goes on after a match so that every pattern fitting this member is marked. Marking comes
    // before the exclusions: a pattern whose sole match is then excluded is not reported as
    // unmatched.
    for (size_t i = 0; i < include_.size(); ++i)
        if (matches(include_[i])) taken = matched_[i] = true;
    for (const auto& p : exclude_)
        if (matches(p)) return false;
    return taken;
}

bool Selection::ReportUnmatched(std::ostream& err) const {
    bool any = false;
    for (size_t i = 0; i < include_.size(); ++i) {
        if (matched_[i]) continue;
        err << "sfxtool: " << include_[i] << ": no member matches\n";
        any = true;
    }
    return any;
}

}  // namespace sfx
