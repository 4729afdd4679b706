// The entries of a tree without data on Linux: symbolic links, second names
// of files, and the modes and times of folders, all below the destination
// and never through a link (host_paths.h resolves each path folder by
// folder without following one).
#include "platform/dos_services.h"
#include "platform/host/host_errors.h"
#include "platform/host/host_files.h"
#include "platform/host/host_paths.h"
#include "platform/host/host_syscalls.h"
#include "platform/host/host_text.h"

namespace {

DosResult Ok() { return DosResult{0, 0}; }
DosResult Fail(uint16_t code) { return DosResult{code, 1}; }

int64_t Seconds(uint32_t low, int32_t high) { return int64_t{high} * 4294967296 + low; }

FileIdentity IdentityOf(const sys::Stat& st) {
    const uint64_t device = st.Device(), inode = st.Inode();
    return FileIdentity{static_cast<uint32_t>(device), static_cast<uint32_t>(device >> 32),
                        static_cast<uint32_t>(inode), static_cast<uint32_t>(inode >> 32)};
}

// What a make of MakeBeside returns when what it made is not the file it
// was to name (and has been removed again): no system error.
constexpr long NotTheFile = -0x10000;

// Whether dir/leaf, not followed, is the regular file of identity file.
bool IsTheFile(int dir, const char* leaf, const FileIdentity& file) {
    sys::Stat st;
    return sys::StatAt(dir, leaf, &st, AT_SYMLINK_NOFOLLOW) == 0 && sys::IsRegular(st.Mode()) &&
           SameFile(IdentityOf(st), file);
}

// Puts the entry made at scratch (in dir) in place of leaf: never over a
// folder, over anything else only with replace.
long PutInPlace(int dir, const char* scratch, const char* leaf, bool replace) {
    sys::Stat st;
    const bool taken = sys::StatAt(dir, leaf, &st, AT_SYMLINK_NOFOLLOW) == 0;
    long done;
    if (taken && (!replace || sys::IsDirectory(st.Mode())))
        done = -sys::EEXIST;
    else if (replace)
        done = sys::RenamePlainAt(dir, scratch, dir, leaf);
    else
        done = sys::RenameAt(dir, scratch, dir, leaf, sys::RenameNoReplace);
    // A kernel or file system without the no-replace rename: the test above
    // has just been made.
    if (done == -sys::EINVAL || done == -sys::ENOSYS) done = sys::RenamePlainAt(dir, scratch, dir, leaf);
    if (done != 0) sys::UnlinkAt(dir, scratch, 0);
    return done;
}

// make(dir, scratch) makes the entry under a scratch name beside leaf; it is
// then put in place. The scratch names are the stub's own (SFXLNK00.$$$ ...).
template <typename Make>
DosResult MakeBeside(const char* path, bool replace, Make make, const sys::Timespec* times) {
    HostTarget t;
    const int error = ResolveHostPath(path, t);
    if (error) return Fail(HostDosCode(error, true));
    char scratch[] = "SFXLNK00.$$$";
    long made = -sys::EEXIST;
    for (int n = 0; n < 100 && made == -sys::EEXIST; ++n) {
        scratch[6] = static_cast<char>('0' + n / 10);
        scratch[7] = static_cast<char>('0' + n % 10);
        made = make(t.dirFd, scratch);
    }
    if (made != 0) {
        ReleaseHostTarget(t);
        return Fail(made == NotTheFile ? uint16_t{DosErrorNotOurs} : HostDosCode(-made, true));
    }
    const long placed = PutInPlace(t.dirFd, scratch, t.leaf, replace);
    if (placed == 0 && times) sys::SetTimesAt(t.dirFd, t.leaf, times);
    ReleaseHostTarget(t);
    if (placed == -sys::EEXIST) return Fail(DosErrorFileExists);
    if (placed != 0) return Fail(HostDosCode(-placed, true));
    return Ok();
}

}  // namespace

DosResult DosMakeLink(const char* path, const char* target, uint8_t replace, uint8_t timed, uint32_t secondsLow,
                      int32_t secondsHigh, uint32_t nanoseconds) {
    const sys::Timespec times[2] = {{0, sys::TimeOmit},
                                    {Seconds(secondsLow, secondsHigh), static_cast<long>(nanoseconds)}};
    return MakeBeside(
        path, replace != 0, [target](int dir, const char* scratch) { return sys::SymbolicLinkAt(target, dir, scratch); },
        timed ? times : nullptr);
}

DosResult DosMakeHardLink(const char* existing, const char* path, uint8_t replace, const FileIdentity& file) {
    HostTarget from;
    int error = ResolveHostPath(existing, from);
    // The file's folder must outlast the resolution of the link's own path.
    if (!error) error = HostKeepTarget(from);
    if (error) return Fail(HostDosCode(error, false));
    sys::Stat st;
    if (sys::StatAt(from.dirFd, from.leaf, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        ReleaseHostTarget(from);
        return Fail(DosErrorFileNotFound);
    }
    if (!IsTheFile(from.dirFd, from.leaf, file)) {
        ReleaseHostTarget(from);
        return Fail(DosErrorNotOurs);
    }
    // Linked by name (a link from the descriptor needs a privilege or
    // /proc), so the object linked is judged under the scratch name, which
    // is the stub's own, before it takes the link's place: a file swapped
    // in at existing meanwhile never gets a second name that stays.
    const DosResult r = MakeBeside(
        path, replace != 0,
        [&from, &file](int dir, const char* scratch) {
            const long linked = sys::LinkAt(from.dirFd, from.leaf, dir, scratch);
            if (linked != 0 || IsTheFile(dir, scratch, file)) return linked;
            sys::UnlinkAt(dir, scratch, 0);
            return NotTheFile;
        },
        nullptr);
    ReleaseHostTarget(from);
    return r;
}

DosResult DosFileIdentity(uint16_t handle, FileIdentity* identity) {
    sys::Stat st;
    const int fd = HostDescriptorOf(handle);
    if (fd < 0) return Fail(DosErrorInvalidHandle);
    const long got = sys::StatOf(fd, &st);
    if (got != 0) return Fail(HostDosCode(-got, false));
    *identity = IdentityOf(st);
    return Ok();
}

DosResult DosSetFolderDetails(const char* path, uint8_t which, uint16_t mode, uint32_t secondsLow, int32_t secondsHigh,
                              uint32_t nanoseconds) {
    HostTarget t;
    const int error = ResolveHostPath(path, t);
    if (error) return Fail(HostDosCode(error, false));
    const long fd = sys::OpenAt(t.dirFd, t.leaf, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ReleaseHostTarget(t);
    if (fd < 0) return Fail(HostDosCode(-fd, false));
    long done = 0;
    if (which & FolderMode) {
        // A mode is applied as creation would apply it: under the umask.
        const long mask = sys::SetUmask(022);
        sys::SetUmask(static_cast<unsigned>(mask));
        done = sys::ChangeMode(static_cast<int>(fd), mode & 0777 & ~static_cast<unsigned>(mask));
    }
    if (which & FolderTime) {
        const sys::Timespec times[2] = {{0, sys::TimeOmit},
                                        {Seconds(secondsLow, secondsHigh), static_cast<long>(nanoseconds)}};
        const long set = sys::SetTimes(static_cast<int>(fd), times);
        if (done == 0) done = set;
    }
    sys::Close(static_cast<int>(fd));
    if (done != 0) return Fail(HostDosCode(-done, false));
    return Ok();
}
