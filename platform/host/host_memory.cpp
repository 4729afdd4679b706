/*
 * Answers the DOS memory calls from the simulated block table, once a hook has had the chance to
 * make an allocation or a resize fail.
 */
#include "platform/host/host_memory.h"

#include "platform/dos_services.h"
#include "platform/host/host_hooks.h"

void HostResetMemory(uint16_t programParagraphs) {
    if (programParagraphs > HostMaxProgramParagraphs) programParagraphs = HostMaxProgramParagraphs;
    SimulatedReset(programParagraphs);
}

DosResult DosAllocate(uint16_t paragraphs, uint16_t* largest) {
    uint16_t code;
    // A failure from the hook returns before the table is touched; largest is set to 0 so the
    // caller never reads an unset size.
    if (HookFail(ServiceAllocate, &code)) {
        *largest = 0;
        return DosResult{code, 1};
    }
    return SimulatedAllocate(paragraphs, largest);
}

DosResult DosResizeBlock(uint16_t segment, uint16_t paragraphs) {
    uint16_t code;
    if (HookFail(ServiceResize, &code)) return DosResult{code, 1};
    return SimulatedResize(segment, paragraphs);
}

void* DosBlockAddress(uint16_t segment) { return SimulatedAddress(segment); }

uint8_t* DosBufferAddress(uint16_t segment) { return static_cast<uint8_t*>(DosBlockAddress(segment)); }
const uint8_t* DosBufferView(const uint8_t* at, uint16_t*) { return at; }
uint8_t* DosBufferRoom(uint8_t* at) { return at; }
// Empty because DosBufferRoom hands back the address it was given, so bytes written there are
// already in place.
void DosBufferStore(uint8_t*, const uint8_t*, uint16_t) {}

uint16_t DosGetPsp() { return SimulatedProgramSegment(); }
