// Console output, the yes/no prompt, error reporting and the exit code.
// Every character goes out through DosDisplayChar in the order produced.
// Driver.ExitCode (driver/driver_state.h) only rises: 0, then 1 (a member
// not extracted for a reason other than the user's answer: a CRC mismatch,
// an unsupported method, a file that could not be opened or created, an
// unsafe path, a damaged header), 2 (no memory), 7 (a read, write, open or
// create error).
#ifndef SFX_DRIVER_CONSOLE_H
#define SFX_DRIVER_CONSOLE_H

#include <stdint.h>

#include "driver/driver_state.h"

extern const char LineEnd[];  // CR LF

// Shows the bytes up to the NUL, unchanged.
void PrintString(const char* text);
// PrintString, then CR LF.
void PrintLine(const char* text);
// Like PrintString, but an ESC byte is shown as the two characters ^[ so that
// archive text (comments, paths) cannot send terminal control sequences.
void PrintShown(const char* text);
#ifdef SFX_EXTENSION_RECORDS
// Shows length bytes of a long name (UTF-8) as its characters, with what a
// terminal would act on escaped as format/shown_text.h says (^[, \u009B,
// \u202E, \xC0), so that a name refused for holding one is shown safely.
void PrintLongName(const uint8_t* name, uint16_t length);
// Shows a path that the stub composed: PrintShown, but the part below the
// destination of an output path that holds a long name is shown as that
// name, '/' between its components (driver/extract_member.cpp knows which).
void PrintPath(const char* path);
#endif

// Unsigned decimal, no leading zeros; buffer holds 11 bytes.
void FormatDecimal(uint32_t value, char* buffer);
void PrintDecimal(uint32_t value);

// " [Y/N]:", then keys until Y/y or N/n (others stay echoed); CR LF. The end
// of key input answers no. Returns 1 for yes.
uint8_t AskYesNo();
#ifdef SFX_EXTENSION_RECORDS
// After a No from AskYesNo, Driver.InputEnded is 1 when no one answered (the
// input ended). Then the status is raised to 1 and one line says so on the
// error stream (a script that gave no input must not see 0):
// StartInputEndedLine shows "input ended: ", the caller what was not done,
// EndInputEndedLine the hint and the line's end. A No typed by a person
// keeps 0.

// The overwrite question on the Linux and Windows consoles: " [Y/N, A yes to
// all, S no to all]:", then keys as AskYesNo takes them; A also sets
// OverwriteAll, S also sets SkipAllExisting, for the files that follow.
// Returns 1 for yes. The DOS build asks [Y/N] alone.
uint8_t AskOverwrite();

// Set by the host entry before Start. Driver.NoBar: no progress bar is drawn
// (standard output is not a terminal, and --progress did not ask for one);
// a log gets "Expanding NAME Finished. " lines instead of cells and
// backspaces. Driver.QuietRun (-q): nothing but errors: no comment, no
// "Continue?", no line for a member that comes out whole; a member that
// fails is named in front of its error (ShowHeldName).

// In a quiet run, shows "Expanding NAME " of the member being expanded the
// first time one of its errors is about to be shown; otherwise nothing.
void ShowHeldName();
void StartInputEndedLine();
void EndInputEndedLine(const char* hint);
#endif

// Called where an error line starts (its text, not a member's name in front
// of it): on the Linux and Windows consoles the line then goes to the error
// stream as well when standard output is not a terminal, so that a script
// sending its output to a log still sees the failure. Nothing on DOS.
#ifdef SFX_EXTENSION_RECORDS
void StartErrorLine();
#else
inline void StartErrorLine() {}
#endif

// ExitCode = 7 and the message of the error table for the low 8 bits of code.
void ReportError(uint16_t code);
// "Insufficient Memory"; ExitCode raised to 2.
void ReportNoMemory();
// Raises ExitCode to value if it is lower.
void RaiseExitCode(uint8_t value);

// Right after an open or create: the handle, or -1 after reporting the
// failure ("Could not open " + path for codes 1 to 5, with ExitCode raised
// to 1; the table otherwise).
int16_t CheckOpenResult(uint8_t failed, uint16_t value, const char* path);

#endif
