// A Windows command line to the DOS command tail that the driver reads. The
// line is split into words as Windows programs split it (blanks separate,
// double quotes group, backslashes escape a quote), the program's name is
// dropped, and the words go on to the driver as DOS takes them: a word that
// begins with '/' is a switch whose letter alone counts (/W, /P, /N in
// either case; /WP sets only /W; others are ignored), any other word names
// the destination, a later one replacing an earlier one. A Windows path is
// a DOS path already, a '/' in it read as '\\'. /? and --help ask for the
// usage text; --salvage reads what it can of a damaged archive instead of
// refusing it whole. A destination
// that the tail could not carry (a blank, a control character, a character
// that code page 437 lacks) or that is longer than 79 characters is refused
// before anything is extracted; nothing is ever cut.
//
// Freestanding and free of Windows headers: wchar_t is only a code unit here.
#ifndef SFX_PLATFORM_WINDOWS_WIN_ARGUMENTS_H
#define SFX_PLATFORM_WINDOWS_WIN_ARGUMENTS_H

#include <stdint.h>

enum class WinAction : uint8_t {
    Extract,
    Help,     // print the usage text, exit 0
    Misuse,   // problem, then the usage text, exit 2
    Refused,  // problem on the console, exit 1
};

struct WinCommand {
    WinAction action;
    uint8_t tail[127];  // the command tail in code page 437, without its CR
    uint16_t tailLength;
    const char* problem;  // for Misuse and Refused
    uint8_t salvage;      // --salvage: what can be read of a damaged archive
};

void WinTranslateArguments(const wchar_t* commandLine, WinCommand& command);

// The usage text, lines ended by CR LF.
extern const char WinUsageText[];

#endif
