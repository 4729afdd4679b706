// The Linux system calls the host platform makes, as inline wrappers over
// the raw kernel interface for x86-64 and aarch64: no C library is needed
// behind them, and they work just as well inside a program that has one
// (the test builds). Each returns the kernel's result: a value >= 0, or
// -errno. Constants and layouts are the kernel's own (linux/ and asm/
// headers), never the C library's.
#ifndef SFX_PLATFORM_HOST_HOST_SYSCALLS_H
#define SFX_PLATFORM_HOST_HOST_SYSCALLS_H

#include <stddef.h>
#include <stdint.h>

#include <asm/ioctls.h>
#include <asm/unistd.h>
#include <linux/fcntl.h>

#if !defined(__x86_64__) && !defined(__aarch64__)
#error "the host platform's system calls exist for x86-64 and aarch64"
#endif

namespace sys {

// ---- the call itself ------------------------------------------------------

#if defined(__x86_64__)
inline long Call(long n, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0, long f = 0) {
    register long r10 __asm__("r10") = d;
    register long r8 __asm__("r8") = e;
    register long r9 __asm__("r9") = f;
    long result;
    __asm__ volatile("syscall"
                     : "=a"(result)
                     : "a"(n), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8), "r"(r9)
                     : "rcx", "r11", "memory");
    return result;
}
#else
inline long Call(long n, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0, long f = 0) {
    register long x8 __asm__("x8") = n;
    register long x0 __asm__("x0") = a;
    register long x1 __asm__("x1") = b;
    register long x2 __asm__("x2") = c;
    register long x3 __asm__("x3") = d;
    register long x4 __asm__("x4") = e;
    register long x5 __asm__("x5") = f;
    __asm__ volatile("svc #0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2), "r"(x3), "r"(x4), "r"(x5) : "memory");
    return x0;
}
#endif

template <typename T>
inline long L(T v) {
    return (long)v;
}

// ---- errno values the platform tells apart (asm-generic/errno-base.h) ------

enum : int {
    EPERM = 1, ENOENT = 2, EINTR = 4, EIO = 5, ENXIO = 6, EBADF = 9, ENOMEM = 12,
    EACCES = 13, EBUSY = 16, EEXIST = 17, ENOTDIR = 20, EISDIR = 21, EINVAL = 22,
    ENFILE = 23, EMFILE = 24, ETXTBSY = 26, EFBIG = 27, ENOSPC = 28, EROFS = 30,
    ENAMETOOLONG = 36, ENOSYS = 38, ELOOP = 40, EDQUOT = 122,
    E2BIG = 7, ENOEXEC = 8, ECHILD = 10, ENOTEMPTY = 39,
};

// ---- files ------------------------------------------------------------------

// The kernel's struct stat: the fields the platform reads, at their offsets.
struct Stat {
    alignas(8) uint8_t raw[144];
    uint32_t Mode() const {
#if defined(__x86_64__)
        return Read32(24);
#else
        return Read32(16);
#endif
    }
    int64_t Size() const { return static_cast<int64_t>(Read64(48)); }
    uint64_t Device() const { return Read64(0); }
    uint64_t Inode() const { return Read64(8); }
    int64_t ModifiedSeconds() const { return static_cast<int64_t>(Read64(88)); }

private:
    uint32_t Read32(int at) const {
        uint32_t v;
        __builtin_memcpy(&v, raw + at, sizeof v);
        return v;
    }
    uint64_t Read64(int at) const {
        uint64_t v;
        __builtin_memcpy(&v, raw + at, sizeof v);
        return v;
    }
};

enum : uint32_t {
    ModeType = 0170000, ModeDirectory = 0040000, ModeRegular = 0100000, ModeLink = 0120000,
};
inline bool IsDirectory(uint32_t mode) { return (mode & ModeType) == ModeDirectory; }
inline bool IsRegular(uint32_t mode) { return (mode & ModeType) == ModeRegular; }
inline bool IsLink(uint32_t mode) { return (mode & ModeType) == ModeLink; }

struct Timespec {
    int64_t seconds;
    long nanoseconds;
};
constexpr long TimeOmit = (1l << 30) - 2l;  // UTIME_OMIT

inline long OpenAt(int dir, const char* path, int flags, unsigned mode = 0) {
    return Call(__NR_openat, dir, L(path), flags | O_LARGEFILE, mode);
}
inline long Read(int fd, void* p, size_t n) { return Call(__NR_read, fd, L(p), L(n)); }
inline long ReadAt(int fd, void* p, size_t n, int64_t at) { return Call(__NR_pread64, fd, L(p), L(n), L(at)); }
inline long Write(int fd, const void* p, size_t n) { return Call(__NR_write, fd, L(p), L(n)); }
inline long WriteAt(int fd, const void* p, size_t n, int64_t at) {
    return Call(__NR_pwrite64, fd, L(p), L(n), L(at));
}
inline long Truncate(int fd, int64_t length) { return Call(__NR_ftruncate, fd, L(length)); }
inline long Close(int fd) { return Call(__NR_close, fd); }
inline long FileControl(int fd, int command, long argument = 0) { return Call(__NR_fcntl, fd, command, argument); }
inline long StatAt(int dir, const char* path, Stat* st, int flags) {
    return Call(__NR_newfstatat, dir, L(path), L(st), flags);
}
inline long StatOf(int fd, Stat* st) { return StatAt(fd, "", st, AT_EMPTY_PATH); }
inline long UnlinkAt(int dir, const char* path, int flags) { return Call(__NR_unlinkat, dir, L(path), flags); }
inline long MakeDirectoryAt(int dir, const char* path, unsigned mode) {
    return Call(__NR_mkdirat, dir, L(path), mode);
}
constexpr unsigned RenameNoReplace = 1;  // RENAME_NOREPLACE
constexpr unsigned RenameExchange = 2;   // RENAME_EXCHANGE
inline long RenameAt(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    return Call(__NR_renameat2, fromDir, L(from), toDir, L(to), flags);
}
// The plain rename, also where renameat2 is missing (kernels before 3.15).
inline long RenamePlainAt(int fromDir, const char* from, int toDir, const char* to) {
#if defined(__NR_renameat)
    return Call(__NR_renameat, fromDir, L(from), toDir, L(to));
#else
    return RenameAt(fromDir, from, toDir, to, 0);
#endif
}
// times[0] access, times[1] modification; an fd and a null path set the
// open file's times.
inline long SetTimes(int fd, const Timespec* times) { return Call(__NR_utimensat, fd, 0, L(times), 0); }
// The monotonic clock (CLOCK_MONOTONIC), for pacing the console.
inline long MonotonicTime(Timespec* t) { return Call(__NR_clock_gettime, 1, L(t)); }
// The times of the name at path in dir, not followed (AT_SYMLINK_NOFOLLOW).
inline long SetTimesAt(int dir, const char* path, const Timespec* times) {
    return Call(__NR_utimensat, dir, L(path), L(times), 0x100);
}
inline long SymbolicLinkAt(const char* target, int dir, const char* path) {
    return Call(__NR_symlinkat, L(target), dir, L(path));
}
// flags 0: a link at from is linked as itself, never followed.
inline long LinkAt(int fromDir, const char* from, int toDir, const char* to) {
    return Call(__NR_linkat, fromDir, L(from), toDir, L(to), 0);
}
inline long ChangeDirectory(const char* path) { return Call(__NR_chdir, L(path)); }
inline long SetUmask(unsigned mask) { return Call(__NR_umask, mask); }
inline long ReadLinkAt(int dir, const char* path, char* out, size_t size) {
    return Call(__NR_readlinkat, dir, L(path), L(out), L(size));
}

// ---- the terminal (asm-generic/termbits.h) ---------------------------------

struct Termios {
    uint32_t inputFlags, outputFlags, controlFlags, localFlags;
    uint8_t line;
    uint8_t controlChars[19];
};
enum : uint32_t { LocalEcho = 0000010, LocalCanonical = 0000002 };
#if defined(__x86_64__) || defined(__aarch64__)
enum : int { CharTime = 5, CharMinimum = 6 };  // VTIME, VMIN
#endif
inline long GetTerminal(int fd, Termios* t) { return Call(__NR_ioctl, fd, TCGETS, L(t)); }
inline long SetTerminal(int fd, const Termios* t) { return Call(__NR_ioctl, fd, TCSETS, L(t)); }

// ---- signals and the process -----------------------------------------------

enum : int {
    SigHup = 1, SigInt = 2, SigQuit = 3, SigUsr1 = 10, SigUsr2 = 12, SigPipe = 13, SigAlrm = 14, SigTerm = 15,
    SigStkflt = 16, SigXfsz = 25, SigVtalrm = 26, SigProf = 27, SigIo = 29, SigPwr = 30,
    SigFirstRealTime = 32, SigLast = 64,
};

// The kernel's struct sigaction (not the C library's): handler, flags,
// restorer, one 64-bit mask.
struct SignalAction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    uint64_t mask;
};
constexpr unsigned long SignalRestorer = 0x04000000;  // SA_RESTORER
#define SFX_SIG_IGNORE (reinterpret_cast<void (*)(int)>(1))
#define SFX_SIG_DEFAULT (reinterpret_cast<void (*)(int)>(0))

// The return path of a handler: rt_sigreturn. x86-64 needs it passed as
// the restorer; aarch64 has the kernel's own in the vDSO, but a restorer of
// our own serves as well and needs no vDSO.
extern "C" void SfxSignalReturn();

inline long SetSignalAction(int sig, const SignalAction* action) {
    return Call(__NR_rt_sigaction, sig, L(action), 0, 8);
}
inline long SetSignal(int sig, void (*handler)(int)) {
    SignalAction a{handler, SignalRestorer, SfxSignalReturn, 0};
    return SetSignalAction(sig, &a);
}
inline long ProcessId() { return Call(__NR_getpid); }
inline long Kill(long pid, int sig) { return Call(__NR_kill, pid, sig); }
[[noreturn]] inline void ExitGroup(int code) {
    for (;;) Call(__NR_exit_group, code);
}

// ---- starting another program -----------------------------------------------

constexpr unsigned long SignalInfo = 4;  // SA_SIGINFO: the handler gets the siginfo
// The kernel's siginfo: the fields the platform reads (the same offsets on
// both processors). code > 0: sent by the kernel (a terminal's keys among
// them); code <= 0: sent by a process (kill).
struct SignalInfoHead {
    int number, error, code;
};
inline long SetSignalWithInfo(int sig, void (*handler)(int, SignalInfoHead*, void*), SignalAction* old) {
    // The kernel takes either kind of handler in the one field.
    SignalAction a{reinterpret_cast<void (*)(int)>(reinterpret_cast<void (*)()>(handler)), SignalRestorer | SignalInfo,
                   SfxSignalReturn, 0};
    return Call(__NR_rt_sigaction, sig, L(&a), L(old), 8);
}
inline long GetSignalAction(int sig, SignalAction* old) { return Call(__NR_rt_sigaction, sig, 0, L(old), 8); }
enum : int { BlockSignals = 0, UnblockSignals = 1 };  // SIG_BLOCK, SIG_UNBLOCK
inline long MaskSignals(int how, const uint64_t* set) { return Call(__NR_rt_sigprocmask, how, L(set), 0, 8); }
// fork() as clone: a copy of the process that reports its end by SIGCHLD.
inline long Fork() { return Call(__NR_clone, 17 /* SIGCHLD */, 0, 0, 0, 0); }
inline long Execute(const char* path, char* const* argv, char* const* envp) {
    return Call(__NR_execve, L(path), L(argv), L(envp));
}
inline long Wait(long pid, int* status) { return Call(__NR_wait4, pid, L(status), 0, 0); }
inline long Pipe(int fds[2], int flags) { return Call(__NR_pipe2, L(fds), flags); }
inline long ChangeDirectoryTo(int fd) { return Call(__NR_fchdir, fd); }
inline long CurrentDirectory(char* out, size_t size) { return Call(__NR_getcwd, L(out), L(size)); }
inline long Random(void* out, size_t count) { return Call(__NR_getrandom, L(out), L(count), 0); }
inline long ChangeModeAt(int dir, const char* path, unsigned mode) {
    return Call(__NR_fchmodat, dir, L(path), mode);
}
inline long ChangeMode(int fd, unsigned mode) { return Call(__NR_fchmod, fd, mode); }
inline long Seek(int fd, int64_t offset, int whence) { return Call(__NR_lseek, fd, L(offset), whence); }
inline long ReadDirectory(int fd, void* buffer, size_t size) { return Call(__NR_getdents64, fd, L(buffer), L(size)); }
// The kernel's struct statfs: its flags (ST_NOEXEC and the others) sit at
// the same offset on both processors.
struct FileSystemStat {
    alignas(8) uint8_t raw[120];
    uint64_t Flags() const {
        uint64_t v;
        __builtin_memcpy(&v, raw + 80, sizeof v);
        return v;
    }
};
constexpr uint64_t MountNoExec = 8;  // ST_NOEXEC
inline long FileSystemOf(int fd, FileSystemStat* st) { return Call(__NR_fstatfs, fd, L(st)); }

}  // namespace sys

#endif
