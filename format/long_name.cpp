// The rule for long names from extension records; the DOS stub, which never
// reads those records, does not link it.
#include "format/member_path.h"

#include "format/shown_text.h"

bool LongNameIsSafe(const uint8_t* name, uint16_t length) {
    if (length == 0 || length > ExtensionNameMax) return false;
    uint16_t componentStart = 0;
    bool onlyDotsAndBlanks = true;
    for (uint16_t i = 0; i <= length;) {
        if (i == length || name[i] == '/') {
            if (i == componentStart || onlyDotsAndBlanks) return false;
            componentStart = static_cast<uint16_t>(i + 1);
            onlyDotsAndBlanks = true;
            if (i == length) break;
            ++i;
            continue;
        }
        const uint8_t c = name[i];
        if (c < 0x20 || c == 0x7F || c == '\\') return false;
        if (c != '.' && c != ' ') onlyDotsAndBlanks = false;
        const uint16_t n = Utf8SequenceLength(name + i, static_cast<uint16_t>(length - i));
        if (n == 0) return false;
        i = static_cast<uint16_t>(i + n);
    }
    return true;
}

bool PickLongName(const uint8_t* name, uint16_t length, bool paths, uint16_t* start) {
    *start = 0;
    if (!LongNameIsSafe(name, length)) return false;
    if (!paths)
        for (uint16_t i = 0; i < length; ++i)
            if (name[i] == '/') *start = static_cast<uint16_t>(i + 1);
    return true;
}

// The ASCII letters of word (capitals) against the first n bytes, any case.
static bool SameLetters(const char* text, uint16_t n, const char* word) {
    uint16_t i = 0;
    for (; i < n && word[i]; ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != word[i]) return false;
    }
    return i == n && word[i] == 0;
}

bool IsWindowsDeviceName(const char* component, uint16_t length, bool utf8) {
    if (IsDosDeviceName(component, length)) return true;
    uint16_t base = 0;
    while (base < length && component[base] != '.') ++base;
    while (base > 0 && component[base - 1] == ' ') --base;
    if (SameLetters(component, base, "CONIN$") || SameLetters(component, base, "CONOUT$")) return true;
    if (base < 4 || !(SameLetters(component, 3, "COM") || SameLetters(component, 3, "LPT"))) return false;
    const uint8_t* digit = reinterpret_cast<const uint8_t*>(component) + 3;
    if (base == 4 && digit[0] == '0') return true;
    if (!utf8) return base == 4 && digit[0] == 0xFD;
    // U+00B9, U+00B2, U+00B3 in UTF-8.
    return base == 5 && digit[0] == 0xC2 && (digit[1] == 0xB9 || digit[1] == 0xB2 || digit[1] == 0xB3);
}
