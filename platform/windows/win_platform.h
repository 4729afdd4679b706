// Set-up of the Windows implementation of the DOS services, called by the
// entry before Start: the command tail, the environment block with the
// program's own path, the console, and clean-up at Ctrl-C.
#ifndef SFX_PLATFORM_WINDOWS_WIN_PLATFORM_H
#define SFX_PLATFORM_WINDOWS_WIN_PLATFORM_H

#include <stdint.h>

// The tail bytes before the CR (at most 126).
void WinSetCommandTail(const uint8_t* bytes, uint16_t count);
// The module's path: the environment block carries its code page 437 form
// (a '?' for each character the code page lacks), which the file calls take
// for the module's real name.
void WinSetProgramPathFromModule();
// Finds out whether output and keys meet a console or a pipe or file (the
// windowed stubs: only the file services' own set-up).
void WinOpenConsole();
// Text on the console as the stub writes it (code page 437 bytes), flushed.
void WinPrintText(const char* text);
// True when standard output is a console (the bar is drawn only there,
// unless asked for).
bool WinOutputIsConsole();
// Ctrl-C, Ctrl-Break and a closed console window remove the files still
// being written and put the console's key mode back before the process ends.
void WinInstallCtrlHandler();
#ifdef SFX_WINDOWS_GUI
// What Ctrl-C does to the files, for a caller that ends the process itself:
// every file still being written is closed and removed, and no other is
// made or closed from then on.
void WinRemoveFilesBeingWritten();
// Closes every file the driver left open, as a process's end would.
void WinCloseFiles();
#endif
// Before the process ends: after a run that needs the user's eyes (an exit
// status other than 0, or a question answered N), in a console window that
// this process has alone (the one Windows opens for a program started from
// Explorer, which closes with it), "Press any key to close this window."
// and a wait for a key. In a console that a shell or script opened, or with
// output or keys redirected, it returns at once.
void WinHoldConsole(uint8_t exitCode);

// The installer's choices from the command line: --no-run, --keep, and the
// line behind "--" for the program (null when none).
void WinSetProgramChoices(bool noRun, bool keep, const wchar_t* words);
// Before another program takes the console: what the stub wrote is shown,
// and the key mode put back as it was.
void WinHandConsoleOver();
// The file behind a DOS handle (a HANDLE), null when none is open.
void* WinHandleOf(uint16_t handle);
// The code the process ends with for the driver's exit code: the program's
// whole 32-bit exit code when the driver passes on its low byte.
uint32_t WinExitCodeFor(uint8_t code);
// Removes the temporary folder unless it is kept; true when nothing stayed.
bool WinRemoveTemporaryFolder();

#endif
