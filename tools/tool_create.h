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
// records out, and the archive is what builders without them made.
// Folders (empty ones included, with their modes and times) and symbolic
// links (as links, unless followLinks) go into entry records; a file with
// several names is stored once and its other names are hard links to it.
// Nothing is lost silently: two inputs stored under one name refuse the
// archive, names equal but for case are warned about, and an input that
// cannot be read is a warning, left out, and the status is 1.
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
    std::string method = "auto";  // auto, 2, 10, 11, lzma (14)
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
    bool followLinks = false; // links stored as what they point at
    // With -r the archive asks the host stubs to restore its folders
    // without /P (ArchiveFlagTree) when its members have any; flat: not.
    bool flat = false;
    // Times are clamped to it (SOURCE_DATE_EPOCH) when set.
    std::optional<int64_t> timeLimit;
    // An installer: the program (a member, by its name as stored or its 8.3
    // path) and its words, as a POSIX shell splits them (tools/run_words.h),
    // run by the Linux and Windows stubs once everything is extracted.
    std::optional<std::string> run;
    bool temp = false;  // with no destination given, unpack into a new private temporary folder
    // The archive record's title and default destination (UTF-8), which the
    // windowed Windows stubs show and offer.
    std::optional<std::string> title;
    std::optional<std::string> defaultDir;
    // Method 14's solid groups: consecutive members share one stream of up
    // to this many bytes of input (0: a stream per member); unset: the
    // default, SolidGroupSize(total input).
    std::optional<uint64_t> solid;
    bool smallest = false;    // -m lzma with its solid groups
    // A Windows stub's icon and version information (KEY=VALUE words).
    std::optional<std::string> icon;
    std::vector<std::string> versionInfo;
};

// The default size of a solid group for this many bytes of input in all:
// a quarter of the input, so that up to four groups pack side by side,
// but no less than SolidGroupMin and no more than SolidGroupMax: a group's
// dictionary starts empty, so small groups give up ratio (on /usr/include,
// groups of 16 MiB came out 5% larger than one stream, of 64 MiB 1%).
constexpr uint64_t SolidGroupMin = 32u << 20;
constexpr uint64_t SolidGroupMax = 128u << 20;
// The largest group --solid takes: a group's bytes and its stream's
// position must fit in 32 bits, and a reader holds its dictionary.
constexpr uint64_t SolidGroupLimit = 1u << 30;
uint64_t SolidGroupSize(uint64_t total);

// A count of bytes as --solid takes it: digits, then K, M or G (KiB, MiB,
// GiB) or nothing; empty when it is not one.
std::optional<uint64_t> ParseByteCount(const std::string& text);

int RunCreate(const CreateOptions& options, std::ostream& out, std::ostream& err);


// Which compressors this build of sfxtool holds.
bool HaveMethod(int method);

}  // namespace sfx

#endif
