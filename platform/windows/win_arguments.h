// A Windows command line to the DOS command tail that the driver reads. The
// line is split into words as Windows programs split it (blanks separate,
// double quotes group, backslashes escape a quote), the program's name is
// dropped, and the words go on to the driver as DOS takes them: a word that
// begins with '/' is a switch whose letter alone counts (/W, /P, /N in
// either case; /WP sets only /W; others are ignored), any other word names
// the destination, a later one replacing an earlier one. A Windows path is
// a DOS path already, a '/' in it read as '\\'. /? and --help ask for the
// usage text; --salvage reads what it can of a damaged archive instead of
// refusing it whole. --no-run and /NoRun, --keep and /Keep (any case) are
// for an archive that runs a program; everything after "--" is the
// program's, as the user typed it. A destination
// that the tail could not carry (a blank, a character that code page 437
// lacks, more than 79 characters) is not cut either: it is handed over
// apart (WinCommand::folder), made and entered before the walk, whose
// destination is then the current folder. A control character in it is
// refused.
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
    wchar_t folder[513];  // a destination the tail cannot carry; empty: none
    bool noRun;                   // --no-run, /NoRun: extract only
    bool keep;                    // --keep, /Keep: the temporary folder stays
    const wchar_t* programWords;  // the line behind "--" as typed, or null
    uint8_t salvage;      // --salvage: what can be read of a damaged archive
    uint8_t quiet;        // -q, --quiet: nothing but errors
    uint8_t progress;     // --progress: the bar even when output is no console
};

void WinTranslateArguments(const wchar_t* commandLine, WinCommand& command);

// The next word of line from *at, as Windows programs split a command line
// (blanks separate, quotes group, 2n backslashes and a quote are n and a
// group's edge, 2n+1 are n and a quote, "" inside a group is a quote), into
// word (at most limit units; *length may say more); false when none is left.
bool WinNextWord(const wchar_t* line, uint32_t* at, wchar_t* word, uint16_t limit, uint16_t* length);

// Writes word (length units: UTF-16, or UTF-8 bytes, whose multi-byte
// sequences hold no blank, quote or backslash) to out as WinNextWord reads
// it back, quoted only when it must be (empty, or holding a blank, a tab or
// a quote); returns the units written, 0 when they would not fit.
template <typename C>
uint32_t WinQuoteWord(const C* word, uint32_t length, C* out, uint32_t capacity) {
    bool plain = length > 0;
    for (uint32_t i = 0; i < length && plain; ++i) plain = word[i] != ' ' && word[i] != '\t' && word[i] != '"';
    uint32_t n = 0;
    auto put = [&](C c, uint32_t times) {
        for (; times; --times, ++n)
            if (n < capacity) out[n] = c;
    };
    if (!plain) put('"', 1);
    for (uint32_t i = 0; i < length;) {
        uint32_t slashes = 0;
        while (i < length && word[i] == '\\') ++slashes, ++i;
        // Backslashes double before a quote, and before the closing one.
        if (i == length) {
            put('\\', plain ? slashes : 2 * slashes);
            break;
        }
        put('\\', word[i] == '"' ? 2 * slashes + 1 : slashes);
        put(word[i++], 1);
    }
    if (!plain) put('"', 1);
    return n <= capacity ? n : 0;
}

#ifdef SFX_WINDOWS_GUI
// Where the words begin: behind the program's name (which ends at the first
// blank, or inside quotes at the next quote), for the windowed stubs.
uint32_t WinSkipProgramName(const wchar_t* line);
#endif

// The usage text, lines ended by CR LF.
extern const char WinUsageText[];

#endif
