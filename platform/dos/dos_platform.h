// What the DOS image's platform layer adds to the services: the entry that
// start-up assembly calls and the set-up that runs before the program.
//
// The program runs with one data segment (DS = SS = ES) that holds its data
// and its stack; its memory blocks are DOS's own. A block that lies within
// the data segment's 64 KB is reached through a near pointer, an I/O buffer
// beyond it through the buffer views of the services.
#ifndef SFX_PLATFORM_DOS_DOS_PLATFORM_H
#define SFX_PLATFORM_DOS_DOS_PLATFORM_H

#include <stdint.h>

extern "C" {
// Set by start-up assembly before anything else runs.
extern uint16_t DosPspSegment;
// Runs DosPlatformInit, then the program's Start.
[[noreturn]] void DosPlatformMain();
}

// Copies the command tail and the environment into the data segment, gives
// back to DOS what the program's block holds beyond the image's data and
// stack, points the transfer area into the data segment, and installs the
// break handler (INT 23h), which removes the file being written before the
// program ends.
void DosPlatformInit();

#endif
