// The same CRC-32 as Crc32Update, by folding sixteen bytes at a time with
// carry-less multiplication (PCLMULQDQ on x86-64, PMULL on arm64), for the
// 64-bit hosts whose processor has it. Crc32ClmulAvailable says whether
// Crc32UpdateClmul may be called: x86-64 asks the processor once; arm64 has
// nothing to ask from user space, so the program passes on the hardware
// capabilities the kernel gave it (AT_HWCAP) before its first CRC, and until
// it does the tables do the work. Crc32UpdateClmul takes any length and
// gives exactly Crc32Update's value; below Crc32FoldMinimum bytes it hands
// the work to the tables. Neither exists in the 32-bit and Windows builds.
#ifndef SFX_FORMAT_CRC32_CLMUL_H
#define SFX_FORMAT_CRC32_CLMUL_H

#include <stdint.h>

#if (defined(__x86_64__) || defined(__aarch64__)) && defined(__LP64__)
#define SFX_CRC32_CLMUL 1
constexpr uint32_t Crc32FoldMinimum = 64;
uint8_t Crc32ClmulAvailable();
uint32_t Crc32UpdateClmul(uint32_t crc, uint32_t count, const uint8_t* data);
#if defined(__x86_64__)
// Four lanes of sixteen bytes in 512-bit registers, where the processor and
// the system have them; below 256 bytes it hands the work to
// Crc32UpdateClmul. Crc32Update takes it from 256 bytes on.
uint8_t Crc32Clmul512Available();
uint32_t Crc32UpdateClmul512(uint32_t crc, uint32_t count, const uint8_t* data);
#endif
#if defined(__aarch64__)
void Crc32NoteHardwareCapabilities(unsigned long hwcap);
#endif
#endif

#endif
