// `sfxtool create`: gathers the input files (recursing with -r), maps their
// names and directories to 8.3 form, compresses each member with the chosen
// method (auto keeps the smallest of those a look at the member finds worth
// running, and stores when nothing helps) on `jobs` threads, and writes the
// self-extracting file member by member, in input order, under a temporary
// name renamed into place once complete. Every input that the stub would
// take for damage is refused before any byte is written. Each member gets
// an extension record (its name as taken, permission bits, exact time, the
// whole file's size and CRC-32); a file above the largest member size goes
// in parts NAME.001, NAME.002 ..., one member each. --dos-only leaves the
// records out, and the archive is what builders without them made. --run
// and --temp put an archive record in front of the comment; --run must name
// a member of this archive.
#ifndef SFX_TOOLS_TOOL_CREATE_H
#define SFX_TOOLS_TOOL_CREATE_H

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tools/comment_text.h"

namespace sfx {

struct CreateOptions {
    std::string output;
    std::vector<std::string> inputs;
    std::string method = "auto";  // auto, 2, 10, 11
    bool best = false;            // method 11 at its best level; with auto, every method is tried
    bool recurse = false;
    std::optional<std::string> comment;
    std::optional<std::string> commentFile;
    std::optional<std::string> memberComments;  // file of PATH<TAB>TEXT lines
    std::string stub;                           // "" = sfxstub next to sfxtool, "dos", "none", or a file
    std::optional<std::string> ownName;
    bool quiet = false;
    unsigned jobs = 0;  // threads packing members; 0 = one per processor
    // Input bytes that members read or packed but not yet written may hold
    // between them; a member larger than that is packed alone.
    uint64_t heldInputLimit = 24u << 20;
    bool force = false;       // replace an existing output (a link: the link itself)
    bool rawComment = false;  // comments' line ends as given, not LF to CR LF
    bool dosOnly = false;     // no extension records
    // An installer: the program (a member, by its name as stored or its 8.3
    // path) and its words, as a POSIX shell splits them (tools/run_words.h),
    // run by the Linux and Windows stubs once everything is extracted.
    std::optional<std::string> run;
    bool temp = false;  // with no destination given, unpack into a new private temporary folder
};

int RunCreate(const CreateOptions& options, std::ostream& out, std::ostream& err);


// Which compressors this build of sfxtool holds.
bool HaveMethod(int method);

}  // namespace sfx

#endif
