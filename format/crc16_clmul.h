// The same CRC-16 as Crc16Update, by folding sixteen bytes at a time with
// carry-less multiplication, for x86-64 hosts whose processor has it: on one
// 16-byte register, or on four lanes of a 64-byte register. Each Available
// says whether its Update may be called (the processor is asked once). Either
// Update takes any count and gives exactly Crc16Update's value; below 64
// bytes (256 for the wide one) it hands the work to the narrower way. Neither
// exists in the 16-bit build.
#ifndef SFX_FORMAT_CRC16_CLMUL_H
#define SFX_FORMAT_CRC16_CLMUL_H

#include <stdint.h>

#if defined(__x86_64__)
#define SFX_CRC16_CLMUL 1
uint8_t Crc16Clmul128Available();
uint8_t Crc16Clmul512Available();
uint16_t Crc16UpdateClmul128(uint16_t crc, uint16_t count, const uint8_t* data);
uint16_t Crc16UpdateClmul512(uint16_t crc, uint16_t count, const uint8_t* data);
#endif

#endif
