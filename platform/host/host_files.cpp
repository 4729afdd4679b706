#include "platform/host/host_files.h"

#include <stddef.h>
#include <stdint.h>

#include "platform/dos_services.h"
#include "platform/host/host_console.h"
#include "platform/host/host_dos_dates.h"
#include "platform/host/host_errors.h"
#include "platform/host/host_hooks.h"
#include "platform/host/host_paths.h"
#include "platform/host/host_process.h"
#include "platform/host/host_syscalls.h"
#include "platform/host/host_text.h"

namespace {

constexpr uint16_t FirstHandle = 5;
constexpr uint16_t HandleLimit = 20;
constexpr size_t CacheSize = 65536;
constexpr size_t DirectReadMinimum = 4096;

struct Handle {
    bool used;
    bool created;  // made by DosCreateFile and still open: removed at an interrupt
    bool writable;
    int fd;
    int dirFd;     // the folder that holds a file it made (AT_FDCWD outside the destination)
    bool ownsDir;  // dirFd is the handle's own (else the kept destination)
    uint32_t position;
    bool cached;   // cache holds cacheLength bytes from cacheStart
    uint32_t cacheStart;
    uint32_t cacheLength;
    char path[HostPathMax];
};

Handle Handles[HandleLimit];
// One read cache per handle, in static memory: the program allocates nothing.
uint8_t Caches[HandleLimit][CacheSize];

uint8_t DefaultTransferArea[128];
void* TransferAddress = DefaultTransferArea;

// The permission bits of the files DosCreateFile makes (DosSetCreateMode).
uint16_t CreateMode = 0666;

DosResult Ok(uint16_t value) { return DosResult{value, 0}; }
DosResult Fail(uint16_t code) { return DosResult{code, 1}; }

Handle* Lookup(uint16_t handle) {
    if (handle < FirstHandle || handle >= HandleLimit || !Handles[handle].used) return nullptr;
    return &Handles[handle];
}

int FreeSlot() {
    for (uint16_t h = FirstHandle; h < HandleLimit; ++h)
        if (!Handles[h].used) return h;
    return -1;
}

// No write permission bit for anyone: a read-only file, also for root.
bool ReadOnly(const sys::Stat& st) { return (st.Mode() & 0222) == 0; }

// Takes over fd, and the folder of target (which stays open with the file,
// so that an interrupt removes the file by its name in that very folder).
DosResult Install(int fd, bool created, bool writable, HostTarget& target) {
    int slot = FreeSlot();
    if (slot < 0) {
        sys::Close(fd);
        ReleaseHostTarget(target);
        return Fail(DosErrorNoHandles);
    }
    // Only a file the handle made needs its folder (to be removed by name):
    // a folder of the kept walk is then the handle's own copy, as the walk
    // may move on before the handle is closed.
    if (!created) ReleaseHostTarget(target);
    const int kept = HostKeepTarget(target);
    if (kept) {
        sys::Close(fd);
        return Fail(HostDosCode(kept, false));
    }
    Handle& h = Handles[slot];
    h.used = true;
    h.created = created;
    h.writable = writable;
    h.fd = fd;
    // The destination itself stays open for the run, so a handle there only
    // borrows it.
    h.dirFd = target.dirFd;
    h.ownsDir = target.owned;
    target.dirFd = AT_FDCWD;
    target.owned = false;
    h.position = 0;
    h.cached = false;
    h.cacheStart = 0;
    h.cacheLength = 0;
    text::Builder(h.path, HostPathMax).Put(target.leaf);
    return Ok(static_cast<uint16_t>(slot));
}

// Reads at the handle's position into p, all of count unless the file ends.
long ReadAt(Handle& h, uint8_t* p, size_t count) {
    size_t got = 0;
    while (got < count) {
        const long r = sys::ReadAt(h.fd, p + got, count - got, int64_t{h.position} + static_cast<int64_t>(got));
        if (r < 0) {
            if (r == -sys::EINTR) continue;
            return -1;
        }
        if (r == 0) break;
        got += static_cast<size_t>(r);
    }
    return static_cast<long>(got);
}

// The folders the walk holds are given back, and the open tried once more,
// when the process may open no more files.
bool ShortOfDescriptors(long result) { return result == -sys::EMFILE || result == -sys::ENFILE; }

// The two DOS paths up to their last separator are the same bytes.
bool SameFolder(const char* a, const char* b) {
    size_t folderA = 0;
    size_t folderB = 0;
    for (size_t i = 0; a[i]; ++i)
        if (a[i] == '\\' || a[i] == '/') folderA = i + 1;
    for (size_t i = 0; b[i]; ++i)
        if (b[i] == '\\' || b[i] == '/') folderB = i + 1;
    if (folderA != folderB) return false;
    for (size_t i = 0; i < folderA; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

}  // namespace

void HostCloseAllHandles() {
    for (uint16_t i = FirstHandle; i < HandleLimit; ++i)
        if (Handles[i].used) DosClose(i);
}

void HostRemoveCreatedFiles() {
    for (Handle& h : Handles) {
        if (h.used && h.created) {
            sys::Close(h.fd);
            sys::UnlinkAt(h.dirFd, h.path, 0);
        }
    }
}

void* DosGetTransferAddress() { return TransferAddress; }
void DosSetTransferAddress(void* area) { TransferAddress = area; }

namespace {

// A service on one name in its folder: act(folder, leaf) gives 0 or an
// errno value, negated; creating says how an error reads in DOS's terms.
template <class Act>
DosResult OnLeaf(HostService service, const char* path, bool creating, Act act) {
    uint16_t code;
    if (HookFail(service, &code)) return Fail(code);
    HostTarget t;
    const int error = ResolveHostPath(path, t);
    if (error) return Fail(HostDosCode(error, creating));
    const long done = act(t.dirFd, t.leaf);
    ReleaseHostTarget(t);
    if (done != 0) return Fail(HostDosCode(-done, creating));
    return Ok(0);
}

}  // namespace

DosResult DosCreateDirectory(const char* path) {
    return OnLeaf(ServiceCreateDirectory, path, true,
                  [](int folder, const char* leaf) { return sys::MakeDirectoryAt(folder, leaf, 0777); });
}

DosResult DosCreateFile(const char* path, uint16_t) {
    uint16_t code;
    if (HookFail(ServiceCreate, &code)) return Fail(code);
    HostTarget t;
    const int error = ResolveHostPath(path, t);
    if (error) return Fail(HostDosCode(error, true));
    if (FreeSlot() < 0) {
        ReleaseHostTarget(t);
        return Fail(DosErrorNoHandles);
    }
    // The folder is the handle's before the file exists, so that nothing is
    // made that the handle could not then remove.
    const int kept = HostKeepTarget(t);
    if (kept) return Fail(HostDosCode(kept, true));
    // A new file needs no look first. Only a regular file may be truncated:
    // a directory, a pipe, a device or a link in the way is access denied,
    // as DOS says for a directory. The open does not follow a link either,
    // should one appear after the check.
    long fd = sys::OpenAt(t.dirFd, t.leaf, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, CreateMode);
    if (ShortOfDescriptors(fd) && HostGiveBackFolders())
        fd = sys::OpenAt(t.dirFd, t.leaf, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, CreateMode);
    if (fd == -sys::EEXIST) {
        sys::Stat st;
        if (sys::StatAt(t.dirFd, t.leaf, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            (!sys::IsRegular(st.Mode()) || ReadOnly(st))) {
            ReleaseHostTarget(t);
            return Fail(DosErrorAccessDenied);
        }
        fd = sys::OpenAt(t.dirFd, t.leaf, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, CreateMode);
    }
    if (fd < 0) {
        ReleaseHostTarget(t);
        return Fail(fd == -sys::ELOOP ? uint16_t{DosErrorAccessDenied} : HostDosCode(-fd, true));
    }
    return Install(static_cast<int>(fd), true, true, t);
}

DosResult DosOpenFile(const char* path, uint8_t mode) {
    uint16_t code;
    if (HookFail(ServiceOpen, &code)) return Fail(code);
    const uint8_t access = mode & 3;
    if (access > DosOpenReadWrite) return Fail(DosErrorInvalidAccess);
    HostTarget t;
    const int error = ResolveHostPath(path, t);
    if (error) return Fail(HostDosCode(error, false));
    const bool confined = t.dirFd != AT_FDCWD;
    sys::Stat st;
    int flags = access == DosOpenRead ? O_RDONLY : access == DosOpenWrite ? O_WRONLY : O_RDWR;
    const long found = sys::StatAt(t.dirFd, t.leaf, &st, confined ? AT_SYMLINK_NOFOLLOW : 0);
    if (found == -sys::ENOENT) {
        // Nothing of that name, not even a link: no open can find it either.
        ReleaseHostTarget(t);
        return Fail(HostDosCode(sys::ENOENT, false));
    }
    if (found == 0) {
        const uint32_t m = st.Mode();
        if (sys::IsDirectory(m) || (access != DosOpenRead && !sys::IsLink(m) && (!sys::IsRegular(m) || ReadOnly(st)))) {
            ReleaseHostTarget(t);
            return Fail(DosErrorAccessDenied);
        }
        // Below the destination a link opens as itself: the handle reads and
        // writes nothing, but tells that the name is taken and may be
        // replaced. Anything else that is not a regular file opens without
        // waiting for a writer.
        if (confined && sys::IsLink(m)) flags = O_PATH;
        else if (confined && !sys::IsRegular(m)) flags |= O_NONBLOCK;
    }
    long fd = sys::OpenAt(t.dirFd, t.leaf, flags | (confined ? O_NOFOLLOW : 0) | O_CLOEXEC);
    if (ShortOfDescriptors(fd) && HostGiveBackFolders())
        fd = sys::OpenAt(t.dirFd, t.leaf, flags | (confined ? O_NOFOLLOW : 0) | O_CLOEXEC);
    if (fd < 0) {
        ReleaseHostTarget(t);
        return Fail(HostDosCode(-fd, false));
    }
    return Install(static_cast<int>(fd), false, access != DosOpenRead && flags != O_PATH, t);
}

DosResult DosClose(uint16_t handle) {
    uint16_t code;
    if (HookFail(ServiceClose, &code)) return Fail(code);
    Handle* h = Lookup(handle);
    if (!h) return Fail(DosErrorInvalidHandle);
    sys::Close(h->fd);
    if (h->ownsDir) sys::Close(h->dirFd);
    h->dirFd = AT_FDCWD;
    h->ownsDir = false;
    h->cached = false;
    h->used = false;
    h->created = false;
    return Ok(0);
}

DosResult DosRead(uint16_t handle, void* buffer, uint16_t count) {
    uint16_t code;
    if (HookFail(ServiceRead, &code)) return Fail(code);
    HostPaceConsole();
    Handle* h = Lookup(handle);
    if (!h) return Fail(DosErrorInvalidHandle);
    if (count == 0) return Ok(0);
    uint8_t* out = static_cast<uint8_t*>(buffer);
    const uint32_t pos = h->position;
    uint8_t* const cache = Caches[h - Handles];
    if (!h->writable && h->cached && pos >= h->cacheStart &&
        static_cast<uint64_t>(pos) + count <= static_cast<uint64_t>(h->cacheStart) + h->cacheLength) {
        text::Copy(out, cache + (pos - h->cacheStart), count);
        h->position += count;
        return Ok(count);
    }
    if (h->writable || count >= DirectReadMinimum) {
        const long got = ReadAt(*h, out, count);
        if (got < 0) return Fail(DosErrorReadFault);
        h->position += static_cast<uint32_t>(got);
        return Ok(static_cast<uint16_t>(got));
    }
    const long got = ReadAt(*h, cache, CacheSize);
    if (got < 0) {
        h->cached = false;
        return Fail(DosErrorReadFault);
    }
    h->cached = true;
    h->cacheStart = pos;
    h->cacheLength = static_cast<uint32_t>(got);
    const uint16_t n = static_cast<uint16_t>(got < count ? got : count);
    text::Copy(out, cache, n);
    h->position += n;
    return Ok(n);
}

DosResult DosWrite(uint16_t handle, const void* buffer, uint16_t count) {
    uint16_t code;
    if (HookFail(ServiceWrite, &code)) return Fail(code);
    HostPaceConsole();
    Handle* h = Lookup(handle);
    if (!h) return Fail(DosErrorInvalidHandle);
    if (!h->writable) return Fail(DosErrorAccessDenied);
    const uint16_t asked = HookWriteCount(count);
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    size_t done = 0;
    while (done < asked) {
        const long w = sys::WriteAt(h->fd, p + done, asked - done, int64_t{h->position} + static_cast<int64_t>(done));
        if (w < 0) {
            if (w == -sys::EINTR) continue;
            // A full disk, or a file-size limit reached: a short count.
            if (w == -sys::ENOSPC || w == -sys::EDQUOT || w == -sys::EFBIG) break;
            if (done == 0) return Fail(DosErrorWriteFault);
            break;
        }
        done += static_cast<size_t>(w);
    }
    if (count == 0 && sys::Truncate(h->fd, int64_t{h->position}) != 0) return Fail(DosErrorWriteFault);
    h->position += static_cast<uint32_t>(done);
    return Ok(static_cast<uint16_t>(done));
}

DosResult DosOpenToReplace(const char* path) {
    const DosResult r = DosOpenFile(path, DosOpenWrite);
    if (!r.carry || r.value != DosErrorAccessDenied) return r;
    HostTarget t;
    if (ResolveHostPath(path, t)) return r;
    sys::Stat st;
    const bool readOnlyFile = sys::StatAt(t.dirFd, t.leaf, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                              sys::IsRegular(st.Mode()) && ReadOnly(st);
    ReleaseHostTarget(t);
    // What the stub made read-only (a record's mode 0444) is replaced on the
    // next run with /W, as sfxtool extract --overwrite replaces it.
    return readOnlyFile ? DosOpenFile(path, DosOpenRead) : r;
}

DosResult DosDelete(const char* path) {
    // Without AT_REMOVEDIR a folder is never removed (EISDIR: access denied).
    return OnLeaf(ServiceDelete, path, false,
                  [](int folder, const char* leaf) { return sys::UnlinkAt(folder, leaf, 0); });
}

namespace {

// Resolves both paths of a rename; 0 or an errno value, and on failure
// neither target holds anything.
int ResolveBoth(const char* oldPath, const char* newPath, HostTarget& from, HostTarget& to) {
    int error = ResolveHostPath(oldPath, from);
    // The second resolution keeps the walk where the first left it when both
    // name the same folder (a scratch file beside the file it replaces);
    // else the first path's folder must be its own.
    if (!error && !SameFolder(oldPath, newPath)) error = HostKeepTarget(from);
    if (error) return error;
    error = ResolveHostPath(newPath, to);
    if (error) ReleaseHostTarget(from);
    return error;
}

// DOS never renames over a file; nor does this, atomically where the file
// system (and the kernel) can say so. 0, -EEXIST or another errno value.
long RenameNoReplace(const HostTarget& from, const HostTarget& to) {
    const long done = sys::RenameAt(from.dirFd, from.leaf, to.dirFd, to.leaf, sys::RenameNoReplace);
    if (done != -sys::EINVAL && done != -sys::ENOSYS) return done;
    sys::Stat st;
    if (sys::StatAt(to.dirFd, to.leaf, &st, AT_SYMLINK_NOFOLLOW) == 0) return -sys::EEXIST;
    return sys::RenamePlainAt(from.dirFd, from.leaf, to.dirFd, to.leaf);
}

// Both folders given back, and what the rename gave in DOS's terms.
DosResult RenameResult(HostTarget& from, HostTarget& to, long done) {
    ReleaseHostTarget(from);
    ReleaseHostTarget(to);
    if (done != 0) return Fail(done == -sys::EEXIST ? uint16_t{DosErrorAccessDenied} : HostDosCode(-done, false));
    return Ok(0);
}

}  // namespace

DosResult DosRename(const char* oldPath, const char* newPath) {
    uint16_t code;
    if (HookFail(ServiceRename, &code)) return Fail(code);
    HostTarget from;
    HostTarget to;
    const int error = ResolveBoth(oldPath, newPath, from, to);
    if (error) return Fail(HostDosCode(error, false));
    return RenameResult(from, to, RenameNoReplace(from, to));
}

DosResult DosSeek(uint16_t handle, uint8_t origin, uint32_t offset, uint32_t* position) {
    uint16_t code;
    if (HookFail(ServiceSeek, &code)) return Fail(code);
    Handle* h = Lookup(handle);
    if (!h) return Fail(DosErrorInvalidHandle);
    uint32_t base = 0;
    if (origin == DosSeekFromCurrent) {
        base = h->position;
    } else if (origin == DosSeekFromEnd) {
        sys::Stat st;
        if (sys::StatOf(h->fd, &st) != 0) return Fail(DosErrorInvalidHandle);
        base = static_cast<uint32_t>(st.Size());
    } else if (origin != DosSeekFromStart) {
        return Fail(DosErrorInvalidFunction);
    }
    h->position = base + offset;  // 32-bit arithmetic, as DOS keeps the pointer
    *position = h->position;
    return Ok(static_cast<uint16_t>(h->position));
}

DosResult DosFindFirst(const char* path, uint16_t) {
    uint16_t code;
    if (HookFail(ServiceFindFirst, &code)) return Fail(code);
    HostTarget target;
    const int error = ResolveHostPath(path, target);
    if (error) return Fail(error == sys::ENOENT ? DosErrorFileNotFound : DosErrorPathNotFound);
    // Below the destination a link is found as the file it stands for.
    sys::Stat st;
    const long found =
        sys::StatAt(target.dirFd, target.leaf, &st, target.dirFd != AT_FDCWD ? AT_SYMLINK_NOFOLLOW : 0);
    char host[HostPathMax];
    text::Builder(host, sizeof host).Put(target.leaf);
    ReleaseHostTarget(target);
    if (found != 0) return Fail(found == -sys::ENOTDIR ? DosErrorPathNotFound : DosErrorFileNotFound);
    if (sys::IsDirectory(st.Mode())) return Fail(DosErrorNoMoreFiles);
    uint8_t* dta = static_cast<uint8_t*>(TransferAddress);
    text::Fill(dta, 0, DosSearchRecordSize);
    dta[DosFoundAttribute] = ReadOnly(st) ? DosAttributeReadOnly : DosAttributeArchive;
    HostLoadZoneOnce();
    const uint32_t stamp = HostCivilToDos(HostUtcToLocal(st.ModifiedSeconds()));
    const uint32_t size = static_cast<uint32_t>(st.Size());
    static_assert(DosFoundDate == DosFoundTime + 2, "the date follows the time");
    for (int i = 0; i < 4; ++i) dta[DosFoundTime + i] = static_cast<uint8_t>(stamp >> (8 * i));
    for (int i = 0; i < 4; ++i) dta[DosFoundSize + i] = static_cast<uint8_t>(size >> (8 * i));
    const char* base = text::FindLast(host, '/');
    base = base ? base + 1 : host;
    for (int i = 0; i < DosFoundNameLength && base[i]; ++i) dta[DosFoundName + i] = static_cast<uint8_t>(base[i]);
    return Ok(0);
}

DosResult DosSetFileDateTime(uint16_t handle, uint16_t date, uint16_t time) {
    uint16_t code;
    if (HookFail(ServiceSetDateTime, &code)) return Fail(code);
    Handle* h = Lookup(handle);
    if (!h) return Fail(DosErrorInvalidHandle);
    HostCivilTime local;
    if (!HostDosToCivil(date, time, &local)) return Fail(DosErrorInvalidFunction);
    HostLoadZoneOnce();
    const int64_t when = HostLocalToUtc(local);
    const sys::Timespec times[2] = {{0, sys::TimeOmit}, {when, 0}};
    const long set = sys::SetTimes(h->fd, times);
    if (set != 0) return Fail(HostDosCode(-set, false));
    return Ok(0);
}

void DosConfineBelow(const char* destDir) { HostConfineBelow(destDir); }

// ---- what the extension records ask for ---------------------------------

void DosUseLongNames(uint8_t on) { HostUseLongNames(on != 0); }

DosResult DosReplaceFile(const char* fromPath, const char* toPath) {
    uint16_t code;
    if (HookFail(ServiceRename, &code)) return Fail(code);
    HostTarget from;
    HostTarget to;
    const int error = ResolveBoth(fromPath, toPath, from, to);
    if (error) return Fail(HostDosCode(error, false));
    // The names exchanged, the old file (or link) is the one at fromPath
    // and goes. A folder that stood at toPath goes back where it was.
    sys::Stat st;
    long done = -sys::EINVAL;
    if (sys::StatAt(to.dirFd, to.leaf, &st, AT_SYMLINK_NOFOLLOW) == 0 && !sys::IsDirectory(st.Mode()))
        done = sys::RenameAt(from.dirFd, from.leaf, to.dirFd, to.leaf, sys::RenameExchange);
    if (done == 0) {
        // The old file's removal is a delete like any other (and fails as
        // one under the test seams): when it fails, the exchange is undone.
        const long removed = HookFail(ServiceDelete, &code) ? -sys::EACCES : sys::UnlinkAt(from.dirFd, from.leaf, 0);
        if (removed != 0) {
            sys::RenameAt(from.dirFd, from.leaf, to.dirFd, to.leaf, sys::RenameExchange);
            done = removed;
        }
    } else {
        // No exchange here (another file system, an older kernel, nothing
        // at toPath): the delete and the rename, as DOS does them.
        sys::UnlinkAt(to.dirFd, to.leaf, 0);
        done = RenameNoReplace(from, to);
    }
    return RenameResult(from, to, done);
}

// The kernel masks the bits by the umask as it creates the file.
void DosSetCreateMode(uint16_t mode) { CreateMode = mode & 0777; }

DosResult DosSetFileTimeExact(uint16_t handle, uint32_t secondsLow, int32_t secondsHigh, uint32_t nanoseconds) {
    uint16_t code;
    if (HookFail(ServiceSetDateTime, &code)) return Fail(code);
    Handle* h = Lookup(handle);
    if (!h) return Fail(DosErrorInvalidHandle);
    const int64_t seconds = int64_t{secondsHigh} * 4294967296 + secondsLow;
    const sys::Timespec times[2] = {{0, sys::TimeOmit}, {seconds, static_cast<long>(nanoseconds)}};
    const long set = sys::SetTimes(h->fd, times);
    if (set != 0) return Fail(HostDosCode(-set, false));
    return Ok(0);
}

int HostDescriptorOf(uint16_t handle) {
    const Handle* h = Lookup(handle);
    return h ? h->fd : -1;
}
