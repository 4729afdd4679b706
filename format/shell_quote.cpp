#include "format/shell_quote.h"

static bool StandsAsItIs(uint8_t c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 0x80) return true;
    switch (c) {
    case '-': case '_': case '.': case '/': case ',': case ':': case '+': case '=': case '@': case '%':
        return true;
    default:
        return false;
    }
}

uint32_t QuoteShellWord(const uint8_t* word, uint32_t length, char* out, uint32_t capacity) {
    bool plain = length > 0;
    for (uint32_t i = 0; i < length && plain; ++i) plain = StandsAsItIs(word[i]);
    uint32_t n = 0;
    auto put = [&](char c) {
        if (n < capacity) out[n] = c;
        ++n;
    };
    if (plain) {
        for (uint32_t i = 0; i < length; ++i) put(static_cast<char>(word[i]));
    } else {
        put('\'');
        for (uint32_t i = 0; i < length; ++i) {
            if (word[i] == '\'') {
                put('\'');
                put('\\');
                put('\'');
            }
            put(static_cast<char>(word[i]));
        }
        put('\'');
    }
    return n <= capacity ? n : 0;
}
