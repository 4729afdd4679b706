// What create may write to: checked before a single member is packed, so
// that a wrong argument order never costs a file and a folder that is not
// there is said at once. Refused always: a folder, a FIFO, a socket or a
// device, and an output whose folder does not exist or is not a folder.
// Refused unless force: anything that exists (a symbolic link too; with
// force the link itself is replaced when the output is renamed into place,
// its target never written).
#ifndef SFX_TOOLS_OUTPUT_CHECK_H
#define SFX_TOOLS_OUTPUT_CHECK_H

#include <string>

namespace sfx {

// Empty when output may be written, else why not (without the file's name).
std::string OutputRefusal(const std::string& output, bool force);

}  // namespace sfx

#endif
