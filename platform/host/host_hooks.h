// Points where the seam-enabled build of the host platform can change what a
// service does. In the shipped build every hook is an inline no-op.
#ifndef SFX_PLATFORM_HOST_HOST_HOOKS_H
#define SFX_PLATFORM_HOST_HOST_HOOKS_H

#include <stdint.h>

enum HostService : uint8_t {
    ServiceRead,
    ServiceWrite,
    ServiceOpen,
    ServiceCreate,
    ServiceClose,
    ServiceSeek,
    ServiceDelete,
    ServiceRename,
    ServiceCreateDirectory,
    ServiceFindFirst,
    ServiceSetDateTime,
    ServiceAllocate,
    ServiceResize,
    ServiceCount,
};

#ifdef SFX_HOST_SEAMS
// Counts the call; true (and the DOS code) when this call is to fail.
bool HookFail(HostService service, uint16_t* code);
// The count a write stores (fewer than asked when a short write is due).
uint16_t HookWriteCount(uint16_t count);
// True when key input comes from the seam; *key is then the key or -1.
bool HookKey(int16_t* key);
// True when the console is captured (the byte then goes nowhere else).
bool HookConsole(uint8_t c);
// The DOS version to report.
uint8_t HookVersion(uint8_t real);
// Returns only when termination is to end the process for real.
void HookTerminate(uint8_t code);
// Whether an installer's program may be started, and a temporary folder
// made, in this process: only when the test asks for it (SFX_SEAM_INSTALLER),
// so that no run in a test's or a fuzzer's own process starts what an
// archive holds or leaves its folder.
bool HookInstallerAllowed();
#else
inline bool HookFail(HostService, uint16_t*) { return false; }
inline uint16_t HookWriteCount(uint16_t count) { return count; }
inline bool HookKey(int16_t*) { return false; }
inline bool HookConsole(uint8_t) { return false; }
inline uint8_t HookVersion(uint8_t real) { return real; }
inline void HookTerminate(uint8_t) {}
inline bool HookInstallerAllowed() { return true; }
#endif

#endif
