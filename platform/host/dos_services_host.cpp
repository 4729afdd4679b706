// The DOS services over POSIX. Paths: a backslash is '/', a drive prefix
// names the one host file system. Handles are DOS-style numbers from 5 up in
// a table of 20. Reads are served from a per-handle cache so that the
// byte-at-a-time scans over damaged stretches stay fast.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "archive/cp437.h"
#include "platform/dos_services.h"
#include "platform/host/host_hooks.h"
#include "platform/host/host_paths.h"
#include "platform/host/host_platform.h"

extern char** environ;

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
    int dirFd;     // the folder that holds it (AT_FDCWD outside the destination)
    uint32_t position;
    uint8_t* cache;
    uint32_t cacheStart;
    uint32_t cacheLength;
    char path[HostPathMax];
};

Handle Handles[HandleLimit];

uint8_t CommandTail[128] = {0x0D};
uint8_t Environment[32768 + HostPathMax];

uint8_t DefaultTransferArea[128];
void* TransferAddress = DefaultTransferArea;

// Conventional memory: paragraphs from ArenaBase, each block preceded by a
// one-paragraph control block as DOS keeps it.
constexpr uint16_t ArenaBase = 0x0060;
constexpr uint32_t ArenaParagraphs = 0xA000;
alignas(16) uint8_t Arena[ArenaParagraphs * 16];

struct Block {
    uint16_t segment;  // first data paragraph
    uint16_t size;
    bool used;
};
constexpr uint16_t BlockLimit = 64;
Block Blocks[BlockLimit];
uint16_t BlockCount;
uint16_t ProgramSegment;

struct termios SavedTerminal;
volatile sig_atomic_t TerminalRaw;

uint8_t ConsoleBuffer[8192];
size_t ConsoleFill;
bool KeysEnded;

DosResult Ok(uint16_t value) { return DosResult{value, 0}; }
DosResult Fail(uint16_t code) { return DosResult{code, 1}; }

void WriteAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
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
        tcsetattr(STDIN_FILENO, TCSANOW, &SavedTerminal);
        TerminalRaw = 0;
    }
}

// errno to a DOS code. Codes 1 to 5 read "Could not open", the others reach
// the error table ("Disk Error").
uint16_t DosCode(int error, bool creating) {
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
bool ReadOnly(const struct stat& st) { return (st.st_mode & 0222) == 0; }

// Takes over fd, and the folder of target (which stays open with the file,
// so that an interrupt removes the file by its name in that very folder).
DosResult Install(int fd, bool created, bool writable, HostTarget& target) {
    int slot = FreeSlot();
    if (slot < 0) {
        close(fd);
        ReleaseHostTarget(target);
        return Fail(DosErrorNoHandles);
    }
    Handle& h = Handles[slot];
    h.used = true;
    h.created = created;
    h.writable = writable;
    h.fd = fd;
    h.dirFd = target.dirFd;
    target.dirFd = AT_FDCWD;
    h.position = 0;
    h.cache = nullptr;
    h.cacheStart = 0;
    h.cacheLength = 0;
    strncpy(h.path, target.leaf, HostPathMax - 1);
    h.path[HostPathMax - 1] = 0;
    return Ok(static_cast<uint16_t>(slot));
}

// Reads at the handle's position into p, all of count unless the file ends.
ssize_t ReadAt(Handle& h, uint8_t* p, size_t count) {
    size_t got = 0;
    while (got < count) {
        ssize_t r = pread(h.fd, p + got, count - got, static_cast<off_t>(h.position) + static_cast<off_t>(got));
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (r == 0) break;
        got += static_cast<size_t>(r);
    }
    return static_cast<ssize_t>(got);
}

void CleanUpOnSignal(int sig) {
    for (uint16_t i = FirstHandle; i < HandleLimit; ++i) {
        if (Handles[i].used && Handles[i].created) {
            close(Handles[i].fd);
            unlinkat(Handles[i].dirFd, Handles[i].path, 0);
        }
    }
    WriteAll(STDOUT_FILENO, ConsoleBuffer, ConsoleFill);
    ConsoleFill = 0;
    RestoreTerminal();
    signal(sig, SIG_DFL);
    raise(sig);
}

void MergeFreeBlocks() {
    for (uint16_t i = 0; i + 1 < BlockCount;) {
        Block& a = Blocks[i];
        Block& b = Blocks[i + 1];
        if (!a.used && !b.used && static_cast<uint32_t>(a.segment) + a.size + 1 == b.segment) {
            a.size = static_cast<uint16_t>(a.size + 1 + b.size);
            for (uint16_t j = i + 1; j + 1 < BlockCount; ++j) Blocks[j] = Blocks[j + 1];
            --BlockCount;
        } else {
            ++i;
        }
    }
}

// Splits block i so that it keeps size paragraphs; the rest becomes a free
// block behind a control paragraph of its own.
void Split(uint16_t i, uint16_t size) {
    Block& b = Blocks[i];
    if (b.size <= size || BlockCount == BlockLimit) return;
    const uint16_t rest = static_cast<uint16_t>(b.size - size - 1);
    for (uint16_t j = BlockCount; j > i + 1; --j) Blocks[j] = Blocks[j - 1];
    Blocks[i + 1] = Block{static_cast<uint16_t>(b.segment + size + 1), rest, false};
    ++BlockCount;
    b.size = size;
}

uint16_t LargestFree() {
    uint16_t largest = 0;
    for (uint16_t i = 0; i < BlockCount; ++i)
        if (!Blocks[i].used && Blocks[i].size > largest) largest = Blocks[i].size;
    return largest;
}

}  // namespace

// ---- set-up -------------------------------------------------------------

void HostSetCommandTail(const uint8_t* bytes, size_t count) {
    if (count > 126) count = 126;
    if (count) memcpy(CommandTail, bytes, count);
    CommandTail[count] = 0x0D;
}

void HostSetProgramPath(const char* path) {
    size_t n = 0;
    for (char** e = environ; e && *e; ++e) {
        size_t len = strlen(*e);
        if (len == 0 || n + len + 1 > 32000) continue;
        memcpy(Environment + n, *e, len + 1);
        n += len + 1;
    }
    Environment[n++] = 0;
    Environment[n++] = 1;
    Environment[n++] = 0;
    size_t len = strlen(path);
    if (len >= HostPathMax) len = HostPathMax - 1;
    memcpy(Environment + n, path, len);
    Environment[n + len] = 0;
}

void HostSetProgramPathFromProcess() {
    char path[HostPathMax];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n < 0) n = 0;
    path[n] = 0;
    HostSetProgramPath(path);
}

void HostResetMemory(uint16_t programParagraphs) {
    if (programParagraphs > HostMaxProgramParagraphs) programParagraphs = HostMaxProgramParagraphs;
    ProgramSegment = ArenaBase + 1;
    Blocks[0] = Block{ProgramSegment, programParagraphs, true};
    BlockCount = 1;
}

void HostCloseAllHandles() {
    for (uint16_t i = FirstHandle; i < HandleLimit; ++i)
        if (Handles[i].used) DosClose(i);
}

void HostInstallSignalHandlers() {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = CleanUpOnSignal;
    sigemptyset(&sa.sa_mask);
    static const int terminating[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    for (int sig : terminating) sigaction(sig, &sa, nullptr);
    // Past a file-size limit the write fails as on a full disk, and the
    // member is removed as after any failed write, instead of the process
    // ending with the file half written.
    signal(SIGXFSZ, SIG_IGN);
    // The console has no failure of its own: output to a reader that has
    // gone away is dropped, and the extraction goes on.
    signal(SIGPIPE, SIG_IGN);
}

void HostOpenStandardDescriptors() {
    // Each closed one is opened on /dev/null, which takes the lowest free
    // number: the one that is missing.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = open("/dev/null", O_RDWR);
        if (opened >= 0 && opened != fd) {
            close(opened);
            return;
        }
    }
}

void HostFlushConsole() {
    WriteAll(STDOUT_FILENO, ConsoleBuffer, ConsoleFill);
    ConsoleFill = 0;
}

void HostResetKeys() { KeysEnded = false; }

// ---- console and keys ---------------------------------------------------

void DosDisplayChar(uint8_t c) {
    if (HookConsole(c)) return;
    char glyph[3];
    const uint8_t n = Cp437ToUtf8(c, glyph);
    for (uint8_t i = 0; i < n; ++i) ConsolePut(static_cast<uint8_t>(glyph[i]));
    // Every line, bar cell and bar step must be visible when it is drawn.
    if (c == '\n' || c == 0x08 || c == 0xDB) HostFlushConsole();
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
        if (!TerminalRaw && isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &SavedTerminal) == 0) {
            struct termios raw = SavedTerminal;
            raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
            raw.c_cc[VMIN] = 1;
            raw.c_cc[VTIME] = 0;
            if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) TerminalRaw = 1;
        }
        HostFlushConsole();
        uint8_t c = 0;
        ssize_t r;
        do r = read(STDIN_FILENO, &c, 1);
        while (r < 0 && errno == EINTR);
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
    const int made = mkdirat(t.dirFd, t.leaf, 0777);
    const int why = errno;
    ReleaseHostTarget(t);
    if (made != 0) return Fail(DosCode(why, true));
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
    struct stat st;
    if (fstatat(t.dirFd, t.leaf, &st, AT_SYMLINK_NOFOLLOW) == 0 && (!S_ISREG(st.st_mode) || ReadOnly(st))) {
        ReleaseHostTarget(t);
        return Fail(DosErrorAccessDenied);
    }
    if (FreeSlot() < 0) {
        ReleaseHostTarget(t);
        return Fail(DosErrorNoHandles);
    }
    int fd = openat(t.dirFd, t.leaf, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int why = errno;
        ReleaseHostTarget(t);
        return Fail(why == ELOOP ? uint16_t{DosErrorAccessDenied} : DosCode(why, true));
    }
    return Install(fd, true, true, t);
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
    struct stat st;
    int flags = access == 0 ? O_RDONLY : access == 1 ? O_WRONLY : O_RDWR;
    if (fstatat(t.dirFd, t.leaf, &st, confined ? AT_SYMLINK_NOFOLLOW : 0) == 0) {
        if (S_ISDIR(st.st_mode) ||
            (access != 0 && !S_ISLNK(st.st_mode) && (!S_ISREG(st.st_mode) || ReadOnly(st)))) {
            ReleaseHostTarget(t);
            return Fail(DosErrorAccessDenied);
        }
        // Below the destination a link opens as itself: the handle reads and
        // writes nothing, but tells that the name is taken and may be
        // replaced. Anything else that is not a regular file opens without
        // waiting for a writer.
        if (confined && S_ISLNK(st.st_mode)) flags = O_PATH;
        else if (confined && !S_ISREG(st.st_mode)) flags |= O_NONBLOCK;
    }
    int fd = openat(t.dirFd, t.leaf, flags | (confined ? O_NOFOLLOW : 0) | O_CLOEXEC);
    if (fd < 0) {
        const int why = errno;
        ReleaseHostTarget(t);
        return Fail(DosCode(why, false));
    }
    return Install(fd, false, access != 0 && flags != O_PATH, t);
}

DosResult DosClose(uint16_t handle) {
    uint16_t code;
    if (HookFail(ServiceClose, &code)) return Fail(code);
    Handle* h = Lookup(handle);
    if (!h) return Fail(DosErrorInvalidHandle);
    close(h->fd);
    if (h->dirFd != AT_FDCWD) close(h->dirFd);
    h->dirFd = AT_FDCWD;
    free(h->cache);
    h->cache = nullptr;
    h->used = false;
    h->created = false;
    return Ok(0);
}

DosResult DosRead(uint16_t handle, void* buffer, uint16_t count) {
    uint16_t code;
    if (HookFail(ServiceRead, &code)) return Fail(code);
    Handle* h = Lookup(handle);
    if (!h) return Fail(DosErrorInvalidHandle);
    if (count == 0) return Ok(0);
    uint8_t* out = static_cast<uint8_t*>(buffer);
    const uint32_t pos = h->position;
    if (!h->writable && h->cache && pos >= h->cacheStart &&
        static_cast<uint64_t>(pos) + count <= static_cast<uint64_t>(h->cacheStart) + h->cacheLength) {
        memcpy(out, h->cache + (pos - h->cacheStart), count);
        h->position += count;
        return Ok(count);
    }
    if (h->writable || count >= DirectReadMinimum) {
        ssize_t got = ReadAt(*h, out, count);
        if (got < 0) return Fail(DosErrorReadFault);
        h->position += static_cast<uint32_t>(got);
        return Ok(static_cast<uint16_t>(got));
    }
    if (!h->cache) {
        h->cache = static_cast<uint8_t*>(malloc(CacheSize));
        if (!h->cache) return Fail(DosErrorNoMemory);
    }
    ssize_t got = ReadAt(*h, h->cache, CacheSize);
    if (got < 0) {
        h->cacheLength = 0;
        return Fail(DosErrorReadFault);
    }
    h->cacheStart = pos;
    h->cacheLength = static_cast<uint32_t>(got);
    const uint16_t n = static_cast<uint16_t>(got < count ? got : count);
    memcpy(out, h->cache, n);
    h->position += n;
    return Ok(n);
}

DosResult DosWrite(uint16_t handle, const void* buffer, uint16_t count) {
    uint16_t code;
    if (HookFail(ServiceWrite, &code)) return Fail(code);
    Handle* h = Lookup(handle);
    if (!h) return Fail(DosErrorInvalidHandle);
    if (!h->writable) return Fail(DosErrorAccessDenied);
    const uint16_t asked = HookWriteCount(count);
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    size_t done = 0;
    while (done < asked) {
        ssize_t w = pwrite(h->fd, p + done, asked - done, static_cast<off_t>(h->position) + static_cast<off_t>(done));
        if (w < 0) {
            if (errno == EINTR) continue;
            // A full disk, or a file-size limit reached: a short count.
            if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) break;
            if (done == 0) return Fail(DosErrorWriteFault);
            break;
        }
        done += static_cast<size_t>(w);
    }
    if (count == 0 && ftruncate(h->fd, static_cast<off_t>(h->position)) != 0) return Fail(DosErrorWriteFault);
    h->position += static_cast<uint32_t>(done);
    return Ok(static_cast<uint16_t>(done));
}

DosResult DosDelete(const char* path) {
    uint16_t code;
    if (HookFail(ServiceDelete, &code)) return Fail(code);
    HostTarget t;
    const int error = ResolveHostPath(path, t);
    if (error) return Fail(DosCode(error, false));
    struct stat st;
    int removed = -1;
    int why = EACCES;
    if (fstatat(t.dirFd, t.leaf, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) {
        removed = unlinkat(t.dirFd, t.leaf, 0);
        why = errno;
    }
    ReleaseHostTarget(t);
    if (removed != 0) return Fail(DosCode(why, false));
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
    // file system can say so.
    int done = renameat2(from.dirFd, from.leaf, to.dirFd, to.leaf, RENAME_NOREPLACE);
    int why = errno;
    if (done != 0 && why == EINVAL) {
        struct stat st;
        if (fstatat(to.dirFd, to.leaf, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            why = EEXIST;
        } else {
            done = renameat(from.dirFd, from.leaf, to.dirFd, to.leaf);
            why = errno;
        }
    }
    ReleaseHostTarget(from);
    ReleaseHostTarget(to);
    if (done != 0) return Fail(why == EEXIST ? uint16_t{DosErrorAccessDenied} : DosCode(why, false));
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
        struct stat st;
        if (fstat(h->fd, &st) != 0) return Fail(DosErrorInvalidHandle);
        base = static_cast<uint32_t>(st.st_size);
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
    for (uint16_t i = 0; i < BlockCount; ++i) {
        Block& b = Blocks[i];
        if (b.used || b.size < paragraphs) continue;
        Split(i, paragraphs);
        Blocks[i].used = true;
        return Ok(Blocks[i].segment);
    }
    *largest = LargestFree();
    return Fail(DosErrorNoMemory);
}

DosResult DosResizeBlock(uint16_t segment, uint16_t paragraphs) {
    uint16_t code;
    if (HookFail(ServiceResize, &code)) return Fail(code);
    for (uint16_t i = 0; i < BlockCount; ++i) {
        Block& b = Blocks[i];
        if (b.segment != segment || !b.used) continue;
        if (paragraphs <= b.size) {
            Split(i, paragraphs);
            MergeFreeBlocks();
            return Ok(segment);
        }
        if (i + 1 < BlockCount && !Blocks[i + 1].used &&
            static_cast<uint32_t>(b.segment) + b.size + 1 == Blocks[i + 1].segment &&
            static_cast<uint32_t>(b.size) + 1 + Blocks[i + 1].size >= paragraphs) {
            b.size = static_cast<uint16_t>(b.size + 1 + Blocks[i + 1].size);
            for (uint16_t j = i + 1; j + 1 < BlockCount; ++j) Blocks[j] = Blocks[j + 1];
            --BlockCount;
            Split(i, paragraphs);
            return Ok(segment);
        }
        return Fail(DosErrorNoMemory);
    }
    return Fail(DosErrorInvalidBlock);
}

void* DosBlockAddress(uint16_t segment) {
    return Arena + static_cast<size_t>(segment - ArenaBase) * 16;
}

// Every block lies in the program's own memory: the views are the buffers.
uint8_t* DosBufferAddress(uint16_t segment) { return static_cast<uint8_t*>(DosBlockAddress(segment)); }
const uint8_t* DosBufferView(const uint8_t* at, uint16_t*) { return at; }
uint8_t* DosBufferRoom(uint8_t* at) { return at; }
void DosBufferStore(uint8_t*, const uint8_t*, uint16_t) {}

[[noreturn]] void DosTerminate(uint8_t code) {
    HostFlushConsole();
    RestoreTerminal();
    HookTerminate(code);
    exit(code);
}

DosResult DosFindFirst(const char* path, uint16_t) {
    uint16_t code;
    if (HookFail(ServiceFindFirst, &code)) return Fail(code);
    HostTarget target;
    const int error = ResolveHostPath(path, target);
    if (error) return Fail(error == ENOENT ? DosErrorFileNotFound : DosErrorPathNotFound);
    // Below the destination a link is found as the file it stands for.
    struct stat st;
    const int found = fstatat(target.dirFd, target.leaf, &st, target.dirFd != AT_FDCWD ? AT_SYMLINK_NOFOLLOW : 0);
    const int why = errno;
    char host[HostPathMax];
    strcpy(host, target.leaf);
    ReleaseHostTarget(target);
    if (found != 0) return Fail(why == ENOTDIR ? DosErrorPathNotFound : DosErrorFileNotFound);
    if (S_ISDIR(st.st_mode)) return Fail(DosErrorNoMoreFiles);
    uint8_t* dta = static_cast<uint8_t*>(TransferAddress);
    memset(dta, 0, 43);
    dta[21] = ReadOnly(st) ? 0x01 : 0x20;
    struct tm local;
    localtime_r(&st.st_mtime, &local);
    const uint16_t t = static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
    const int year = local.tm_year + 1900 < 1980 ? 0 : local.tm_year + 1900 - 1980;
    const uint16_t d = static_cast<uint16_t>((year << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    dta[22] = static_cast<uint8_t>(t);
    dta[23] = static_cast<uint8_t>(t >> 8);
    dta[24] = static_cast<uint8_t>(d);
    dta[25] = static_cast<uint8_t>(d >> 8);
    const uint32_t size = static_cast<uint32_t>(st.st_size);
    for (int i = 0; i < 4; ++i) dta[26 + i] = static_cast<uint8_t>(size >> (8 * i));
    const char* base = strrchr(host, '/');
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
    struct tm local;
    memset(&local, 0, sizeof local);
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    const time_t when = mktime(&local);
    if (when == static_cast<time_t>(-1)) return Fail(DosErrorInvalidFunction);
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = when;
    times[1].tv_nsec = 0;
    if (futimens(h->fd, times) != 0) return Fail(DosCode(errno, false));
    return Ok(0);
}

void DosConfineBelow(const char* destDir) { HostConfineBelow(destDir); }

uint16_t DosGetPsp() { return ProgramSegment; }
const uint8_t* DosCommandTail() { return CommandTail; }
const uint8_t* DosEnvironment() { return Environment; }
