#include "platform/host/host_paths.h"

#include "format/cp437.h"
#include "platform/host/host_syscalls.h"
#include "platform/host/host_text.h"

namespace {

char ConfinedPrefix[HostPathMax];
size_t ConfinedLength;
bool Confined;
int RootFd = -1;  // the destination, once opened
bool LongNames;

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

void HostConfineBelow(const char* dosPrefix) {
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
    target.leaf = target.storage;
    if (!HostPath(dos, target.storage)) return sys::ENAMETOOLONG;
    if (!Confined || !text::StartsWith(dos, ConfinedPrefix, ConfinedLength)) return 0;
    const char* rest = dos + ConfinedLength;
    // The destination itself, a path that only shares its first letters, and
    // (with no destination word) an absolute path are the user's own.
    if (*rest == 0 || IsSeparator(*rest)) return 0;
    // A long name is below the destination whatever it starts with: "c:"
    // there is a folder of that name, not a drive.
    if (ConfinedLength == 0 && HasDrive(dos) && !LongNames) return 0;
    if (ConfinedLength > 0 && !IsSeparator(ConfinedPrefix[ConfinedLength - 1]) &&
        ConfinedPrefix[ConfinedLength - 1] != ':')
        return 0;

    char root[HostPathMax];
    if (!HostPath(ConfinedPrefix, root)) return sys::ENAMETOOLONG;
    size_t rootLength = text::Length(root);
    while (rootLength > 1 && root[rootLength - 1] == '/') root[--rootLength] = 0;
    char* relative = target.storage;
    size_t n = 0;
    for (const char* p = rest; *p; ++p)
        if (!PutHostByte(*p, !LongNames, relative, &n)) return sys::ENAMETOOLONG;
    relative[n] = 0;

    if (RootFd < 0) {
        const long opened = sys::OpenAt(AT_FDCWD, rootLength ? root : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (opened < 0) return static_cast<int>(-opened);
        RootFd = static_cast<int>(opened);
    }
    int fd = RootFd;
    // Every folder below the destination is this resolution's own.
    auto drop = [](int folder) {
        if (folder != RootFd) sys::Close(folder);
    };
    char* component = relative;
    for (;;) {
        char* slash = text::Find(component, '/');
        const bool last = slash == nullptr;
        if (!last) *slash = 0;
        if (text::Equal(component, ".") || text::Equal(component, "..") || (!last && *component == 0)) {
            drop(fd);
            return HostLinkInPath;
        }
        if (last) break;
        const long next = sys::OpenAt(fd, component, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            int error = static_cast<int>(-next);
            sys::Stat st;
            if (sys::StatAt(fd, component, &st, AT_SYMLINK_NOFOLLOW) == 0 && sys::IsLink(st.Mode()))
                error = HostLinkInPath;
            drop(fd);
            return error;
        }
        drop(fd);
        fd = static_cast<int>(next);
        component = slash + 1;
    }
    target.dirFd = fd;
    target.owned = fd != RootFd;
    target.leaf = component;
    return 0;
}

void ReleaseHostTarget(HostTarget& target) {
    if (target.owned) sys::Close(target.dirFd);
    target.dirFd = AT_FDCWD;
    target.owned = false;
}
