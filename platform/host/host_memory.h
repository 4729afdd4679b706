// Conventional memory on the host: the simulated block table
// (platform/simulated_memory) behind the DOS allocation calls. Every block
// lies in the program's own memory, so the I/O buffer views are the buffers
// themselves and nothing is copied.
#ifndef SFX_PLATFORM_HOST_HOST_MEMORY_H
#define SFX_PLATFORM_HOST_HOST_MEMORY_H

#include <stdint.h>

#include "platform/simulated_memory.h"

// The program block DOS hands over at load, in paragraphs: with it both I/O
// buffers get 65,024 bytes.
constexpr uint16_t HostDefaultProgramParagraphs = 0x8E00;
constexpr uint16_t HostMaxProgramParagraphs = SimulatedMaxProgramParagraphs;

// Fresh memory: one program block of the given size (cut to the largest
// there can be) holding the prefix.
void HostResetMemory(uint16_t programParagraphs);

#endif
