// Starting a program on Windows and waiting for it, over kernel32 alone:
// for the console stubs' installer step and for any other stub that runs
// the program an archive names. The file is started by its full name (no
// search of PATH); a .bat or .cmd file runs through cmd.exe /c as Windows
// runs batch files. The command line is the program's path and the words,
// each quoted by the rules Windows programs split a line by
// (WinQuoteWord), then the user's own text as typed. The process runs in a
// job object, and the wait ends only when it and every process it started
// have ended, so that nothing is removed under a running child (a process
// started with CREATE_BREAKAWAY_FROM_JOB leaves the job and is not waited
// for). Freestanding: no C run-time, no heap.
#ifndef SFX_PLATFORM_WINDOWS_WIN_PROCESS_H
#define SFX_PLATFORM_WINDOWS_WIN_PROCESS_H

#include <stdint.h>

#include "platform/program_services.h"

// The words (UTF-8, each closed by a NUL, length bytes; the first skip of
// them, the stored program's own, left out), each quoted and behind a
// blank, into out (NUL-terminated). False when they do not fit in capacity,
// or when (forShell) one holds what cmd.exe would act on: % ! ^ & | < > "
// or a line end, which no quoting keeps from it.
bool WinJoinWords(const uint8_t* words, uint16_t length, uint16_t skip, bool forShell, char* out, uint32_t capacity);

// program, folder: full Win32 names; words and skip as for WinJoinWords;
// extra: more of the line, as typed, or null. The environment is the
// stub's own. *status: the program's exit code.
ProgramStart WinRunProgram(const wchar_t* program, const wchar_t* folder, const uint8_t* words, uint16_t length,
                           uint16_t skip, const wchar_t* extra, uint32_t* status);

// True while WinRunProgram waits: a Ctrl-C then belongs to the program.
bool WinProgramRunning();

#endif
