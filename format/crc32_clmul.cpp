#include "format/crc32_clmul.h"

#if defined(SFX_CRC32_CLMUL)
#include "format/crc32.h"
#include "format/crc_fold.h"

namespace {

// P = x^32 + 0x04C11DB7's terms; the register is the CRC inverted, and the
// cleared register the value 0xFFFFFFFF.
struct Crc32Polynomial {
    static constexpr uint64_t Generator = 0x104C11DB7u;
    static constexpr int Width = 32;
    static uint32_t Finish(const uint8_t* last, const uint8_t* tail, uint32_t length) {
        return Crc32UpdateSliced(Crc32UpdateSliced(0xFFFFFFFFu, 16, last), length, tail);
    }
};

#if defined(__aarch64__)
uint8_t Support;  // set by Crc32NoteHardwareCapabilities
#endif

}  // namespace

#if defined(__x86_64__)
uint8_t Crc32ClmulAvailable() { return (crcfold::Supported() & crcfold::Clmul128) != 0; }
uint8_t Crc32Clmul512Available() { return (crcfold::Supported() & crcfold::Clmul512) != 0; }
uint32_t Crc32UpdateClmul512(uint32_t crc, uint32_t length, const uint8_t* data) {
    if (length < 256) return Crc32UpdateClmul(crc, length, data);
    return crcfold::Fold512<Crc32Polynomial>(~crc, data, length);
}
#else
// HWCAP_PMULL: the 64-bit polynomial multiply of the cryptography extension.
void Crc32NoteHardwareCapabilities(unsigned long hwcap) { Support = (hwcap & (1ul << 4)) ? 1 : 0; }
uint8_t Crc32ClmulAvailable() { return Support; }
#endif

uint32_t Crc32UpdateClmul(uint32_t crc, uint32_t length, const uint8_t* data) {
    if (length < Crc32FoldMinimum) return Crc32UpdateSliced(crc, length, data);
    return crcfold::Fold128<Crc32Polynomial>(~crc, data, length);
}
#endif
