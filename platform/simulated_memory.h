// Conventional memory for the builds that have none of their own (Linux,
// Windows): 640 KB of paragraphs from segment 0x60 up, each block behind a
// one-paragraph control block as DOS keeps it, the program's block first.
// The services 48h and 4Ah work on it, and a segment becomes an address by
// its distance from the base. Freestanding.
#ifndef SFX_PLATFORM_SIMULATED_MEMORY_H
#define SFX_PLATFORM_SIMULATED_MEMORY_H

#include <stdint.h>

#include "platform/dos_services.h"

// The most a program block may hold.
constexpr uint16_t SimulatedMaxProgramParagraphs = 0x9FFF;

// Fresh memory: one program block of the given size holding the prefix;
// what lies beyond it is taken by others, as DOS leaves it.
void SimulatedReset(uint16_t programParagraphs);
// The segment of that block, the program segment prefix.
uint16_t SimulatedProgramSegment();

// 48h and 4Ah on the simulated blocks, and a block's address.
DosResult SimulatedAllocate(uint16_t paragraphs, uint16_t* largest);
DosResult SimulatedResize(uint16_t segment, uint16_t paragraphs);
void* SimulatedAddress(uint16_t segment);

#endif
