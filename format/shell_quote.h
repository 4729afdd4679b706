// One word as a POSIX shell reads it back: as it stands when it holds only
// characters no shell acts on, else in single quotes, each single quote in
// it written '\''. Used where a command that a stub would start is shown
// (the Linux stub's --no-run, sfxtool list), so that it can be pasted into
// a shell and gives the program the same words. Freestanding: the stub
// links it.
#ifndef SFX_ARCHIVE_SHELL_QUOTE_H
#define SFX_ARCHIVE_SHELL_QUOTE_H

#include <stdint.h>

// Writes the quoted form of the length bytes at word to out (no NUL) and
// returns its length; 0 when it would not fit in capacity (a quoted word is
// never empty: '' stands for the empty word).
uint32_t QuoteShellWord(const uint8_t* word, uint32_t length, char* out, uint32_t capacity);

#endif
