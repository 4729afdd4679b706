// Set-up of the host implementation of the DOS services: the command tail,
// the environment block with the program's path, the simulated conventional
// memory, and clean-up at an interrupt. Used by the host entry and the seams.
#ifndef SFX_PLATFORM_HOST_HOST_PLATFORM_H
#define SFX_PLATFORM_HOST_HOST_PLATFORM_H

#include <stddef.h>
#include <stdint.h>

#include "platform/simulated_memory.h"

// The program block DOS hands over at load, in paragraphs: with it both I/O
// buffers get 65,024 bytes.
constexpr uint16_t HostDefaultProgramParagraphs = 0x8E00;
constexpr uint16_t HostMaxProgramParagraphs = SimulatedMaxProgramParagraphs;

// The process's environment strings (main's envp): the environment block,
// TZ for local time, and (behind them) the kernel's auxiliary vector.
void HostSetEnvironment(char** strings);
// The tail bytes before the CR; more than 126 are cut as DOS does.
void HostSetCommandTail(const uint8_t* bytes, size_t count);
// The path that the environment block carries behind its strings.
void HostSetProgramPath(const char* path);
// The running executable (/proc/self/exe; without /proc, the path that
// started it).
void HostSetProgramPathFromProcess();
// Fresh memory: one program block of the given size holding the prefix.
void HostResetMemory(uint16_t programParagraphs);
// Closes every handle the program opened.
void HostCloseAllHandles();
// Ctrl-C and the termination signals (INT, TERM, HUP, QUIT) remove files
// that are still being written and restore the terminal before the process
// ends; a closed stdout does not end the process, and a file-size limit
// makes the write fail as on a full disk.
void HostInstallSignalHandlers();
void HostFlushConsole();
// Opens each of descriptors 0, 1 and 2 that is closed on /dev/null, so that
// no file the program opens later is ever taken for the keyboard or the
// screen. A closed standard input then reads as ended: every question is
// answered No.
void HostOpenStandardDescriptors();
// Ends key input as if stdin were closed, or reopens it.
void HostResetKeys();

#endif
