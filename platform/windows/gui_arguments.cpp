#include "platform/windows/gui_arguments.h"

#include "platform/windows/win_arguments.h"

namespace {

wchar_t Upper(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - 32) : c; }

// word begins with text (ASCII, upper case), in either case.
bool Begins(const wchar_t* word, uint16_t length, const char* text) {
    uint16_t i = 0;
    for (; text[i]; ++i)
        if (i >= length || Upper(word[i]) != static_cast<wchar_t>(text[i])) return false;
    return true;
}

bool Is(const wchar_t* word, uint16_t length, const char* text) {
    uint16_t n = 0;
    while (text[n]) ++n;
    return n == length && Begins(word, length, text);
}

// count units from from into out; false when they do not fit.
bool Take(const wchar_t* from, uint32_t count, wchar_t* out) {
    if (count + 1 > GuiPathMax) return false;
    for (uint32_t i = 0; i < count; ++i) out[i] = from[i];
    out[count] = 0;
    return true;
}

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// The rest of the line from at, blanks at either end and quotes dropped.
bool TakeRest(const wchar_t* line, uint32_t at, wchar_t* out) {
    while (IsBlank(line[at])) ++at;
    uint32_t n = 0;
    for (uint32_t i = at; line[i]; ++i) {
        if (line[i] == L'"') continue;
        if (n + 1 >= GuiPathMax) return false;
        out[n++] = line[i];
    }
    while (n > 0 && IsBlank(out[n - 1])) --n;
    out[n] = 0;
    return true;
}

void Refuse(GuiCommand& c, GuiTextId problem) {
    c.action = GuiAction::Refused;
    c.problem = problem;
}

}  // namespace

void GuiReadArguments(const wchar_t* line, GuiCommand& c) {
    c.action = GuiAction::Extract;
    c.silent = false;
    c.overwriteAll = false;
    c.usePaths = false;
    c.problem = GuiTextId::TooLong;
    c.destination[0] = 0;
    c.log[0] = 0;
    if (!line) return;
    // A word of a name that fits in GuiPathMax fits here; one that fills it
    // may have been cut.
    constexpr uint16_t WordRoom = GuiPathMax + 8;
    static wchar_t word[WordRoom];
    uint16_t length = 0;
    uint32_t at = WinSkipProgramName(line);
    for (;;) {
        while (IsBlank(line[at])) ++at;
        const uint32_t wordStart = at;
        if (!WinNextWord(line, &at, word, WordRoom, &length)) return;
        const bool cut = length >= WordRoom;
        if (Is(word, length, "/?") || Is(word, length, "--HELP")) {
            c.action = GuiAction::Help;
            return;
        }
        if (Begins(word, length, "/D=")) {
            // From the "/D=" of the line itself on: blanks need no quotes.
            uint32_t from = wordStart;
            while (line[from] == L'"') ++from;
            if (!TakeRest(line, from + 3, c.destination)) Refuse(c, GuiTextId::TooLong);
            return;
        }
        if (Is(word, length, "/S") || Is(word, length, "-Y")) {
            c.silent = true;
        } else if (Begins(word, length, "-O")) {
            if (cut || !Take(word + 2, length - 2u, c.destination)) return Refuse(c, GuiTextId::TooLong);
        } else if (Begins(word, length, "/LOG=")) {
            if (cut || !Take(word + 5, length - 5u, c.log)) return Refuse(c, GuiTextId::TooLong);
        } else if (length >= 2 && word[0] == L'/') {
            const wchar_t letter = Upper(word[1]);
            if (letter == L'W') c.overwriteAll = true;
            if (letter == L'P') c.usePaths = true;
        } else if (length > 0 && word[0] != L'/' && word[0] != L'-') {
            if (cut || !Take(word, length, c.destination)) return Refuse(c, GuiTextId::TooLong);
        }
    }
}
