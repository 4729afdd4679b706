#include "platform/host/host_process.h"

#include "platform/dos_services.h"
#include "platform/host/host_console.h"
#include "platform/host/host_hooks.h"
#include "platform/host/host_local_time.h"
#include "platform/host/host_paths.h"
#include "platform/host/host_syscalls.h"
#include "platform/host/host_text.h"

namespace {

// The kernel's auxiliary vector entry of the path the program was started by.
constexpr unsigned long AuxiliaryExecFileName = 31;  // AT_EXECFN

uint8_t CommandTail[128] = {0x0D};
uint8_t Environment[32768 + HostPathMax];

char** EnvironmentStrings;

}  // namespace

void HostSetCommandTail(const uint8_t* bytes, size_t count) {
    if (count > 126) count = 126;
    text::Copy(CommandTail, bytes, count);
    CommandTail[count] = 0x0D;
}

void HostSetEnvironment(char** strings) { EnvironmentStrings = strings; }

char** HostEnvironmentStrings() { return EnvironmentStrings; }

const char* HostOwnPath() {
    const uint8_t* p = Environment;
    while (*p) {
        while (*p) ++p;
        ++p;
    }
    return reinterpret_cast<const char*>(p + 3);
}

// The value of the environment variable name, or nullptr.
static const char* EnvironmentValue(const char* name) {
    const size_t n = text::Length(name);
    for (char** e = EnvironmentStrings; e && *e; ++e)
        if (text::StartsWith(*e, name, n) && (*e)[n] == '=') return *e + n + 1;
    return nullptr;
}

void HostLoadZoneOnce() {
    if (!HostLocalZoneLoaded()) HostLoadLocalZone(EnvironmentValue("TZ"));
}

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
            if (aux[0] == AuxiliaryExecFileName) started = reinterpret_cast<const char*>(aux[1]);
    }
    // Made absolute now: an installer's temporary folder becomes the
    // current one before the file is opened a second time.
    if (started && started[0] != '/') {
        char joined[HostPathMax];
        if (sys::CurrentDirectory(joined, sizeof joined) > 0) {
            text::Builder b(joined + text::Length(joined), sizeof joined - text::Length(joined));
            b.Put("/").Put(started);
            if (b.used + 1 < b.size) {
                HostSetProgramPath(joined);
                return;
            }
        }
    }
    HostSetProgramPath(started ? started : path);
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

uint8_t DosGetVersion() { return HookVersion(5); }

[[noreturn]] void DosTerminate(uint8_t code) {
    HostFlushConsole();
    HostRestoreTerminal();
    HookTerminate(code);
    sys::ExitGroup(code);
}

const uint8_t* DosCommandTail() { return CommandTail; }
const uint8_t* DosEnvironment() { return Environment; }
