// CRC-32 as zlib's crc32() computes it (reflected polynomial 0xEDB88320,
// initial and final inversion), for the host stubs, which link no library.
// sfxtool uses zlib itself; a test holds the two to the same values.
// Freestanding: the table is a constant, built at compile time.
#ifndef SFX_FORMAT_CRC32_H
#define SFX_FORMAT_CRC32_H

#include <stdint.h>

// crc: the value so far (0 before the first byte); returns the new value.
uint32_t Crc32Update(uint32_t crc, const uint8_t* data, uint32_t length);

#endif
