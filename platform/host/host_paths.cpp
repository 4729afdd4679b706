#include "platform/host/host_paths.h"

#include "format/cp437.h"
#include "platform/host/host_process.h"
#include "platform/host/host_syscalls.h"
#include "platform/host/host_text.h"

namespace {

char ConfinedPrefix[HostPathMax];
size_t ConfinedLength;
bool Confined;
int RootFd = -1;  // the destination, once opened
bool LongNames;

// The kept walk: Walk holds the folders below the destination that the last
// resolution went through, as host bytes joined by '/' (WalkLength of them);
// Held the open ones among them, shallowest first, each with its depth and
// where its name ends in Walk. Every level down to DenseDepth is held, below
// it one in every SparseStep, and the deepest always, so that a folder
// anywhere is reached from a held one in fewer than SparseStep opens.
constexpr uint16_t DenseDepth = 32;
constexpr uint16_t SparseStep = 32;
constexpr uint16_t HeldMax = DenseDepth + HostPathMax / 2 / SparseStep + 2;
struct Level {
    uint16_t depth;
    uint16_t end;
    int fd;
};
char Walk[HostPathMax];
size_t WalkLength;
Level Held[HeldMax];
uint16_t HeldCount;

bool KeptForGood(uint16_t depth) { return depth <= DenseDepth || depth % SparseStep == 0; }

// Keeps the held levels that the first keep bytes of Walk still name.
void TrimWalk(size_t keep) {
    while (HeldCount > 0 && Held[HeldCount - 1].end > keep) sys::Close(Held[--HeldCount].fd);
    WalkLength = HeldCount ? Held[HeldCount - 1].end : 0;
}

// Closes every held level but the deepest: what a process short of
// descriptors gives back before it tries again.
bool ThinWalk() {
    if (HeldCount < 2) return false;
    for (uint16_t i = 0; i + 1 < HeldCount; ++i) sys::Close(Held[i].fd);
    Held[0] = Held[HeldCount - 1];
    HeldCount = 1;
    return true;
}

// The folder component (bytes [from, to) of relative), opened below fd and
// held as the deepest level; 0 or an errno value or HostLinkInPath.
int Descend(int fd, char* relative, size_t from, size_t to) {
    char* name = relative + from;
    const char saved = relative[to];
    name[to - from] = 0;
    long next = sys::OpenAt(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next == -sys::EMFILE || next == -sys::ENFILE) {
        ThinWalk();
        next = sys::OpenAt(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    int error = 0;
    if (next < 0) {
        error = static_cast<int>(-next);
        sys::Stat st;
        if (sys::StatAt(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && sys::IsLink(st.Mode())) error = HostLinkInPath;
    }
    name[to - from] = saved;
    if (error) return error;
    const uint16_t depth = HeldCount ? static_cast<uint16_t>(Held[HeldCount - 1].depth + 1) : 1;
    // The deepest level was held only for being the deepest.
    if (HeldCount && !KeptForGood(Held[HeldCount - 1].depth)) sys::Close(Held[--HeldCount].fd);
    if (HeldCount == HeldMax) ThinWalk();
    if (WalkLength) Walk[WalkLength++] = '/';
    for (size_t i = from; i < to; ++i) Walk[WalkLength++] = relative[i];
    Held[HeldCount++] = Level{depth, static_cast<uint16_t>(WalkLength), static_cast<int>(next)};
    return 0;
}

bool HasDrive(const char* dos) {
    return ((dos[0] >= 'A' && dos[0] <= 'Z') || (dos[0] >= 'a' && dos[0] <= 'z')) && dos[1] == ':';
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// One byte of a DOS path in its host form: a backslash is '/'; with glyphs
// (the part that comes from the archive) a byte of the code page's upper
// half is its glyph in UTF-8, as file names are on Linux. The user's own
// words (the destination, the program's path) are host bytes already.
// False when it does not fit.
bool PutHostByte(char c, bool glyphs, char* out, size_t* n) {
    char glyph[3] = {c, 0, 0};
    uint8_t count = 1;
    if (c == '\\') glyph[0] = '/';
    else if (glyphs) count = Cp437ToUtf8(static_cast<uint8_t>(c), glyph);
    if (*n + count >= HostPathMax) return false;
    for (uint8_t i = 0; i < count; ++i) out[(*n)++] = glyph[i];
    return true;
}

}  // namespace

void HostUseLongNames(bool on) { LongNames = on; }

void HostForgetWalk() { TrimWalk(0); }

bool HostGiveBackFolders() { return ThinWalk(); }

void HostConfineBelow(const char* dosPrefix) {
    HostForgetWalk();
    Confined = false;
    if (RootFd >= 0) sys::Close(RootFd);
    RootFd = -1;
    if (!dosPrefix) return;
    const size_t n = text::Length(dosPrefix);
    if (n >= HostPathMax) return;
    text::Copy(ConfinedPrefix, dosPrefix, n + 1);
    ConfinedLength = n;
    Confined = true;
}

bool HostPath(const char* dos, char* out) {
    size_t n = 0;
    for (size_t i = HasDrive(dos) ? 2 : 0; dos[i]; ++i)
        if (!PutHostByte(dos[i], false, out, &n)) return false;
    out[n] = 0;
    return true;
}

int ResolveHostPath(const char* dos, HostTarget& target) {
    target.dirFd = AT_FDCWD;
    target.owned = false;
    target.leaf = target.storage;
    // The program's own file, by the path the system gave: not a DOS path (a
    // backslash in it is part of a name) and not one below the destination
    // ("./SETUP.EXE" started in the folder it unpacks into).
    if (text::Equal(dos, HostOwnPath())) {
        const size_t length = text::Length(dos);
        if (length >= HostPathMax) return sys::ENAMETOOLONG;
        text::Copy(target.storage, dos, length + 1);
        return 0;
    }
    // The destination itself, a path that only shares its first letters, and
    // (with no destination word) an absolute path are the user's own: the
    // whole path, as the system resolves it.
    const char* rest = dos + ConfinedLength;
    // A long name is below the destination whatever it starts with: "c:"
    // there is a folder of that name, not a drive.
    if (!Confined || !text::StartsWith(dos, ConfinedPrefix, ConfinedLength) || *rest == 0 || IsSeparator(*rest) ||
        (ConfinedLength == 0 && HasDrive(dos) && !LongNames) ||
        (ConfinedLength > 0 && !IsSeparator(ConfinedPrefix[ConfinedLength - 1]) &&
         ConfinedPrefix[ConfinedLength - 1] != ':'))
        return HostPath(dos, target.storage) ? 0 : sys::ENAMETOOLONG;

    char root[HostPathMax];
    if (!HostPath(ConfinedPrefix, root)) return sys::ENAMETOOLONG;
    size_t rootLength = text::Length(root);
    while (rootLength > 1 && root[rootLength - 1] == '/') root[--rootLength] = 0;
    char* relative = target.storage;
    size_t n = 0;
    for (const char* p = rest; *p; ++p)
        if (!PutHostByte(*p, !LongNames, relative, &n)) return sys::ENAMETOOLONG;
    relative[n] = 0;

    // A "." or ".." component, or an empty folder name, is refused before
    // anything is opened.
    size_t folderEnd = 0;  // where the folder part of relative ends
    for (size_t start = 0, i = 0;; ++i) {
        if (relative[i] != '/' && relative[i] != 0) continue;
        const size_t length = i - start;
        const bool last = relative[i] == 0;
        if ((length == 1 && relative[start] == '.') ||
            (length == 2 && relative[start] == '.' && relative[start + 1] == '.') || (!last && length == 0))
            return HostLinkInPath;
        if (last) break;
        folderEnd = i;
        start = i + 1;
    }

    if (RootFd < 0) {
        HostForgetWalk();
        const long opened = sys::OpenAt(AT_FDCWD, rootLength ? root : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (opened < 0) return static_cast<int>(-opened);
        RootFd = static_cast<int>(opened);
    }
    // The deepest held level that is a folder of this path: the length they
    // share, cut back to a boundary of both.
    size_t shared = 0;
    while (shared < WalkLength && shared < folderEnd && Walk[shared] == relative[shared]) ++shared;
    const bool atBoundary = (shared == WalkLength || Walk[shared] == '/') && (shared == folderEnd || relative[shared] == '/');
    if (!atBoundary && shared > 0) {
        do --shared;
        while (shared > 0 && Walk[shared] != '/');
    }
    TrimWalk(shared);
    size_t at = WalkLength ? WalkLength + 1 : 0;
    while (at < folderEnd) {
        size_t end = at;
        while (end < folderEnd && relative[end] != '/') ++end;
        const int error = Descend(HeldCount ? Held[HeldCount - 1].fd : RootFd, relative, at, end);
        if (error) return error;
        at = end + 1;
    }
    target.dirFd = HeldCount ? Held[HeldCount - 1].fd : RootFd;
    target.owned = false;
    target.leaf = folderEnd ? relative + folderEnd + 1 : relative;
    return 0;
}

int HostKeepTarget(HostTarget& target) {
    if (target.owned || target.dirFd == AT_FDCWD || target.dirFd == RootFd) return 0;
    long copy = sys::FileControl(target.dirFd, F_DUPFD_CLOEXEC, 0);
    if (copy == -sys::EMFILE || copy == -sys::ENFILE) {
        // The target's folder is the deepest held: thinning keeps it.
        ThinWalk();
        copy = sys::FileControl(target.dirFd, F_DUPFD_CLOEXEC, 0);
    }
    if (copy < 0) {
        ReleaseHostTarget(target);
        return static_cast<int>(-copy);
    }
    target.dirFd = static_cast<int>(copy);
    target.owned = true;
    return 0;
}

void ReleaseHostTarget(HostTarget& target) {
    if (target.owned) sys::Close(target.dirFd);
    target.dirFd = AT_FDCWD;
    target.owned = false;
}
