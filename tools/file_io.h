// Whole-file reads and all-or-nothing writes for sfxtool. Errors throw
// std::runtime_error with the path and the system's reason.
#ifndef SFX_TOOLS_FILE_IO_H
#define SFX_TOOLS_FILE_IO_H

#include <cstdint>
#include <string>
#include <vector>

namespace sfx {

std::vector<uint8_t> ReadWholeFile(const std::string& path);

// Writes data under a temporary name in the same directory and renames it
// over path once every byte is on disk, so path is either untouched or
// complete. mode: permission bits before the umask.
void WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& data, unsigned mode);

// The directory that holds the running executable.
std::string OwnExecutableDir();

std::string SystemError(const std::string& what);

}  // namespace sfx

#endif
