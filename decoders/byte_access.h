// Little-endian 16- and 32-bit values at any byte address, for the decoders'
// fields in WorkArea (the block need not be aligned) and for their input.
// Written byte by byte so that every host and the 16-bit build read the same
// value; compilers that can turn each into one load or store do.
#ifndef SFX_DECODERS_BYTE_ACCESS_H
#define SFX_DECODERS_BYTE_ACCESS_H

#include <stdint.h>

inline uint16_t Load16(const uint8_t* p) {
    return static_cast<uint16_t>(static_cast<uint16_t>(p[0]) |
                                 static_cast<uint16_t>(static_cast<uint16_t>(p[1]) << 8));
}

inline void Store16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

inline uint32_t Load32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline void Store32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

#endif
