// What the DOS image's platform layer adds to the services: the entry that
// start-up assembly calls and the set-up that runs before the program.
//
// The program runs with one 64 KB data segment (DS = SS = ES) that holds its
// data, its stack and a free part; the memory services hand out blocks from
// that free part as real segments inside the data segment, so every block is
// reached through a near pointer.
#ifndef SFX_PLATFORM_DOS_DOS_PLATFORM_H
#define SFX_PLATFORM_DOS_DOS_PLATFORM_H

#include <stdint.h>

extern "C" {
// Set by start-up assembly before anything else runs.
extern uint16_t DosPspSegment;
// Runs DosPlatformInit, then the program's Start.
[[noreturn]] void DosPlatformMain();
}

// Copies the command tail and the environment into the data segment, sizes
// the program's block and its free part, points the transfer area into the
// data segment and installs the break handler (INT 23h), which removes the
// file being written before the program ends.
void DosPlatformInit();

#endif
