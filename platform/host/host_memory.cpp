/*
 * Answers the DOS memory calls from the simulated block table; a hook is asked first on allocate
 * and resize, and can make either fail with its own code.
 */
#include "platform/host/host_memory.h"

#include "platform/dos_services.h"
#include "platform/host/host_hooks.h"
#ifdef SFX_METHOD14
#include "platform/host/host_syscalls.h"
#endif

void HostResetMemory(uint16_t programParagraphs) {
    if (programParagraphs > HostMaxProgramParagraphs) programParagraphs = HostMaxProgramParagraphs;
    SimulatedReset(programParagraphs);
}

DosResult DosAllocate(uint16_t paragraphs, uint16_t* largest) {
    uint16_t code;
    // A failure forced here never reaches the block table, so largest is set to 0 rather than left
    // unwritten.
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
// Nothing to do: DosBufferRoom gave out the buffer itself, so the bytes are already in place.
void DosBufferStore(uint8_t*, const uint8_t*, uint16_t) {}

uint16_t DosGetPsp() { return SimulatedProgramSegment(); }

#ifdef SFX_METHOD14
uint8_t* DosMapDictionary(uint32_t bytes) {
    // Private, anonymous, read and write (the kernel's values); a result in
    // the last page of the address space is an error number.
    constexpr long ProtReadWrite = 0x1 | 0x2;
    constexpr long MapPrivateAnonymous = 0x02 | 0x20;
    const long r = sys::Call(__NR_mmap, 0, static_cast<long>(bytes), ProtReadWrite, MapPrivateAnonymous, -1, 0);
    // Only -4095 to -1 are errors: -12 (ENOMEM) gives nullptr, while a 32-bit address such as
    // 0xC0000000, negative as a long, passes.
    if (r < 0 && r > -4096) return nullptr;
    return reinterpret_cast<uint8_t*>(r);
}

// bytes must be the size that was mapped; a smaller count can leave the pages behind it mapped.
void DosUnmapDictionary(uint8_t* block, uint32_t bytes) { sys::Call(__NR_munmap, sys::L(block), static_cast<long>(bytes)); }
#endif
