#include "platform/host/host_program.h"

#include "platform/dos_services.h"
#include "platform/host/host_console.h"
#include "platform/host/host_files.h"
#include "platform/host/host_hooks.h"
#include "platform/host/host_paths.h"
#include "platform/host/host_process.h"
#include "platform/host/host_signals.h"
#include "platform/host/host_syscalls.h"
#include "platform/host/host_temporary_folder.h"
#include "platform/host/host_text.h"
#include "platform/program_services.h"
#include "format/shell_quote.h"

namespace {

char** UserWords;
int UserWordCount;
bool NoRun;

// The file this run wrote for the program, by its identity on the disk.
bool Noted;
uint64_t NotedDevice;
uint64_t NotedInode;

volatile long Running;

// What execve gets; nothing is allocated, so the lists have room for more
// words than anyone stores and more variables than any environment holds.
constexpr int ArgumentLimit = 8192;
constexpr int EnvironmentLimit = 16384;
char* Arguments[ArgumentLimit + 1];
char* Variables[EnvironmentLimit + 3];
char ProgramPath[HostPathMax + 2];
char DestinationVariable[HostPathMax + 16];
char ArchiveVariable[HostPathMax + 16];

// "./" and the part below the destination, '/' between its components.
bool SetProgramPath(const char* below) {
    size_t n = 0;
    ProgramPath[n++] = '.';
    ProgramPath[n++] = '/';
    for (const char* p = below; *p; ++p) {
        if (n + 1 >= sizeof ProgramPath) return false;
        ProgramPath[n++] = *p == '\\' ? '/' : *p;
    }
    ProgramPath[n] = 0;
    return true;
}

bool IsVariable(const char* entry, const char* name) {
    const size_t n = text::Length(name);
    return text::StartsWith(entry, name, n) && entry[n] == '=';
}

// The environment as given, less any SFX_ARCHIVE and SFX_DEST of its own,
// with ours behind it. False when it does not fit.
bool SetVariables() {
    int n = 0;
    for (char** e = HostEnvironmentStrings(); e && *e; ++e) {
        if (IsVariable(*e, "SFX_ARCHIVE") || IsVariable(*e, "SFX_DEST")) continue;
        if (n >= EnvironmentLimit) return false;
        Variables[n++] = *e;
    }
    Variables[n++] = ArchiveVariable;
    Variables[n++] = DestinationVariable;
    Variables[n] = nullptr;
    return true;
}

// The program's path, then the stored words behind the program's own,
// then the user's. False when they do not fit.
bool SetArguments(const uint8_t* words, uint16_t length) {
    int n = 0;
    Arguments[n++] = ProgramPath;
    uint16_t i = 0;
    while (i < length && words[i]) ++i;  // the program as stored
    for (++i; i < length;) {
        if (n >= ArgumentLimit) return false;
        Arguments[n++] = const_cast<char*>(reinterpret_cast<const char*>(words + i));
        while (i < length && words[i]) ++i;
        ++i;
    }
    for (int k = 0; k < UserWordCount; ++k) {
        if (n >= ArgumentLimit) return false;
        Arguments[n++] = UserWords[k];
    }
    Arguments[n] = nullptr;
    return true;
}

ProgramStart FromExecError(long error, const HostTarget& target) {
    if (error == sys::ENOENT) {
        sys::Stat st;
        if (sys::StatAt(target.dirFd, target.leaf, &st, AT_SYMLINK_NOFOLLOW) < 0) return ProgramNotThere;
        return ProgramNoInterpreter;
    }
    if (error == sys::EACCES || error == sys::EPERM) {
        sys::FileSystemStat fs;
        const int at = target.dirFd == AT_FDCWD ? -1 : target.dirFd;
        if (at >= 0 && sys::FileSystemOf(at, &fs) == 0 && (fs.Flags() & sys::MountNoExec)) return ProgramFolderNoExec;
        return ProgramNotExecutable;
    }
    if (error == sys::ENOEXEC) return ProgramUnknownFormat;
    if (error == sys::E2BIG) return ProgramTooLong;
    return ProgramStartFailed;
}

// The exit status as a shell reports it: a death by signal N is 128 + N.
uint8_t StatusOf(int waited) {
    const int sig = waited & 0x7F;
    if (sig == 0) return static_cast<uint8_t>((waited >> 8) & 0xFF);
    return static_cast<uint8_t>(128 + sig);
}

ProgramStart Start(const HostTarget& target, uint8_t* status) {
    int report[2];
    if (sys::Pipe(report, O_CLOEXEC) < 0) return ProgramStartFailed;
    HostFlushConsole();
    HostRestoreTerminal();
    // No signal may find the program started and not yet known.
    HostHoldSignals(true);
    const long pid = sys::Fork();
    if (pid == 0) {
        sys::Close(report[0]);
        HostPrepareChildSignals();
        const long r = sys::Execute(ProgramPath, Arguments, Variables);
        const int error = static_cast<int>(-r);
        sys::Write(report[1], &error, sizeof error);
        sys::ExitGroup(127);
    }
    if (pid > 0) Running = pid;
    HostHoldSignals(false);
    sys::Close(report[1]);
    if (pid < 0) {
        sys::Close(report[0]);
        return ProgramStartFailed;
    }
    // The report end closes at a successful exec: nothing is read then.
    int error = 0;
    long got;
    do got = sys::Read(report[0], &error, sizeof error);
    while (got == -sys::EINTR);
    sys::Close(report[0]);
    int waited = 0;
    long w;
    do w = sys::Wait(pid, &waited);
    while (w == -sys::EINTR);
    Running = 0;
    if (got == sizeof error) return FromExecError(error, target);
    *status = StatusOf(waited);
    return ProgramRan;
}

void ShowBytes(const char* s, size_t n) {
    while (n) {
        const uint16_t piece = n > 512 ? 512 : static_cast<uint16_t>(n);
        DosDisplayUtf8(reinterpret_cast<const uint8_t*>(s), piece);
        s += piece;
        n -= piece;
    }
}

void ShowWord(const char* word, size_t length) {
    static char quoted[4 * HostPathMax + 8];
    const uint32_t n = QuoteShellWord(reinterpret_cast<const uint8_t*>(word), static_cast<uint32_t>(length), quoted,
                                      sizeof quoted);
    ShowBytes(quoted, n);
}

}  // namespace

void HostSetProgramWords(char** words, int count) {
    UserWords = words;
    UserWordCount = count;
}

void HostSetRunChoices(bool noRun, bool keep) {
    NoRun = noRun;
    HostSetKeepTemporaryFolder(keep);
}

long HostRunningProgram() { return Running; }

void DosNoteProgramFile(uint16_t handle) {
    sys::Stat st;
    const int fd = HostDescriptorOf(handle);
    Noted = fd >= 0 && sys::StatOf(fd, &st) == 0;
    if (!Noted) return;
    NotedDevice = st.Device();
    NotedInode = st.Inode();
}

uint8_t DosProgramWanted() { return NoRun ? 0 : 1; }

uint8_t DosProgramWordsGiven() { return UserWordCount > 0 ? 1 : 0; }

ProgramStart DosRunProgram(const char* path, const char* below, const uint8_t* words, uint16_t length,
                           uint8_t* status) {
    *status = 0;
    if (!HookInstallerAllowed()) return ProgramStartFailed;
    if (!SetProgramPath(below) || !SetArguments(words, length)) return ProgramTooLong;

    // The file at the path must be the one this run wrote: never a link,
    // never another file put there since.
    static HostTarget target;
    HostUseLongNames(true);
    const int resolved = ResolveHostPath(path, target);
    HostUseLongNames(false);
    if (resolved != 0) return resolved == sys::ENOENT ? ProgramNotThere : ProgramNotOurs;
    sys::Stat st;
    const long found = sys::StatAt(target.dirFd, target.leaf, &st, AT_SYMLINK_NOFOLLOW);
    if (found < 0) {
        ReleaseHostTarget(target);
        return found == -sys::ENOENT ? ProgramNotThere : ProgramStartFailed;
    }
    if (!Noted || !sys::IsRegular(st.Mode()) || st.Device() != NotedDevice || st.Inode() != NotedInode) {
        ReleaseHostTarget(target);
        return ProgramNotOurs;
    }

    // The working folder is the destination: its part of path in front of below.
    static char destination[HostPathMax];
    const size_t total = text::Length(path), tail = text::Length(below);
    static char prefix[HostPathMax];
    text::Copy(prefix, path, total - tail);
    prefix[total - tail] = 0;
    ProgramStart result = ProgramStartFailed;
    if (!HostPath(prefix, destination)) {
        ReleaseHostTarget(target);
        return ProgramTooLong;
    }
    const long back = sys::OpenAt(AT_FDCWD, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const long dest = sys::OpenAt(AT_FDCWD, destination[0] ? destination : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    static char absolute[HostPathMax];
    if (dest >= 0 && sys::ChangeDirectoryTo(static_cast<int>(dest)) == 0 &&
        sys::CurrentDirectory(absolute, sizeof absolute) > 0) {
        // The running file's path, absolute since the start.
        text::Builder archive(ArchiveVariable, sizeof ArchiveVariable);
        archive.Put("SFX_ARCHIVE=").Put(HostOwnPath());
        text::Builder where(DestinationVariable, sizeof DestinationVariable);
        where.Put("SFX_DEST=").Put(absolute);
        const bool fits = archive.used + 1 < archive.size && where.used + 1 < where.size;
        result = fits && SetVariables() ? Start(target, status) : ProgramTooLong;
    }
    if (back >= 0) {
        sys::ChangeDirectoryTo(static_cast<int>(back));
        sys::Close(static_cast<int>(back));
    }
    if (dest >= 0) sys::Close(static_cast<int>(dest));
    ReleaseHostTarget(target);
    return result;
}

void DosShowProgram(const char* below, const uint8_t* words, uint16_t length) {
    if (!SetProgramPath(below) || !SetArguments(words, length)) return;
    for (int i = 0; Arguments[i]; ++i) {
        if (i) DosDisplayChar(' ');
        ShowWord(Arguments[i], text::Length(Arguments[i]));
    }
}
