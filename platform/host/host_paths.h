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
// Stance on races: a link planted at any moment is never followed. A folder
// that someone else renames away while it is held open takes the files
// written into it along; only a local user who may write to the destination
// can do that, and such a user can put anything there anyway.
#ifndef SFX_PLATFORM_HOST_HOST_PATHS_H
#define SFX_PLATFORM_HOST_HOST_PATHS_H

#include <stddef.h>

#include <linux/fcntl.h>

constexpr size_t HostPathMax = 4096;

// A resolved path: act on leaf relative to dirFd. dirFd is AT_FDCWD for a
// path outside the confinement (leaf is then the whole host path), else a
// folder the resolution opened and ReleaseHostTarget closes.
struct HostTarget {
    int dirFd = AT_FDCWD;
    bool owned = false;  // dirFd is this target's own (not the kept destination)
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

// 0, an errno value, or HostLinkInPath. On failure nothing stays open.
int ResolveHostPath(const char* dos, HostTarget& target);
void ReleaseHostTarget(HostTarget& target);

#endif
