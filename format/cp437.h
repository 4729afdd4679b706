// Code page 437, the character set that DOS shows and that member names,
// stored paths and comments are written in, and its meeting with Unicode:
// the glyph of each byte for a UTF-8 console or file name, the byte of a
// glyph for names coming the other way, and the capital letters the code
// page holds. Bytes below 0x80 are ASCII. Freestanding: the stub links it.
#ifndef SFX_FORMAT_CP437_H
#define SFX_FORMAT_CP437_H

#include <stdint.h>

// The Unicode code points of bytes 0x80 to 0xFF.
extern const uint16_t Cp437Glyphs[128];

// The UTF-8 of byte's glyph (the byte itself below 0x80) into out, which
// holds 3 bytes; returns how many were written.
uint8_t Cp437ToUtf8(uint8_t byte, char* out);

// The byte whose glyph is codePoint, or -1 when the code page has none.
int16_t Cp437FromCodePoint(uint32_t codePoint);

// The capital of a letter: a to z, and the accented small letters whose
// capitals the code page holds (ü Ü, é É, ä Ä, å Å, ç Ç, æ Æ, ö Ö, ñ Ñ).
// Other bytes are returned as they are.
uint8_t Cp437Capital(uint8_t byte);

#endif
