/*
 * Reduces the error of a failed host call to one DOS code. HostDosCode settles the link case and
 * the missing name first, then searches a table that needs no context.
 */
#include "platform/host/host_errors.h"

#include "platform/dos_services.h"
#include "platform/host/host_paths.h"
#include "platform/host/host_syscalls.h"

namespace {

// Both fields are one byte wide; a constant above 255 would not compile in the braces of the
// table.
struct ErrnoEntry {
    uint8_t error;
    uint8_t code;
};

// Every errno value not listed is a general failure (EIO among them).
constexpr ErrnoEntry ErrnoTable[] = {
    {sys::ENOTDIR, DosErrorPathNotFound},  {sys::ENAMETOOLONG, DosErrorPathNotFound},
    {sys::ELOOP, DosErrorPathNotFound},    {sys::EACCES, DosErrorAccessDenied},
    {sys::EPERM, DosErrorAccessDenied},    {sys::EISDIR, DosErrorAccessDenied},
    {sys::EROFS, DosErrorAccessDenied},    {sys::EEXIST, DosErrorAccessDenied},
    {sys::ETXTBSY, DosErrorAccessDenied},  {sys::EBUSY, DosErrorAccessDenied},
    {sys::ENXIO, DosErrorAccessDenied},    {sys::EMFILE, DosErrorNoHandles},
    {sys::ENFILE, DosErrorNoHandles},      {sys::EBADF, DosErrorInvalidHandle},
    {sys::ENOMEM, DosErrorNoMemory},       {sys::ENOSPC, DosErrorDiskFull},
    {sys::EDQUOT, DosErrorDiskFull},
};

}  // namespace

uint16_t HostDosCode(long error, bool creating) {
    if (error == HostLinkInPath) return DosErrorLinkInPath;
    // Kept out of the table because the answer depends on the call: opening a missing file gives
    // file not found, creating one gives path not found.
    if (error == sys::ENOENT) return creating ? DosErrorPathNotFound : DosErrorFileNotFound;
    for (const ErrnoEntry& e : ErrnoTable)
        if (e.error == error) return e.code;
    return DosErrorGeneralFailure;
}
