/*
 * Gives the shared folds the CRC-16 generator; they shrink the data to one block and a tail, which
 * Crc16Update finishes. This CRC has no inversion, so crc goes in and comes out unchanged in form.
 */
#include "format/crc16_clmul.h"

#if defined(SFX_CRC16_CLMUL)
#include "format/crc16.h"
#include "format/crc_fold.h"

namespace {

// P = x^16 + x^15 + x^2 + 1; the register is the CRC itself.
struct Crc16Polynomial {
    static constexpr uint64_t Generator = 0x18005;
    static constexpr int Width = 16;
    static uint32_t Finish(const uint8_t* last, const uint8_t* tail, uint32_t length) {
        // The starting register is already folded into last, hence the 0; the tail is under 16
        // bytes, so the cast loses nothing.
        return Crc16Update(Crc16Update(0, 16, last), static_cast<uint16_t>(length), tail);
    }
};

}  // namespace

uint8_t Crc16Clmul128Available() { return (crcfold::Supported() & crcfold::Clmul128) != 0; }
uint8_t Crc16Clmul512Available() { return (crcfold::Supported() & crcfold::Clmul512) != 0; }

uint16_t Crc16UpdateClmul128(uint16_t crc, uint16_t count, const uint8_t* data) {
    // Fold128 loads 64 bytes before testing the length.
    if (count < 64) return Crc16Update(crc, count, data);
    return static_cast<uint16_t>(crcfold::Fold128<Crc16Polynomial>(crc, data, count));
}

uint16_t Crc16UpdateClmul512(uint16_t crc, uint16_t count, const uint8_t* data) {
    if (count < 256) return Crc16UpdateClmul128(crc, count, data);
    return static_cast<uint16_t>(crcfold::Fold512<Crc16Polynomial>(crc, data, count));
}
#endif
