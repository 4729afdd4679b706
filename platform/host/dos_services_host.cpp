// The DOS services over Linux system calls (host_syscalls.h): no C library
// is called, so that the same code is the static stub and the test builds.
// Paths: a backslash is '/', a drive prefix names the one host file system.
// Handles are DOS-style numbers from 5 up in a table of 20. Reads are served
// from a per-handle cache so that the byte-at-a-time scans over damaged
// stretches stay fast.
#include "archive/cp437.h"
#include "platform/dos_services.h"
#include "platform/simulated_memory.h"
#include "platform/host/host_hooks.h"
#include "platform/host/host_local_time.h"
#include "platform/host/host_paths.h"
#include "platform/host/host_platform.h"
#include "platform/host/host_syscalls.h"
#include "platform/host/host_text.h"

// The return from a signal handler, for the restorer of rt_sigaction.
#if defined(__x86_64__)
__asm__(".text\n.globl SfxSignalReturn\n.type SfxSignalReturn,@function\nSfxSignalReturn:\n"
        "\tmov $15, %eax\n\tsyscall\n.size SfxSignalReturn, .-SfxSignalReturn\n");
#else
__asm__(".text\n.globl SfxSignalReturn\n.type SfxSignalReturn,%function\nSfxSignalReturn:\n"
        "\tmov x8, #139\n\tsvc #0\n.size SfxSignalReturn, .-SfxSignalReturn\n");
#endif

namespace {

constexpr int StandardInput = 0;
constexpr int StandardOutput = 1;

constexpr uint16_t FirstHandle = 5;
constexpr uint16_t HandleLimit = 20;
constexpr size_t CacheSize = 65536;
constexpr size_t DirectReadMinimum = 4096;

struct Handle {
    bool used;
    bool created;  // made by DosCreateFile and still open: removed at an interrupt
    bool writable;
    int fd;
    int dirFd;     // the folder that holds it (AT_FDCWD outside the destination)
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

uint8_t CommandTail[128] = {0x0D};
uint8_t Environment[32768 + HostPathMax];

uint8_t DefaultTransferArea[128];
void* TransferAddress = DefaultTransferArea;

sys::Termios SavedTerminal;
volatile int TerminalRaw;

char** EnvironmentStrings;

uint8_t ConsoleBuffer[8192];
size_t ConsoleFill;
bool KeysEnded;

DosResult Ok(uint16_t value) { return DosResult{value, 0}; }
DosResult Fail(uint16_t code) { return DosResult{code, 1}; }

void WriteAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        const long w = sys::Write(fd, p, n);
        if (w < 0) {
            if (w == -sys::EINTR) continue;
            return;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
}



void ConsolePut(uint8_t b) {
    if (ConsoleFill == sizeof ConsoleBuffer) HostFlushConsole();
    ConsoleBuffer[ConsoleFill++] = b;
}

void RestoreTerminal() {
    if (TerminalRaw) {
        sys::SetTerminal(StandardInput, &SavedTerminal);
        TerminalRaw = 0;
    }
}

// errno (a kernel result negated, or ResolveHostPath's) to a DOS code. Codes
// 1 to 5 read "Could not open", the others reach the error table ("Disk
// Error").
uint16_t DosCode(long error, bool creating) {
    using namespace sys;
    switch (error) {
        case HostLinkInPath: return DosErrorLinkInPath;
        case ENOENT: return creating ? DosErrorPathNotFound : DosErrorFileNotFound;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP: return DosErrorPathNotFound;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS:
        case EEXIST:
        case ETXTBSY:
        case EBUSY:
        case ENXIO: return DosErrorAccessDenied;
        case EMFILE:
        case ENFILE: return DosErrorNoHandles;
        case EBADF: return DosErrorInvalidHandle;
        case ENOMEM: return DosErrorNoMemory;
        case ENOSPC:
        case EDQUOT: return DosErrorDiskFull;
        case EIO: return DosErrorGeneralFailure;
        default: return DosErrorGeneralFailure;
    }
}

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
    Handle& h = Handles[slot];
    h.used = true;
    h.created = created;
    h.writable = writable;
    h.fd = fd;
    // A folder below the destination passes to the handle; the destination
    // itself stays open for the run, so the handle only borrows it.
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

void CleanUpOnSignal(int sig) {
    for (uint16_t i = FirstHandle; i < HandleLimit; ++i) {
        if (Handles[i].used && Handles[i].created) {
            sys::Close(Handles[i].fd);
            sys::UnlinkAt(Handles[i].dirFd, Handles[i].path, 0);
        }
    }
    WriteAll(StandardOutput, ConsoleBuffer, ConsoleFill);
    ConsoleFill = 0;
    RestoreTerminal();
    // Ends the process by the same signal: blocked while this handler runs,
    // it arrives with the default action once the handler returns.
    sys::SetSignal(sig, SFX_SIG_DEFAULT);
    sys::Kill(sys::ProcessId(), sig);
}

// The value of the environment variable name, or nullptr.
const char* EnvironmentValue(const char* name) {
    const size_t n = text::Length(name);
    for (char** e = EnvironmentStrings; e && *e; ++e)
        if (text::StartsWith(*e, name, n) && (*e)[n] == '=') return *e + n + 1;
    return nullptr;
}

void LoadZoneOnce() {
    if (!HostLocalZoneLoaded()) HostLoadLocalZone(EnvironmentValue("TZ"));
}

}  // namespace

// ---- set-up -------------------------------------------------------------

void HostSetCommandTail(const uint8_t* bytes, size_t count) {
    if (count > 126) count = 126;
    text::Copy(CommandTail, bytes, count);
    CommandTail[count] = 0x0D;
}

void HostSetEnvironment(char** strings) { EnvironmentStrings = strings; }

void HostSetProgramPath(const char* path) {
    size_t n = 0;
    for (char** e = EnvironmentStrings; e && *e; ++e) {
        size_t len = text::Length(*e);
        if (len == 0 || n + len + 1 > 32000) continue;
        text::Copy(Environment + n, *e, len + 1);
        n += len + 1;
    }
    Environment[n++] = 0;
    Environment[n++] = 1;
    Environment[n++] = 0;
    size_t len = text::Length(path);
    if (len >= HostPathMax) len = HostPathMax - 1;
    text::Copy(Environment + n, path, len);
    Environment[n + len] = 0;
}

void HostSetProgramPathFromProcess() {
    char path[HostPathMax];
    long n = sys::ReadLinkAt(AT_FDCWD, "/proc/self/exe", path, sizeof path - 1);
    if (n < 0) n = 0;
    path[n] = 0;
    // Without /proc (an empty root, a chroot) the path the program was
    // started by serves: the kernel leaves it behind the environment.
    const char* started = nullptr;
    if (n == 0 && EnvironmentStrings) {
        char** e = EnvironmentStrings;
        while (*e) ++e;
        for (const unsigned long* aux = reinterpret_cast<const unsigned long*>(e + 1); aux[0] != 0; aux += 2)
            if (aux[0] == 31 /* AT_EXECFN */) started = reinterpret_cast<const char*>(aux[1]);
    }
    HostSetProgramPath(started ? started : path);
}

void HostResetMemory(uint16_t programParagraphs) {
    if (programParagraphs > HostMaxProgramParagraphs) programParagraphs = HostMaxProgramParagraphs;
    SimulatedReset(programParagraphs);
}

void HostCloseAllHandles() {
    for (uint16_t i = FirstHandle; i < HandleLimit; ++i)
        if (Handles[i].used) DosClose(i);
}

void HostInstallSignalHandlers() {
    static const int terminating[] = {sys::SigInt, sys::SigTerm, sys::SigHup, sys::SigQuit};
    for (int sig : terminating) sys::SetSignal(sig, CleanUpOnSignal);
    // Past a file-size limit the write fails as on a full disk, and the
    // member is removed as after any failed write, instead of the process
    // ending with the file half written.
    sys::SetSignal(sys::SigXfsz, SFX_SIG_IGNORE);
    // The console has no failure of its own: output to a reader that has
    // gone away is dropped, and the extraction goes on.
    sys::SetSignal(sys::SigPipe, SFX_SIG_IGNORE);
}

void HostOpenStandardDescriptors() {
    // Each closed one is opened on /dev/null, which takes the lowest free
    // number: the one that is missing.
    for (int fd = 0; fd <= 2; ++fd) {
        if (sys::FileControl(fd, F_GETFD) != -sys::EBADF) continue;
        const long opened = sys::OpenAt(AT_FDCWD, "/dev/null", O_RDWR);
        if (opened >= 0 && opened != fd) {
            sys::Close(static_cast<int>(opened));
            return;
        }
    }
}

void HostFlushConsole() {
    WriteAll(StandardOutput, ConsoleBuffer, ConsoleFill);
    ConsoleFill = 0;
}

void HostResetKeys() { KeysEnded = false; }

// ---- console and keys ---------------------------------------------------

// On a terminal every line is shown when it ends, and a bar cell or step
// when it is drawn, but not more often than the eye can follow; the file
// services show what waits once that time has passed. To a pipe or a file
// the console goes in full buffers (and before every key wait, at the end
// and at a signal), so many small members cost few writes.
constexpr long ConsolePaceMilliseconds = 40;
static int8_t ConsoleOnTerminal = -1;  // not yet known
static long LastFlushMilliseconds;

static long NowMilliseconds() {
    sys::Timespec t{};
    sys::MonotonicTime(&t);
    return static_cast<long>(t.seconds * 1000 + t.nanoseconds / 1000000);
}

static bool ConsoleIsTerminal() {
    if (ConsoleOnTerminal < 0) {
        sys::Termios t;
        ConsoleOnTerminal = sys::GetTerminal(StandardOutput, &t) == 0 ? 1 : 0;
    }
    return ConsoleOnTerminal == 1;
}

static void FlushConsoleNow() {
    HostFlushConsole();
    LastFlushMilliseconds = NowMilliseconds();
}

// Called by the file services: what waited for the pace is shown now.
static void PaceConsole() {
    if (ConsoleFill && ConsoleIsTerminal() && NowMilliseconds() - LastFlushMilliseconds >= ConsolePaceMilliseconds)
        FlushConsoleNow();
}

void DosDisplayChar(uint8_t c) {
    if (HookConsole(c)) return;
    char glyph[3];
    const uint8_t n = Cp437ToUtf8(c, glyph);
    for (uint8_t i = 0; i < n; ++i) ConsolePut(static_cast<uint8_t>(glyph[i]));
    if (!ConsoleIsTerminal()) return;
    if (c == '\n') FlushConsoleNow();
    else if (c == 0x08 || c == 0xDB) PaceConsole();
}

int16_t DosReadKey() {
    int16_t key = -1;
    if (!HookKey(&key)) {
        if (KeysEnded) {
            HostFlushConsole();
            return -1;
        }
        // Keys one at a time, before the question is shown: a key typed the
        // moment it appears must not be echoed by the terminal itself.
        if (!TerminalRaw && sys::GetTerminal(StandardInput, &SavedTerminal) == 0) {
            sys::Termios raw = SavedTerminal;
            raw.localFlags &= ~(sys::LocalCanonical | sys::LocalEcho);
            raw.controlChars[sys::CharMinimum] = 1;
            raw.controlChars[sys::CharTime] = 0;
            if (sys::SetTerminal(StandardInput, &raw) == 0) TerminalRaw = 1;
        }
        HostFlushConsole();
        uint8_t c = 0;
        long r;
        do r = sys::Read(StandardInput, &c, 1);
        while (r == -sys::EINTR);
        if (r != 1) {
            KeysEnded = true;
            return -1;
        }
        key = c;
    } else {
        HostFlushConsole();
    }
    if (key < 0) return -1;
    // A key typed at a terminal that is a control byte (the ESC of an arrow
    // key's sequence, for one) is echoed in caret form: sent raw, it would
    // move the cursor or change the screen. Keys from a pipe echo as they are.
    if (TerminalRaw && (key < 0x20 || key == 0x7F)) {
        DosDisplayChar('^');
        DosDisplayChar(static_cast<uint8_t>(key ^ 0x40));
    } else {
        DosDisplayChar(static_cast<uint8_t>(key));
    }
    return key;
}

// ---- the rest of DOS ----------------------------------------------------

void* DosGetTransferAddress() { return TransferAddress; }
void DosSetTransferAddress(void* area) { TransferAddress = area; }

uint8_t DosGetVersion() { return HookVersion(5); }

DosResult DosCreateDirectory(const char* path) {
    uint16_t code;
    if (HookFail(ServiceCreateDirectory, &code)) return Fail(code);
    HostTarget t;
    const int error = ResolveHostPath(path, t);
    if (error) return Fail(DosCode(error, true));
    const long made = sys::MakeDirectoryAt(t.dirFd, t.leaf, 0777);
    ReleaseHostTarget(t);
    if (made != 0) return Fail(DosCode(-made, true));
    return Ok(0);
}

DosResult DosCreateFile(const char* path, uint16_t) {
    uint16_t code;
    if (HookFail(ServiceCreate, &code)) return Fail(code);
    HostTarget t;
    const int error = ResolveHostPath(path, t);
    if (error) return Fail(DosCode(error, true));
    // Only a regular file may be truncated: a directory, a pipe, a device or
    // a link in the way is access denied, as DOS says for a directory. The
    // open does not follow a link either, should one appear after the check.
    sys::Stat st;
    if (sys::StatAt(t.dirFd, t.leaf, &st, AT_SYMLINK_NOFOLLOW) == 0 && (!sys::IsRegular(st.Mode()) || ReadOnly(st))) {
        ReleaseHostTarget(t);
        return Fail(DosErrorAccessDenied);
    }
    if (FreeSlot() < 0) {
        ReleaseHostTarget(t);
        return Fail(DosErrorNoHandles);
    }
    const long fd = sys::OpenAt(t.dirFd, t.leaf, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        ReleaseHostTarget(t);
        return Fail(fd == -sys::ELOOP ? uint16_t{DosErrorAccessDenied} : DosCode(-fd, true));
    }
    return Install(static_cast<int>(fd), true, true, t);
}

DosResult DosOpenFile(const char* path, uint8_t mode) {
    uint16_t code;
    if (HookFail(ServiceOpen, &code)) return Fail(code);
    const uint8_t access = mode & 3;
    if (access > 2) return Fail(DosErrorInvalidAccess);
    HostTarget t;
    const int error = ResolveHostPath(path, t);
    if (error) return Fail(DosCode(error, false));
    const bool confined = t.dirFd != AT_FDCWD;
    sys::Stat st;
    int flags = access == 0 ? O_RDONLY : access == 1 ? O_WRONLY : O_RDWR;
    const long found = sys::StatAt(t.dirFd, t.leaf, &st, confined ? AT_SYMLINK_NOFOLLOW : 0);
    if (found == -sys::ENOENT) {
        // Nothing of that name, not even a link: no open can find it either.
        ReleaseHostTarget(t);
        return Fail(DosCode(sys::ENOENT, false));
    }
    if (found == 0) {
        const uint32_t m = st.Mode();
        if (sys::IsDirectory(m) || (access != 0 && !sys::IsLink(m) && (!sys::IsRegular(m) || ReadOnly(st)))) {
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
    const long fd = sys::OpenAt(t.dirFd, t.leaf, flags | (confined ? O_NOFOLLOW : 0) | O_CLOEXEC);
    if (fd < 0) {
        ReleaseHostTarget(t);
        return Fail(DosCode(-fd, false));
    }
    return Install(static_cast<int>(fd), false, access != 0 && flags != O_PATH, t);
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
    PaceConsole();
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
    PaceConsole();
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

DosResult DosDelete(const char* path) {
    uint16_t code;
    if (HookFail(ServiceDelete, &code)) return Fail(code);
    HostTarget t;
    const int error = ResolveHostPath(path, t);
    if (error) return Fail(DosCode(error, false));
    sys::Stat st;
    long removed = -sys::EACCES;
    if (sys::StatAt(t.dirFd, t.leaf, &st, AT_SYMLINK_NOFOLLOW) != 0 || !sys::IsDirectory(st.Mode()))
        removed = sys::UnlinkAt(t.dirFd, t.leaf, 0);
    ReleaseHostTarget(t);
    if (removed != 0) return Fail(DosCode(-removed, false));
    return Ok(0);
}

DosResult DosRename(const char* oldPath, const char* newPath) {
    uint16_t code;
    if (HookFail(ServiceRename, &code)) return Fail(code);
    HostTarget from;
    HostTarget to;
    int error = ResolveHostPath(oldPath, from);
    if (error) return Fail(DosCode(error, false));
    error = ResolveHostPath(newPath, to);
    if (error) {
        ReleaseHostTarget(from);
        return Fail(DosCode(error, false));
    }
    // DOS never renames over a file; nor does this, atomically where the
    // file system (and the kernel) can say so.
    long done = sys::RenameAt(from.dirFd, from.leaf, to.dirFd, to.leaf, sys::RenameNoReplace);
    if (done == -sys::EINVAL || done == -sys::ENOSYS) {
        sys::Stat st;
        if (sys::StatAt(to.dirFd, to.leaf, &st, AT_SYMLINK_NOFOLLOW) == 0)
            done = -sys::EEXIST;
        else
            done = sys::RenamePlainAt(from.dirFd, from.leaf, to.dirFd, to.leaf);
    }
    ReleaseHostTarget(from);
    ReleaseHostTarget(to);
    if (done != 0) return Fail(done == -sys::EEXIST ? uint16_t{DosErrorAccessDenied} : DosCode(-done, false));
    return Ok(0);
}

DosResult DosSeek(uint16_t handle, uint8_t origin, uint32_t offset, uint32_t* position) {
    uint16_t code;
    if (HookFail(ServiceSeek, &code)) return Fail(code);
    Handle* h = Lookup(handle);
    if (!h) return Fail(DosErrorInvalidHandle);
    uint32_t base = 0;
    if (origin == DosSeekFromCurrent) {
        base = h->position;
    } else if (origin == 2) {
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

DosResult DosAllocate(uint16_t paragraphs, uint16_t* largest) {
    uint16_t code;
    if (HookFail(ServiceAllocate, &code)) {
        *largest = 0;
        return Fail(code);
    }
    return SimulatedAllocate(paragraphs, largest);
}

DosResult DosResizeBlock(uint16_t segment, uint16_t paragraphs) {
    uint16_t code;
    if (HookFail(ServiceResize, &code)) return Fail(code);
    return SimulatedResize(segment, paragraphs);
}

void* DosBlockAddress(uint16_t segment) { return SimulatedAddress(segment); }

// Every block lies in the program's own memory: the views are the buffers.
uint8_t* DosBufferAddress(uint16_t segment) { return static_cast<uint8_t*>(DosBlockAddress(segment)); }
const uint8_t* DosBufferView(const uint8_t* at, uint16_t*) { return at; }
uint8_t* DosBufferRoom(uint8_t* at) { return at; }
void DosBufferStore(uint8_t*, const uint8_t*, uint16_t) {}

[[noreturn]] void DosTerminate(uint8_t code) {
    HostFlushConsole();
    RestoreTerminal();
    HookTerminate(code);
    sys::ExitGroup(code);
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
    text::Fill(dta, 0, 43);
    dta[21] = ReadOnly(st) ? 0x01 : 0x20;
    LoadZoneOnce();
    const HostCivilTime local = HostUtcToLocal(st.ModifiedSeconds());
    const uint16_t t = static_cast<uint16_t>((local.hour << 11) | (local.minute << 5) | (local.second / 2));
    const int year = local.year < 1980 ? 0 : local.year - 1980;
    const uint16_t d = static_cast<uint16_t>((year << 9) | (local.month << 5) | local.day);
    dta[22] = static_cast<uint8_t>(t);
    dta[23] = static_cast<uint8_t>(t >> 8);
    dta[24] = static_cast<uint8_t>(d);
    dta[25] = static_cast<uint8_t>(d >> 8);
    const uint32_t size = static_cast<uint32_t>(st.Size());
    for (int i = 0; i < 4; ++i) dta[26 + i] = static_cast<uint8_t>(size >> (8 * i));
    const char* base = text::FindLast(host, '/');
    base = base ? base + 1 : host;
    for (int i = 0; i < 12 && base[i]; ++i) dta[30 + i] = static_cast<uint8_t>(base[i]);
    return Ok(0);
}

DosResult DosSetFileDateTime(uint16_t handle, uint16_t date, uint16_t time) {
    uint16_t code;
    if (HookFail(ServiceSetDateTime, &code)) return Fail(code);
    Handle* h = Lookup(handle);
    if (!h) return Fail(DosErrorInvalidHandle);
    static const uint8_t days[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int year = 1980 + (date >> 9);
    const int month = (date >> 5) & 0x0F;
    const int day = date & 0x1F;
    const int hour = time >> 11;
    const int minute = (time >> 5) & 0x3F;
    const int second = (time & 0x1F) * 2;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month < 1 || month > 12 || day < 1 || day > days[month - 1] || (month == 2 && day == 29 && !leap) ||
        hour > 23 || minute > 59 || second > 59)
        return Fail(DosErrorInvalidFunction);
    LoadZoneOnce();
    const int64_t when = HostLocalToUtc(HostCivilTime{year, month, day, hour, minute, second});
    const sys::Timespec times[2] = {{0, sys::TimeOmit}, {when, 0}};
    const long set = sys::SetTimes(h->fd, times);
    if (set != 0) return Fail(DosCode(-set, false));
    return Ok(0);
}

void DosConfineBelow(const char* destDir) { HostConfineBelow(destDir); }

uint16_t DosGetPsp() { return SimulatedProgramSegment(); }
const uint8_t* DosCommandTail() { return CommandTail; }
const uint8_t* DosEnvironment() { return Environment; }
