// Test seams of the host platform. They exist only in the library
// sfx_platform_host_seams and in the program build/sfxstub-seams; the shipped
// build/sfxstub has none of this.
//
// In-process use (link sfx_driver, the decoders, sfx_platform_host_seams):
//   seam::Reset();                         // fresh memory, handles, counters
//   seam::SetCommandTail("/W OUT");        // bytes before the CR
//   seam::SetProgramPath(path_of_sfx_file);
//   seam::SetKeys("y");                    // then the key input has ended
//   seam::FailCall(seam::Read, 3, 5);      // the third DosRead fails with 5
//   seam::ShortWrite(2, 10);               // the second DosWrite stores 10 bytes
//   int code = seam::RunProgram(Start);    // DosTerminate returns here
//   seam::ConsoleBytes();                  // what was shown, as DOS bytes
// Calls are counted per service from Reset, the first call being 1.
//
// Subprocess use: build/sfxstub-seams behaves as build/sfxstub (argv gives
// the command tail, stdin the keys, stdout the console) and also reads
//   SFX_SEAM_VERSION=2               the DOS major version
//   SFX_SEAM_PARAGRAPHS=12416        the program block at load, in paragraphs
//   SFX_SEAM_FAIL=read:3:5,create:1:3,write:2:short=10,write:4:interrupt
//                                    the n-th call of a service fails with a
//                                    DOS code, or (write) stores fewer bytes,
//                                    or is preceded by a Ctrl-C (SIGINT)
// Service names: read write open create close seek delete rename mkdir
// findfirst setdate allocate resize.
#ifndef SFX_PLATFORM_HOST_HOST_SEAMS_H
#define SFX_PLATFORM_HOST_HOST_SEAMS_H

#include <stdint.h>

#include <string>

#include "platform/host/host_hooks.h"

namespace seam {

constexpr HostService Read = ServiceRead;
constexpr HostService Write = ServiceWrite;
constexpr HostService Open = ServiceOpen;
constexpr HostService Create = ServiceCreate;
constexpr HostService Close = ServiceClose;
constexpr HostService Seek = ServiceSeek;
constexpr HostService Delete = ServiceDelete;
constexpr HostService Rename = ServiceRename;
constexpr HostService CreateDirectory = ServiceCreateDirectory;
constexpr HostService FindFirst = ServiceFindFirst;
constexpr HostService SetDateTime = ServiceSetDateTime;
constexpr HostService Allocate = ServiceAllocate;
constexpr HostService Resize = ServiceResize;

// Default state: empty tail, DOS 5, default memory, no failures, console
// captured, key input ended, all handles closed.
void Reset();
void SetCommandTail(const std::string& tail);
void SetKeys(const std::string& keys);
void SetDosVersion(uint8_t major);
void SetProgramParagraphs(uint16_t paragraphs);
void SetProgramPath(const std::string& path);
void FailCall(HostService service, uint32_t nth, uint16_t code);
void ShortWrite(uint32_t nth, uint16_t stored);
uint32_t CallCount(HostService service);
// The bytes shown since Reset (raw DOS bytes, before any translation).
const std::string& ConsoleBytes();
void ClearConsole();
// Runs entry (which ends in DosTerminate) and returns the exit code.
int RunProgram(void (*entry)());
// Reads the SFX_SEAM_* variables; false (with a message on stderr) when one
// cannot be understood.
bool ConfigureFromEnvironment();
// Parses an SFX_SEAM_FAIL list.
bool ConfigureFailures(const std::string& list);

}  // namespace seam

#endif
