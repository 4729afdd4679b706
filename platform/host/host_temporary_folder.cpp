#include "platform/host/host_temporary_folder.h"

#include <stdint.h>

#include "platform/host/host_errors.h"
#include "platform/host/host_hooks.h"
#include "platform/host/host_paths.h"
#include "platform/host/host_process.h"
#include "platform/host/host_signals.h"
#include "platform/host/host_syscalls.h"
#include "platform/host/host_text.h"
#include "platform/program_services.h"

namespace {

bool Keep;
bool Made;
volatile bool Removing;
int ParentFd = -1;
int FolderFd = -1;
uint64_t FolderDevice;
uint64_t FolderInode;
char Name[32];
char FolderPath[HostPathMax];

constexpr int NameTries = 64;

const char* TemporaryBase() {
    for (char** e = HostEnvironmentStrings(); e && *e; ++e)
        if (text::StartsWith(*e, "TMPDIR=", 7) && (*e)[7]) return *e + 7;
    return "/tmp";
}

// sfx- and ten letters or digits from the kernel's random source.
void ChooseName(int attempt) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    uint8_t bytes[10];
    if (sys::Random(bytes, sizeof bytes) != static_cast<long>(sizeof bytes)) {
        // Without getrandom (kernels before 3.17) the process id and the
        // attempt still make the name one no other run is using.
        uint64_t x = static_cast<uint64_t>(sys::ProcessId()) * 1000003u + static_cast<uint64_t>(attempt) * 7919u;
        for (auto& b : bytes) {
            x = x * 6364136223846793005u + 1442695040888963407u;
            b = static_cast<uint8_t>(x >> 56);
        }
    }
    text::Builder b(Name, sizeof Name);
    b.Put("sfx-");
    for (uint8_t v : bytes) {
        const char one[] = {letters[v % 36], 0};
        b.Put(one);
    }
}

// The entries of the folder at fd other than folders are removed; the name
// of one folder in it goes to sub. 1: a folder was found; 0: the folder is
// empty; -1: something could not be removed.
uint8_t Entries[8192] __attribute__((aligned(8)));
int ScanFolder(int fd, char* sub) {
    bool removed;
    do {
        removed = false;
        bool found = false;
        if (sys::Seek(fd, 0, 0) < 0) return -1;
        for (;;) {
            const long n = sys::ReadDirectory(fd, Entries, sizeof Entries);
            if (n < 0) return -1;
            if (n == 0) break;
            for (long at = 0; at < n;) {
                uint16_t size;
                __builtin_memcpy(&size, Entries + at + 16, sizeof size);
                const char* name = reinterpret_cast<const char*>(Entries + at + 19);
                at += size;
                if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
                sys::Stat st;
                const long s = sys::StatAt(fd, name, &st, AT_SYMLINK_NOFOLLOW);
                if (s == -sys::ENOENT) continue;
                if (s < 0) return -1;
                if (sys::IsDirectory(st.Mode())) {
                    if (!found && text::Length(name) < 256) {
                        text::Copy(sub, name, text::Length(name) + 1);
                        found = true;
                    }
                    continue;
                }
                long r = sys::UnlinkAt(fd, name, 0);
                if (r == -sys::EACCES || r == -sys::EPERM) {
                    sys::ChangeMode(fd, 0700);
                    r = sys::UnlinkAt(fd, name, 0);
                }
                if (r < 0 && r != -sys::ENOENT) return -1;
                removed = true;
            }
        }
        if (found) return 1;
    } while (removed);
    return 0;
}

// Empties the folder at root, one innermost folder at a time: each round
// walks down from root to a folder with no folder in it, holding two
// folders open, whatever the depth.
bool EmptyFolder(int root) {
    static char sub[256];
    static char inParent[256];
    for (;;) {
        long fd = sys::OpenAt(root, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return false;
        long parent = -1;
        for (;;) {
            const int found = ScanFolder(static_cast<int>(fd), sub);
            if (found < 0) break;
            if (found == 1) {
                const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
                long child = sys::OpenAt(static_cast<int>(fd), sub, flags);
                if (child == -sys::EACCES) {
                    sys::ChangeModeAt(static_cast<int>(fd), sub, 0700);
                    child = sys::OpenAt(static_cast<int>(fd), sub, flags);
                }
                sys::Stat st;
                if (child >= 0 && (sys::StatOf(static_cast<int>(child), &st) < 0 || st.Device() != FolderDevice)) {
                    // Something mounted inside: never entered, never removed.
                    sys::Close(static_cast<int>(child));
                    child = -1;
                }
                if (child < 0) break;
                if (parent >= 0) sys::Close(static_cast<int>(parent));
                parent = fd;
                fd = child;
                text::Copy(inParent, sub, text::Length(sub) + 1);
                continue;
            }
            sys::Close(static_cast<int>(fd));
            fd = -1;
            if (parent < 0) return true;
            const long removed = sys::UnlinkAt(static_cast<int>(parent), inParent, AT_REMOVEDIR);
            sys::Close(static_cast<int>(parent));
            parent = -1;
            if (removed < 0) return false;
            break;
        }
        if (fd >= 0) {
            // A failure above: give up with the rest in place.
            sys::Close(static_cast<int>(fd));
            if (parent >= 0) sys::Close(static_cast<int>(parent));
            return false;
        }
    }
}

}  // namespace

void HostSetKeepTemporaryFolder(bool keep) { Keep = keep; }

uint8_t DosMakeTemporaryFolder(uint16_t* error) {
    const char* base = TemporaryBase();
    if (!HookInstallerAllowed()) {
        *error = 5;
        text::Builder(FolderPath, sizeof FolderPath).Put(base);
        return 0;
    }
    const long parent = sys::OpenAt(AT_FDCWD, base, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) {
        *error = HostDosCode(-parent, false);
        text::Builder(FolderPath, sizeof FolderPath).Put(base);
        return 0;
    }
    long made = -sys::EEXIST;
    for (int attempt = 0; attempt < NameTries && made == -sys::EEXIST; ++attempt) {
        ChooseName(attempt);
        made = sys::MakeDirectoryAt(static_cast<int>(parent), Name, 0700);
    }
    text::Builder path(FolderPath, sizeof FolderPath);
    path.Put(base);
    if (base[text::Length(base) - 1] != '/') path.Put("/");
    path.Put(Name);
    long fd = made < 0 ? made : sys::OpenAt(static_cast<int>(parent), Name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    sys::Stat st;
    if (fd >= 0 && sys::StatOf(static_cast<int>(fd), &st) < 0) {
        sys::Close(static_cast<int>(fd));
        fd = -sys::EIO;
    }
    if (fd < 0 || path.used + 1 >= sizeof FolderPath) {
        if (made == 0) sys::UnlinkAt(static_cast<int>(parent), Name, AT_REMOVEDIR);
        if (fd >= 0) sys::Close(static_cast<int>(fd));
        sys::Close(static_cast<int>(parent));
        *error = HostDosCode(fd < 0 ? -fd : static_cast<long>(sys::ENAMETOOLONG), true);
        return 0;
    }
    // Exactly 0700, whatever the umask took away.
    sys::ChangeMode(static_cast<int>(fd), 0700);
    ParentFd = static_cast<int>(parent);
    FolderFd = static_cast<int>(fd);
    FolderDevice = st.Device();
    FolderInode = st.Inode();
    Made = true;
    sys::ChangeDirectoryTo(FolderFd);
    return 1;
}

const char* DosTemporaryFolder() { return FolderPath; }

uint8_t DosKeepTemporaryFolder() { return Keep ? 1 : 0; }

bool HostRemoveTemporaryFolder() {
    if (!Made || Keep || Removing) return true;
    Removing = true;
    sys::ChangeDirectoryTo(ParentFd);
    bool ok = EmptyFolder(FolderFd);
    if (ok) {
        // Removed by its name only while that name is still this folder.
        sys::Stat st;
        ok = sys::StatAt(ParentFd, Name, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.Device() == FolderDevice &&
             st.Inode() == FolderInode && sys::UnlinkAt(ParentFd, Name, AT_REMOVEDIR) == 0;
    }
    sys::Close(FolderFd);
    sys::Close(ParentFd);
    Made = false;
    Removing = false;
    return ok;
}

uint8_t DosRemoveTemporaryFolder() {
    // An interrupt waits until the removal is done, rather than end it half way.
    HostHoldSignals(true);
    // The folders below it that the extraction's walk still holds go first.
    HostForgetWalk();
    const bool removed = HostRemoveTemporaryFolder();
    HostHoldSignals(false);
    return removed ? 1 : 0;
}
