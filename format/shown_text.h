// How text from an archive (a long name, a refused path) is shown to a
// person: the one rule for the stubs and sfxtool. Well-formed UTF-8 is shown
// as it is, except what a terminal would act on or what would turn the line
// around: a C0 control or DEL in caret form (^[ for ESC, ^@ for NUL, ^? for
// DEL), a C1 control (U+0080 to U+009F: CSI, OSC ...) or a mark that sets
// the direction of text (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066
// to U+2069) as \u and four hex digits, and a byte of no well-formed
// sequence as \x and two hex digits. Freestanding: the host stubs link it.
#ifndef SFX_FORMAT_SHOWN_TEXT_H
#define SFX_FORMAT_SHOWN_TEXT_H

#include <stdint.h>

// The length of the well-formed UTF-8 sequence at s (at most left bytes),
// or 0 when it is not one (overlong forms, surrogates and values above
// U+10FFFF are not).
uint16_t Utf8SequenceLength(const uint8_t* s, uint32_t left);

// The character at s (at most left bytes, left > 0) for a display that
// takes code points; *used gets its bytes. A byte that starts no character,
// a sequence cut short, a surrogate or a value above U+10FFFF is U+FFFD, as
// a terminal shows it.
uint32_t Utf8DisplayedCode(const uint8_t* s, uint32_t left, uint16_t* used);

struct ShownPiece {
    uint16_t size;           // bytes of the text this piece takes (1 to 4)
    uint8_t escapedLength;   // 0: show those bytes as they are
    char escaped[7];         // else what is shown instead (ASCII)
};

// The piece of text (length bytes) that starts at at, which is below length.
ShownPiece NextShownPiece(const uint8_t* text, uint32_t length, uint32_t at);

#endif
