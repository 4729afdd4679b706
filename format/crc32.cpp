#include "format/crc32.h"

#include "format/crc32_clmul.h"

namespace {

// Slice k, entry i: the register after byte i followed by k zero bytes,
// from a register of 0. Slice 0 is the byte-wise table.
constexpr int SliceCount = 8;

struct Crc32Slices {
    uint32_t t[SliceCount][256];
};

[[maybe_unused]] constexpr Crc32Slices MakeSlices() {
    Crc32Slices s{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        s.t[0][i] = c;
    }
    for (int k = 1; k < SliceCount; ++k)
        for (int i = 0; i < 256; ++i) s.t[k][i] = (s.t[k - 1][i] >> 8) ^ s.t[0][s.t[k - 1][i] & 0xFF];
    return s;
}

#if defined(SFX_CRC32_SLICES_AT_RUN_TIME)
Crc32Slices Slices;
uint8_t SlicesMade;

void MakeSlicesInPlace() {
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        Slices.t[0][i] = c;
    }
    for (int k = 1; k < SliceCount; ++k)
        for (int i = 0; i < 256; ++i) Slices.t[k][i] = (Slices.t[k - 1][i] >> 8) ^ Slices.t[0][Slices.t[k - 1][i] & 0xFF];
    SlicesMade = 1;
}
#else
constexpr Crc32Slices Slices = MakeSlices();
#endif

uint32_t Load32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

uint32_t Crc32UpdateSliced(uint32_t crc, uint32_t length, const uint8_t* data) {
#if defined(SFX_CRC32_SLICES_AT_RUN_TIME)
    if (!SlicesMade) MakeSlicesInPlace();
#endif
    crc = ~crc;
    while (length >= SliceCount) {
        // The register meets the first four bytes; every byte then reaches
        // the end of the step through the slice of the zero bytes behind it.
        const uint32_t a = crc ^ Load32(data);
        const uint32_t b = Load32(data + 4);
        crc = Slices.t[7][a & 0xFF] ^ Slices.t[6][(a >> 8) & 0xFF] ^ Slices.t[5][(a >> 16) & 0xFF] ^
              Slices.t[4][a >> 24] ^ Slices.t[3][b & 0xFF] ^ Slices.t[2][(b >> 8) & 0xFF] ^
              Slices.t[1][(b >> 16) & 0xFF] ^ Slices.t[0][b >> 24];
        data += SliceCount;
        length -= SliceCount;
    }
    while (length--) crc = Slices.t[0][(crc ^ *data++) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

uint32_t Crc32Update(uint32_t crc, uint32_t length, const uint8_t* data) {
#if defined(SFX_CRC32_CLMUL)
    // Folding is several times faster once a few blocks are in hand; it
    // comes back to the tables only for the last few bytes.
#if defined(__x86_64__)
    if (length >= 256 && Crc32Clmul512Available()) return Crc32UpdateClmul512(crc, length, data);
#endif
    if (length >= Crc32FoldMinimum && Crc32ClmulAvailable()) return Crc32UpdateClmul(crc, length, data);
#endif
    return Crc32UpdateSliced(crc, length, data);
}
