/*
 * Answers the DOS memory calls by forwarding them to the simulated conventional memory, and the
 * buffer calls by handing out direct pointers into it.
 */
#include "platform/windows/win_memory.h"

#include "platform/dos_services.h"
#include "platform/simulated_memory.h"

void WinResetMemory(uint16_t programParagraphs) { SimulatedReset(programParagraphs); }
uint16_t WinProgramSegment() { return SimulatedProgramSegment(); }

DosResult DosAllocate(uint16_t paragraphs, uint16_t* largest) { return SimulatedAllocate(paragraphs, largest); }
DosResult DosResizeBlock(uint16_t segment, uint16_t paragraphs) { return SimulatedResize(segment, paragraphs); }
void* DosBlockAddress(uint16_t segment) { return SimulatedAddress(segment); }

// The buffers lie in the one address space: a view is the buffer itself.
uint8_t* DosBufferAddress(uint16_t segment) { return static_cast<uint8_t*>(DosBlockAddress(segment)); }
const uint8_t* DosBufferView(const uint8_t* at, uint16_t*) { return at; }
uint8_t* DosBufferRoom(uint8_t* at) { return at; }
// Nothing is left to copy: DosBufferRoom gave out the buffer itself, so bytes written there are
// already in place.
void DosBufferStore(uint8_t*, const uint8_t*, uint16_t) {}
