#include "format/member_path.h"

static uint8_t Upper(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c; }

static bool SameWord(const char* text, uint16_t length, const char* word) {
    uint16_t i = 0;
    for (; i < length && word[i]; ++i)
        if (Upper(static_cast<uint8_t>(text[i])) != static_cast<uint8_t>(word[i])) return false;
    return i == length && word[i] == 0;
}

bool IsDosDeviceName(const char* component, uint16_t length) {
    uint16_t base = 0;
    while (base < length && component[base] != '.') ++base;
    while (base > 0 && component[base - 1] == ' ') --base;
    static const char* const devices[] = {"CON", "PRN", "AUX", "NUL", "CLOCK$"};
    for (const char* d : devices)
        if (SameWord(component, base, d)) return true;
    if (base == 4 && component[3] >= '1' && component[3] <= '9' &&
        (SameWord(component, 3, "COM") || SameWord(component, 3, "LPT")))
        return true;
    return false;
}

// One component between backslashes: not empty, not only dots and blanks,
// not a device.
static bool ComponentIsSafe(const char* component, uint16_t length) {
    if (length == 0) return false;
    bool onlyDotsAndBlanks = true;
    for (uint16_t i = 0; i < length; ++i)
        if (component[i] != '.' && component[i] != ' ') onlyDotsAndBlanks = false;
    if (onlyDotsAndBlanks) return false;
    return !IsDosDeviceName(component, length);
}

bool MemberPathIsSafe(const char* storedPath, const char* name) {
    // The joined part is walked across both pieces without copying it.
    const char* pieces[2] = {storedPath, name};
    char component[JoinedPathMax + 1];
    uint16_t componentLength = 0;
    uint16_t total = 0;
    for (const char* piece : pieces) {
        for (const char* p = piece; *p; ++p) {
            const uint8_t c = static_cast<uint8_t>(*p);
            if (++total > JoinedPathMax) return false;
            if (c < 0x20 || c == 0x7F || c == '/' || c == ':') return false;
            if (c == '\\') {
                if (!ComponentIsSafe(component, componentLength)) return false;
                componentLength = 0;
                continue;
            }
            component[componentLength++] = static_cast<char>(c);
        }
    }
    return ComponentIsSafe(component, componentLength);
}

