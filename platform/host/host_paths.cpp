#include "platform/host/host_paths.h"

#include "archive/cp437.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

char ConfinedPrefix[HostPathMax];
size_t ConfinedLength;
bool Confined;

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

void HostConfineBelow(const char* dosPrefix) {
    Confined = false;
    if (!dosPrefix) return;
    const size_t n = strlen(dosPrefix);
    if (n >= HostPathMax) return;
    memcpy(ConfinedPrefix, dosPrefix, n + 1);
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
    if (!HostPath(dos, target.storage)) return ENAMETOOLONG;
    if (!Confined || strncmp(dos, ConfinedPrefix, ConfinedLength) != 0) return 0;
    const char* rest = dos + ConfinedLength;
    // The destination itself, a path that only shares its first letters, and
    // (with no destination word) an absolute path are the user's own.
    if (*rest == 0 || IsSeparator(*rest)) return 0;
    if (ConfinedLength == 0 && HasDrive(dos)) return 0;
    if (ConfinedLength > 0 && !IsSeparator(ConfinedPrefix[ConfinedLength - 1]) &&
        ConfinedPrefix[ConfinedLength - 1] != ':')
        return 0;

    char root[HostPathMax];
    if (!HostPath(ConfinedPrefix, root)) return ENAMETOOLONG;
    size_t rootLength = strlen(root);
    while (rootLength > 1 && root[rootLength - 1] == '/') root[--rootLength] = 0;
    char* relative = target.storage;
    size_t n = 0;
    for (const char* p = rest; *p; ++p)
        if (!PutHostByte(*p, true, relative, &n)) return ENAMETOOLONG;
    relative[n] = 0;

    int fd = open(rootLength ? root : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    char* component = relative;
    for (;;) {
        char* slash = strchr(component, '/');
        const bool last = slash == nullptr;
        if (!last) *slash = 0;
        if (strcmp(component, ".") == 0 || strcmp(component, "..") == 0 || (!last && *component == 0)) {
            close(fd);
            return HostLinkInPath;
        }
        if (last) break;
        const int next = openat(fd, component, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            int error = errno;
            struct stat st;
            if (fstatat(fd, component, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) error = HostLinkInPath;
            close(fd);
            return error;
        }
        close(fd);
        fd = next;
        component = slash + 1;
    }
    target.dirFd = fd;
    target.leaf = component;
    return 0;
}

void ReleaseHostTarget(HostTarget& target) {
    if (target.dirFd != AT_FDCWD) close(target.dirFd);
    target.dirFd = AT_FDCWD;
}
