// Host names to DOS 8.3 names (tool side). A name (UTF-8) is put in code
// page 437 (a character the code page lacks becomes '_'), upper-cased when it
// holds a small ASCII letter, characters DOS refuses in a name become '_', the base is cut to 8 and the extension to
// 3 characters, and device names (CON, NUL, COM1 ...) get a '_' appended so
// that extracting them on DOS never opens a device. A DosNameSpace holds the
// names already given in one directory (files and subdirectories share it)
// and settles collisions with a ~N suffix on the base: the lowest N whose
// name is free. It remembers, per cut base, extension and width of N, the
// lowest N not yet known to be taken, so a directory of n names that share
// a base costs time linear in n.
#ifndef SFX_ARCHIVE_DOS_NAMES_H
#define SFX_ARCHIVE_DOS_NAMES_H

#include <string>
#include <unordered_map>
#include <unordered_set>

namespace sfx {

// The 8.3 form of one host name component (no collision handling).
std::string ToDosName(const std::string& hostName);

// True when name is already a valid, upper-case 8.3 name that ToDosName would
// leave unchanged.
bool IsDosName(const std::string& name);

class DosNameSpace {
public:
    // The 8.3 name for hostName, unique in this directory. Throws
    // std::runtime_error when no ~N suffix is left (over 999,999 collisions).
    std::string Claim(const std::string& hostName);
    bool Holds(const std::string& dosName) const { return taken_.count(dosName) != 0; }

private:
    std::unordered_set<std::string> taken_;
    // Key: cut base, '~', the width of N as a digit, '.', extension. Every N
    // of that width below the value gives a name already taken; names are
    // never given back, so the value only grows.
    std::unordered_map<std::string, unsigned> nextFree_;
};

}  // namespace sfx

#endif
