/*
 * Translates the Windows command line into a WinCommand: an action, some flags, and the command
 * tail that the driver reads as DOS would have given it. WinTranslateArguments skips the program's
 * name, takes the words one by one from WinNextWord, keeps the options meant for this side and
 * appends the rest to the tail in code page 437. A destination that the tail cannot carry goes
 * into folder as UTF-16 instead. The last destination wins, so an earlier one is taken back out of
 * either place.
 */
#include "platform/windows/win_arguments.h"

#include "format/cp437.h"

namespace {

// DestDir holds 79 characters, the backslash the driver appends included.
constexpr uint16_t DestinationLimit = 79;
constexpr uint16_t TailLimit = 126;
constexpr uint16_t WordLimit = 512;

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

}  // namespace

// Splits off one word by the usual Windows quoting rules. Returns false, with *at unmoved, when
// only blanks are left; a quoted empty word returns true with length 0. Units past limit are read
// but not stored, and word gets no terminator, so callers go by length.
bool WinNextWord(const wchar_t* line, uint32_t* at, wchar_t* word, uint16_t limit, uint16_t* length) {
    uint32_t i = *at;
    while (IsBlank(line[i])) ++i;
    if (line[i] == 0) return false;
    uint16_t n = 0;
    bool quoted = false;
    auto put = [&](wchar_t c) {
        if (n < limit) word[n++] = c;
    };
    while (line[i] != 0 && (quoted || !IsBlank(line[i]))) {
        // Backslashes matter only before a quote: there each pair gives one, and an odd one left
        // over makes the quote literal. C:\OUT stays as it is, while three backslashes and a quote
        // give one backslash and a quote.
        if (line[i] == L'\\') {
            uint32_t slashes = 0;
            while (line[i] == L'\\') ++slashes, ++i;
            if (line[i] == L'"') {
                for (uint32_t k = 0; k < slashes / 2; ++k) put(L'\\');
                if (slashes % 2) {
                    put(L'"');
                    ++i;
                }
            } else {
                for (uint32_t k = 0; k < slashes; ++k) put(L'\\');
            }
            // After an even number the quote is still unread, and the next pass opens or closes
            // the group with it.
            continue;
        }
        if (line[i] == L'"') {
            // "" inside a group is a quote.
            if (quoted && line[i + 1] == L'"') {
                // The group stays open, so blanks behind this quote still belong to the word.
                put(L'"');
                i += 2;
                continue;
            }
            quoted = !quoted;
            ++i;
            continue;
        }
        put(line[i++]);
    }
    *at = i;
    *length = n;
    return true;
}

namespace {

// The program's name ends at the first blank, or inside quotes at the next
// quote; no backslash escapes there.
uint32_t SkipProgramName(const wchar_t* line) {
    uint32_t i = 0;
    if (line[0] == L'"') {
        ++i;
        while (line[i] != 0 && line[i] != L'"') ++i;
        if (line[i] == L'"') ++i;
    } else {
        while (line[i] != 0 && !IsBlank(line[i])) ++i;
    }
    return i;
}

// The code page 437 byte of one UTF-16 unit, or -1.
int16_t DosByte(wchar_t c) {
    if (c < 0x80) return static_cast<int16_t>(c);
    // A surrogate is half of a character above 0xFFFF and has no byte by itself.
    if (c >= 0xD800 && c <= 0xDFFF) return -1;
    return Cp437FromCodePoint(static_cast<uint32_t>(c));
}

bool Is(const wchar_t* word, uint16_t length, const char* text) {
    uint16_t i = 0;
    for (; i < length && text[i]; ++i)
        if (word[i] != static_cast<wchar_t>(text[i])) return false;
    // Both have to end together, so neither a longer word nor a mere beginning matches.
    return i == length && text[i] == 0;
}

// The switch word in any case.
bool IsSwitch(const wchar_t* word, uint16_t length, const char* upper) {
    uint16_t i = 0;
    for (; i < length && upper[i]; ++i) {
        wchar_t w = word[i];
        if (w >= L'a' && w <= L'z') w = static_cast<wchar_t>(w - L'a' + L'A');
        if (w != static_cast<wchar_t>(upper[i])) return false;
    }
    return i == length && upper[i] == 0;
}

void Set(WinCommand& c, WinAction action, const char* problem) {
    c.action = action;
    c.problem = problem;
}

}  // namespace

// Fills c from the command line; the defaults come first, so a null line means a plain extraction
// with an empty tail. Help, "--" and errors return at once, with c holding what the words before
// them set.
void WinTranslateArguments(const wchar_t* commandLine, WinCommand& c) {
    c.action = WinAction::Extract;
    c.tailLength = 0;
    c.problem = "";
    c.folder[0] = 0;
    c.noRun = false;
    c.keep = false;
    c.programWords = nullptr;
    c.salvage = 0;
    c.quiet = 0;
    c.progress = 0;
    if (!commandLine) return;
    wchar_t word[WordLimit];
    uint16_t length = 0;
    uint32_t at = SkipProgramName(commandLine);
    // Where the last destination word stands in the tail: a later one,
    // carried or not, replaces it.
    uint16_t destStart = 0, destEnd = 0;
    while (WinNextWord(commandLine, &at, word, WordLimit, &length)) {
        if (Is(word, length, "/?") || Is(word, length, "--help")) {
            Set(c, WinAction::Help, "");
            return;
        }
        if (Is(word, length, "--")) {
            // Points into commandLine, just behind the "--", so that string has to outlive c. The
            // words there stay unsplit, quotes included.
            c.programWords = commandLine + at;
            return;
        }
        // Has to be caught before the general switch handling: the driver goes by the letter
        // behind the slash and would take /NoRun for /N. Other words that begin alike, such as
        // /NORUNS, do go to the tail.
        if (Is(word, length, "--no-run") || IsSwitch(word, length, "/NORUN")) {
            c.noRun = true;
            continue;
        }
        if (Is(word, length, "--keep") || IsSwitch(word, length, "/KEEP")) {
            c.keep = true;
            continue;
        }
        if (Is(word, length, "--salvage")) {
            c.salvage = 1;
            continue;
        }
        if (Is(word, length, "-q") || Is(word, length, "--quiet")) {
            c.quiet = 1;
            continue;
        }
        if (Is(word, length, "--progress")) {
            c.progress = 1;
            continue;
        }
        const bool isSwitch = length > 0 && word[0] == L'/';
        if (!isSwitch) {
            if (length == 0) {
                // What an unset variable gives ("%DEST%" quoted): the current
                // folder is not what was meant.
                Set(c, WinAction::Misuse, "the destination is an empty word");
                return;
            }
            bool carried = true;
            for (uint16_t i = 0; i < length; ++i) {
                if (word[i] < 0x20 || word[i] == 0x7F) {
                    Set(c, WinAction::Refused, "The destination cannot hold a control character");
                    return;
                }
                const int16_t b = DosByte(word[i]);
                // Covers both a blank and the -1 of a character without a byte, so "My Dir" goes
                // to folder instead of the tail.
                if (b <= 0x20) carried = false;
            }
            const wchar_t last = word[length - 1];
            const bool ends = last == L'\\' || last == L'/' || last == L':';
            // Counts the backslash the driver will append: 78 characters without a separator at
            // the end still fit, 79 fit only with one.
            if (length + (ends ? 0 : 1) > DestinationLimit) carried = false;
            // The word before is replaced: out of the tail, or no longer
            // the folder to enter.
            for (uint16_t i = destEnd; i < c.tailLength; ++i) c.tail[destStart + i - destEnd] = c.tail[i];
            c.tailLength = static_cast<uint16_t>(c.tailLength - (destEnd - destStart));
            destStart = destEnd = 0;
            c.folder[0] = 0;
            if (!carried) {
                // Keeps the original UTF-16. A word can have WordLimit units, so folder needs
                // space for 513 with the terminator.
                for (uint16_t i = 0; i < length; ++i) c.folder[i] = word[i];
                c.folder[length] = 0;
                continue;
            }
            // Taken before the blank is added, so that removing the word later removes its blank
            // too.
            destStart = c.tailLength;
        }
        // Counts the separating blank and is tested before anything is written. An earlier
        // destination is already out by now, so its space can be used again.
        if (c.tailLength + 1 + length > TailLimit) {
            Set(c, WinAction::Misuse, "the command line is longer than DOS could carry");
            return;
        }
        c.tail[c.tailLength++] = ' ';
        for (uint16_t i = 0; i < length; ++i) {
            const int16_t b = DosByte(word[i]);
            // A switch's other characters are never read. In a destination
            // a '/' is the '\\' that the driver makes folders at.
            uint8_t d = b < 0 ? '?' : static_cast<uint8_t>(b);
            if (!isSwitch && d == '/') d = '\\';
            c.tail[c.tailLength++] = d;
        }
        if (!isSwitch) destEnd = c.tailLength;
    }
}

// SFX_INSTALLER chooses between two wordings in three places, and each branch of the last one ends
// the string itself. The installer's text contains %TEMP%, so it has to be written out as it is
// and not used as a format.
const char WinUsageText[] =
#ifdef SFX_INSTALLER
    "Usage: SETUP.EXE [/W] [/P] [/N] [/NoRun] [/Keep] [DIR] [-- WORD...]\r\n"
#else
    "Usage: SETUP.EXE [/W] [/P] [/N] [DIR]\r\n"
#endif
    "       SETUP.EXE /? | --help\r\n"
    "\r\n"
    "Unpacks every member of the archive behind this program into DIR (made\r\n"
    "when missing), or into the current directory.\r\n"
    "\r\n"
    "  /W    overwrite existing files without asking\r\n"
    "  /P    restore the stored folders of the members (an archive made of a\r\n"
    "        tree restores them unasked)\r\n"
    "  /J    every member into DIR itself, its folders left out\r\n"
    "  /N    no \"Continue?\" question after the archive comment\r\n"
#ifdef SFX_INSTALLER
    "  /NoRun, --no-run  an installer: extract only; show what it would run\r\n"
    "  /Keep, --keep     an installer: keep its temporary folder, show where\r\n"
    "  -- WORD...        an installer: the rest of the line goes to its program\r\n"
#endif
    "  /?    this text\r\n"
    "  -q, --quiet  nothing but errors\r\n"
    "  --progress  the progress bar even when output is not a console\r\n"
    "  --salvage  extract what can be read of an archive that is cut short\r\n"
    "        or damaged (without it such an archive is refused whole)\r\n"
    "\r\n"
    "Switches are read as DOS reads them: the letter behind the slash counts,\r\n"
    "in either case (/WP sets only /W). DIR is a folder such as C:\\OUT, OUT\\SUB\r\n"
    "or D:, of any length the system takes, blanks included. Answers to the\r\n"
    "questions are single keys at the console, or bytes read from standard\r\n"
    "input; when the input ends, the answer is No.\r\n"
    "\r\n"
    "Exit status: 0 all well (also after a declined overwrite or No at\r\n"
    "\"Continue?\"); 1 a member not extracted (damaged, refused as unsafe,\r\n"
    "not opened, of a method not supported) or a destination refused;\r\n"
#ifdef SFX_INSTALLER
    "2 a bad command line, or not enough memory; 7 a disk error. An installer\r\n"
    "runs its program once every member is extracted (in a new folder under\r\n"
    "%TEMP% when it asks for one and no DIR is given, removed afterwards) and\r\n"
    "ends with its exit code; 126 when it cannot be started, 127 not there.\r\n";
#else
    "2 a bad command line, or not enough memory; 7 a disk error.\r\n";
#endif

#ifdef SFX_WINDOWS_GUI
// Gives the windowed build the index behind the program's name, from which WinNextWord can start.
uint32_t WinSkipProgramName(const wchar_t* line) { return SkipProgramName(line); }
#endif
