// Little-endian 16- and 32-bit values at any byte address: the decoders'
// fields in WorkArea (the block need not be aligned) and their input, the
// records' and the stub fields' numbers, wherever a part of the system
// reads or writes the file's bytes. On 64-bit little-endian hosts a value
// is one unaligned load or store; elsewhere (the 16-bit build among them,
// and the decoders' portable paths, which stand for it in the host's tests)
// it is taken byte by byte, which reads the same value on any host.
// Internal to each unit, since the two forms meet in one program (a
// portable decoder beside the host's code).
#ifndef SFX_FORMAT_BYTE_ACCESS_H
#define SFX_FORMAT_BYTE_ACCESS_H

#include <stdint.h>

#if defined(__LP64__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && \
    !defined(SFX_METHOD10_PORTABLE) && !defined(SFX_METHOD11_PORTABLE)

static inline uint16_t Load16(const uint8_t* p) {
    uint16_t v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}
static inline void Store16(uint8_t* p, uint16_t v) { __builtin_memcpy(p, &v, sizeof v); }
static inline uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}
static inline void Store32(uint8_t* p, uint32_t v) { __builtin_memcpy(p, &v, sizeof v); }

#else

static inline uint16_t Load16(const uint8_t* p) {
    return static_cast<uint16_t>(static_cast<uint16_t>(p[0]) |
                                 static_cast<uint16_t>(static_cast<uint16_t>(p[1]) << 8));
}
static inline void Store16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
static inline uint32_t Load32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
static inline void Store32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

#endif

#endif
