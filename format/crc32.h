// CRC-32 as zlib's crc32() computes it (reflected polynomial 0xEDB88320,
// initial and final inversion), for the host stubs, which link no library.
// sfxtool uses zlib itself; a test holds the two to the same values.
//
// Crc32Update is the one to call: from 64 bytes on it folds with carry-less
// multiplication where the processor has it (format/crc32_clmul.h, asked
// once), else it takes eight bytes a step through eight derived tables.
// Freestanding. The tables are constants built by the compiler, or, where
// SFX_CRC32_SLICES_AT_RUN_TIME is defined (the stubs, one thread each, which
// keep their files small), made in zeroed memory at the first call.
#ifndef SFX_FORMAT_CRC32_H
#define SFX_FORMAT_CRC32_H

#include <stdint.h>

// crc: the value so far (0 before the first byte); returns the new value.
uint32_t Crc32Update(uint32_t crc, uint32_t count, const uint8_t* data);

// The same value through the tables alone, whatever the processor.
uint32_t Crc32UpdateSliced(uint32_t crc, uint32_t count, const uint8_t* data);

#endif
