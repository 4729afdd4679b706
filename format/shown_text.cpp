#include "format/shown_text.h"

uint16_t Utf8SequenceLength(const uint8_t* s, uint32_t left) {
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

// A terminal acts on a C1 control as on ESC and a letter; the direction
// marks make what follows read backwards (a name ending "txt.exe" shown as
// "exe.txt").
static bool IsHidden(uint32_t c) {
    return (c >= 0x80 && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

ShownPiece NextShownPiece(const uint8_t* text, uint32_t length, uint32_t at) {
    ShownPiece p{};
    const uint8_t* s = text + at;
    const uint16_t n = Utf8SequenceLength(s, length - at);
    p.size = n ? n : 1;
    uint32_t code = s[0];
    uint8_t digits = 2;
    char kind = 'x';
    if (n == 2) code = (s[0] & 0x1Fu) << 6 | (s[1] & 0x3Fu);
    if (n == 3) code = (s[0] & 0x0Fu) << 12 | (s[1] & 0x3Fu) << 6 | (s[2] & 0x3Fu);
    if (n != 0) {
        if (code < 0x20 || code == 0x7F) {
            p.escapedLength = 2;
            p.escaped[0] = '^';
            p.escaped[1] = static_cast<char>(code ^ 0x40);
            return p;
        }
        if (n == 4 || !IsHidden(code)) return p;
        digits = 4;
        kind = 'u';
    }
    p.escapedLength = static_cast<uint8_t>(2 + digits);
    p.escaped[0] = '\\';
    p.escaped[1] = kind;
    for (uint8_t i = 0; i < digits; ++i) p.escaped[1 + digits - i] = "0123456789ABCDEF"[(code >> (4 * i)) & 15];
    return p;
}

uint32_t Utf8DisplayedCode(const uint8_t* s, uint32_t left, uint16_t* used) {
    const uint8_t c = s[0];
    uint32_t code = c;
    uint8_t more = 0;
    if (c >= 0xF0 && c <= 0xF4) code = c & 0x07, more = 3;
    else if (c >= 0xE0 && c <= 0xEF) code = c & 0x0F, more = 2;
    else if (c >= 0xC2 && c <= 0xDF) code = c & 0x1F, more = 1;
    else if (c >= 0x80) code = 0xFFFD;
    uint16_t n = 1;
    for (uint8_t k = 0; k < more; ++k) {
        if (n >= left || (s[n] & 0xC0) != 0x80) {
            code = 0xFFFD;
            break;
        }
        code = (code << 6) | (s[n] & 0x3F);
        ++n;
    }
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
    *used = n;
    return code;
}
