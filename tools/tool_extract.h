// `sfxtool extract`: expands the selected members (every member by default)
// through the decoders with the stub's calling contract, checks each one's
// CRC-16 and writes it under DIR like the stub does, without questions, and
// never outside DIR: a name or stored path that is absolute, holds a drive,
// a "..", a slash or a control byte is refused. Where a member has an
// extension record its long name is used (the whole of it with paths, else
// its last component), judged by LongNameIsSafe and refused, never replaced,
// when it fails; its permission bits (masked by the umask) and exact time
// are applied, the CRC-32 of the whole file is checked, and the parts of a
// large file are joined into one (FileJoin), written as they are expanded.
// A damaged or inconsistent record leaves the member its 8.3 name (status
// 1). Each file is written to a
// temporary name in its directory and renamed over the old one only when its
// CRC matched, so an existing file is lost only to a verified member; an
// interrupt (INT, TERM, HUP, QUIT) removes the temporary file and a
// file-size limit fails the write, so no temporary file survives either.
#ifndef SFX_TOOLS_TOOL_EXTRACT_H
#define SFX_TOOLS_TOOL_EXTRACT_H

#include <ostream>
#include <string>
#include <vector>

#include "tools/member_selection.h"
#include "tools/tool_test.h"

namespace sfx {

enum class Existing { Refuse, Overwrite, Skip };

struct ExtractOptions {
    std::string archive;
    std::string dir = ".";
    Existing existing = Existing::Refuse;
    bool paths = false;  // put the stored paths in front of the names (like /P)
    bool quiet = false;
    bool verbose = false;  // each member's method and ratio, and the time taken
    bool pipe = false;     // the members' bytes to out, nothing else there; no files
    MemberPatterns select;
};

int RunExtract(const ExtractOptions& options, std::ostream& out, std::ostream& err);

// The directory parts and the file name that storedPath + name lead to, split
// at backslashes; empty when any part is unsafe to create under DIR.
std::vector<std::string> SafeOutputParts(const std::string& storedPath, const std::string& name);

// The same for a long name, split at '/'; with paths false only its last
// component. Empty when LongNameIsSafe refuses the name.
std::vector<std::string> SafeLongNameParts(const std::string& longName, bool paths);

}  // namespace sfx

#endif
