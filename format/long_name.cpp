// The rule for long names from extension records; the DOS stub, which never
// reads those records, does not link it.
#include "format/member_path.h"

// The length of the well-formed UTF-8 sequence at s (at most left bytes),
// or 0 when it is not one.
static uint16_t Utf8SequenceLength(const uint8_t* s, uint16_t left) {
    const uint8_t c = s[0];
    if (c < 0x80) return 1;
    uint16_t n;
    uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) low = 0xA0;        // overlong
        else if (c == 0xED) high = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) low = 0x90;        // overlong
        else if (c == 0xF4) high = 0x8F;  // above U+10FFFF
    } else
        return 0;
    if (n > left) return 0;
    if (s[1] < low || s[1] > high) return 0;
    for (uint16_t i = 2; i < n; ++i)
        if (s[i] < 0x80 || s[i] > 0xBF) return 0;
    return n;
}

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
