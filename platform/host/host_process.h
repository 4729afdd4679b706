// What DOS hands a program at its start, built from the host process: the
// command tail, the environment block with the program's path behind it,
// the version, and the end of the process (console written, terminal
// restored). The process's own environment also names the local zone (TZ),
// read at the first date that needs it, not at the start.
#ifndef SFX_PLATFORM_HOST_HOST_PROCESS_H
#define SFX_PLATFORM_HOST_HOST_PROCESS_H

#include <stddef.h>
#include <stdint.h>

// The process's environment strings (main's envp): the environment block,
// TZ for local time, and (behind them) the kernel's auxiliary vector.
void HostSetEnvironment(char** strings);
// The environment strings as given (null when none).
char** HostEnvironmentStrings();
// The path of the running file that the environment block carries.
const char* HostOwnPath();
// The tail bytes before the CR; more than 126 are cut as DOS does.
void HostSetCommandTail(const uint8_t* bytes, size_t count);
// The path that the environment block carries behind its strings.
void HostSetProgramPath(const char* path);
// The running executable (/proc/self/exe; without /proc, the path that
// started it).
void HostSetProgramPathFromProcess();
// Opens each of descriptors 0, 1 and 2 that is closed on /dev/null, so that
// no file the program opens later is ever taken for the keyboard or the
// screen. A closed standard input then reads as ended: every question is
// answered No.
void HostOpenStandardDescriptors();
// Loads the local zone that TZ names (host_local_time) unless it is loaded.
void HostLoadZoneOnce();

#endif
