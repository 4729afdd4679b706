/*
 * Says why an output path may not be written, or returns an empty string, looking first at what
 * stands there and then, if nothing does, at its folder.
 */
#include "tools/output_check.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace sfx {

std::string OutputRefusal(const std::string& output, bool force) {
    struct stat st;
    // lstat looks at a link itself, so even a dangling one counts as existing. The type checks
    // come before force, which therefore cannot lift them.
    if (::lstat(output.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return "is a directory";
        if (S_ISFIFO(st.st_mode)) return "is a FIFO; not written";
        if (S_ISSOCK(st.st_mode)) return "is a socket; not written";
        if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "is a device; not written";
        if (!force) return S_ISLNK(st.st_mode) ? "exists (a symbolic link); use -f to replace the link"
                                               : "exists; use -f to replace it";
        return "";
    }
    if (errno != ENOENT) return std::strerror(errno);
    std::filesystem::path folder = std::filesystem::path(output).parent_path();
    // A bare name such as out.exe has no parent path and goes to the current folder.
    if (folder.empty()) folder = ".";
    if (::stat(folder.c_str(), &st) != 0) return "its folder " + folder.string() + ": " + std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return "its folder " + folder.string() + " is not a directory";
    return "";
}

}  // namespace sfx
