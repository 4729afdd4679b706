// DOS paths on the host file system, and the confinement below the
// destination. A DOS path becomes a host path by dropping a drive prefix and
// reading each backslash as '/'; below the destination, where the names come
// from the archive, each byte of code page 437's upper half becomes its glyph
// in UTF-8 (GR\x9A\xE1E.TXT is GRÜßE.TXT), while the user's own words (the
// destination, the program's path) are host bytes and stay as they are. A path that begins with the confined prefix
// (the destination the user named) is resolved by opening the destination as
// the system resolves it, then each folder below it relative to its parent
// with O_NOFOLLOW: a symbolic link planted anywhere below is never followed,
// and there is no window between a check and the use, since every step acts
// on a folder already held open. The caller then acts on the last component
// relative to that folder (the *at calls), without following a link there
// either.
//
// The walk is kept open: the folders that the last resolution went through
// stay open (all of the first few levels, then one in every few, and always
// the deepest), and the next resolution opens only the components behind the
// longest part that it shares with them. A member in the folder of the one
// before costs no open at all, and a path thousands of folders deep is
// walked once, not once per call.
//
// Stance on races: a link planted at any moment is never followed. A folder
// that someone else renames away while it is held open takes the files
// written into it along; only a local user who may write to the destination
// can do that, and such a user can put anything there anyway. A caller that
// itself removes or renames a folder below the destination calls
// HostForgetWalk, so that no later resolution goes through the old folder.
#ifndef SFX_PLATFORM_HOST_HOST_PATHS_H
#define SFX_PLATFORM_HOST_HOST_PATHS_H

#include <stddef.h>

#include <linux/fcntl.h>

constexpr size_t HostPathMax = 4096;

// A resolved path: act on leaf relative to dirFd. dirFd is AT_FDCWD for a
// path outside the confinement (leaf is then the whole host path), the kept
// destination, or a folder of the kept walk: either way the target only
// borrows it, and it stays valid up to the next ResolveHostPath or
// HostForgetWalk. What must outlast that (a handle's folder, the first path
// of a rename) is made the target's own by HostKeepTarget, and then closed
// by ReleaseHostTarget.
struct HostTarget {
    int dirFd = AT_FDCWD;
    bool owned = false;  // dirFd is this target's own, closed by ReleaseHostTarget
    const char* leaf = "";
    char storage[HostPathMax];
};

// The result of ResolveHostPath when a link (or a "." or ".." component)
// stands where a folder below the destination must be.
constexpr int HostLinkInPath = -1;

// dosPrefix as DestDir holds it; an empty prefix confines the relative paths
// (the current directory is the destination). nullptr ends confinement. The
// destination, once it could be opened, stays open for the run: a member in
// it costs no second resolution of the user's path.
void HostConfineBelow(const char* dosPrefix);

// DosUseLongNames: while on, the part below the destination is a long name
// in UTF-8 and its bytes are kept as they are (a backslash still becomes
// '/'); every folder of it is opened as any other, without following links.
void HostUseLongNames(bool on);

// DOS path to host path, bytes kept; false when it does not fit.
bool HostPath(const char* dos, char* out);

// 0, an errno value, or HostLinkInPath. On failure the target holds nothing
// (the walk keeps the folders it could open).
int ResolveHostPath(const char* dos, HostTarget& target);
// Makes a borrowed dirFd the target's own (a duplicate); 0 or an errno value,
// and on failure the target is released.
int HostKeepTarget(HostTarget& target);
void ReleaseHostTarget(HostTarget& target);
// Closes the kept walk: the next resolution starts again at the destination.
void HostForgetWalk();
// Closes every folder the walk holds but the deepest (which a target just
// resolved may borrow): what a caller short of descriptors (EMFILE, ENFILE)
// does before it tries once more. False when there was nothing to close.
bool HostGiveBackFolders();

#endif
