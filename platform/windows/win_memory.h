// Conventional memory on Windows: the simulated memory of
// platform/simulated_memory.h, as the Linux build has it.
#ifndef SFX_PLATFORM_WINDOWS_WIN_MEMORY_H
#define SFX_PLATFORM_WINDOWS_WIN_MEMORY_H

#include <stdint.h>

// The program block DOS hands over at load, in paragraphs: with it both I/O
// buffers get 65,024 bytes.
constexpr uint16_t WinProgramParagraphs = 0x8E00;

// Fresh memory: one program block of the given size holding the prefix.
void WinResetMemory(uint16_t programParagraphs);
// The segment of that block, the program segment prefix.
uint16_t WinProgramSegment();

#endif
