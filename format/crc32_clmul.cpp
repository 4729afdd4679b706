#include "format/crc32_clmul.h"

#if defined(SFX_CRC32_CLMUL)
#include "format/crc32.h"

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#else
#pragma GCC target("+crypto")
#include <arm_neon.h>
#endif

// The bytes are read as one polynomial over GF(2), the first bit of each
// byte (bit 0) the highest power, as the reflected CRC reads them. A 16-byte
// block B standing d blocks before the end of what is folded so far is
// congruent, modulo the generator P (x^32 + 0x04C11DB7's terms), to
//     B_high * (x^(64 + 128d) mod P) + B_low * (x^(128d) mod P),
// two products of 64 by 32 bits that fit the block d places on, so blocks
// fold forward until one is left; the CRC of that block from a cleared
// register, going on over the tail, is the CRC of the whole. The register
// meets the data as four leading bytes XORed in, which is what the byte-wise
// loop does with it.
//
// In the reflected order a carry-less product lands one bit short of the
// 128-bit reflection of the true product, so every constant is one power of
// x lower: multiplying by x^(n-1) mod P gives the block times x^n.
namespace {

constexpr uint64_t Generator = 0x104C11DB7u;

constexpr uint64_t ReflectedPower(int n) {
    uint64_t v = 1;  // x^n mod P, bit m holding x^m
    for (int i = 0; i < n; ++i) {
        v <<= 1;
        if (v & (uint64_t{1} << 32)) v ^= Generator;
    }
    uint64_t r = 0;  // x^m goes to bit 63 - m
    for (int m = 0; m < 32; ++m)
        if (v & (uint64_t{1} << m)) r |= uint64_t{1} << (63 - m);
    return r;
}

// The multipliers for a fold of 1 and of 4 blocks, for the high-power half
// (the low 8 bytes of a register) and the low-power half.
constexpr uint64_t High(int blocks) { return ReflectedPower(64 + 128 * blocks - 1); }
constexpr uint64_t Low(int blocks) { return ReflectedPower(128 * blocks - 1); }
constexpr uint64_t High1 = High(1), Low1 = Low(1);
constexpr uint64_t High4 = High(4), Low4 = Low(4);

// What is left once the blocks are folded into the 16 bytes at last: their
// CRC from a cleared register (the value 0xFFFFFFFF, inverted), going on
// over the tail.
uint32_t Finish(const uint8_t* last, const uint8_t* tail, uint32_t length) {
    return Crc32UpdateSliced(Crc32UpdateSliced(0xFFFFFFFFu, 16, last), length, tail);
}

#if defined(__x86_64__)
// Bit 0: carry-less multiply on 16 bytes; bit 1: on four lanes of 16 bytes
// (and the 512-bit registers enabled by the system). 0x80: not asked yet.
// Written with the same value by any thread that gets there first.
constexpr uint8_t Unasked = 0x80, Clmul128 = 1, Clmul512 = 2;
uint8_t Support = Unasked;

uint8_t AskProcessor() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_PCLMUL) || !(d & bit_SSE2)) return 0;
    uint8_t s = Clmul128;
    const bool osSaves = (c & bit_OSXSAVE) != 0;
    if (osSaves && __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_AVX512F) && (c & bit_VPCLMULQDQ)) {
        unsigned lo = 0, hi = 0;
        __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
        // SSE, AVX, opmask and both halves of the upper registers.
        if ((lo & 0xE6) == 0xE6) s |= Clmul512;
    }
    return s;
}

uint8_t Supported() {
    uint8_t s = __atomic_load_n(&Support, __ATOMIC_RELAXED);
    if (s == Unasked) {
        s = AskProcessor();
        __atomic_store_n(&Support, s, __ATOMIC_RELAXED);
    }
    return s;
}

__attribute__((target("pclmul,sse2"))) inline __m128i Fold(__m128i block, __m128i k, __m128i next) {
    const __m128i high = _mm_clmulepi64_si128(block, k, 0x00);
    const __m128i low = _mm_clmulepi64_si128(block, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(high, low), next);
}

__attribute__((target("sse2"))) inline __m128i Load(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

__attribute__((target("sse2"))) inline __m128i Multipliers(uint64_t high, uint64_t low) {
    return _mm_set_epi64x(static_cast<long long>(low), static_cast<long long>(high));
}

// Four registers of four blocks each: 256 bytes a step.
__attribute__((target("avx512f,vpclmulqdq"))) inline __m512i Fold(__m512i block, __m512i k, __m512i next) {
    const __m512i high = _mm512_clmulepi64_epi128(block, k, 0x00);
    const __m512i low = _mm512_clmulepi64_epi128(block, k, 0x11);
    return _mm512_ternarylogic_epi64(high, low, next, 0x96);
}

__attribute__((target("avx512f"))) inline __m512i Load512(const uint8_t* p) { return _mm512_loadu_si512(p); }

__attribute__((target("avx512f"))) inline __m512i Multipliers512(uint64_t high, uint64_t low) {
    const long long h = static_cast<long long>(high), l = static_cast<long long>(low);
    return _mm512_set_epi64(l, h, l, h, l, h, l, h);
}

// From 256 bytes on: the register meets the first four bytes, 256 bytes
// fold a step, then the lanes fold into one block.
__attribute__((target("avx512f,vpclmulqdq,pclmul,sse2"))) uint32_t UpdateClmul512(uint32_t crc, const uint8_t* data,
                                                                                   uint32_t length) {
    const __m512i k16 = Multipliers512(High(16), Low(16)), k4 = Multipliers512(High4, Low4);
    __m512i x0 = _mm512_xor_si512(Load512(data), _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(~crc))));
    __m512i x1 = Load512(data + 64);
    __m512i x2 = Load512(data + 128);
    __m512i x3 = Load512(data + 192);
    data += 256;
    length -= 256;
    while (length >= 256) {
        x0 = Fold(x0, k16, Load512(data));
        x1 = Fold(x1, k16, Load512(data + 64));
        x2 = Fold(x2, k16, Load512(data + 128));
        x3 = Fold(x3, k16, Load512(data + 192));
        data += 256;
        length -= 256;
    }
    x1 = Fold(x0, k4, x1);
    x2 = Fold(x1, k4, x2);
    x3 = Fold(x2, k4, x3);
    while (length >= 64) {
        x3 = Fold(x3, k4, Load512(data));
        data += 64;
        length -= 64;
    }
    // The four lanes stand three, two, one and no blocks before the end.
    alignas(64) uint8_t lanes[64];
    _mm512_store_si512(lanes, x3);
    __m128i x = Fold(Load(lanes + 32), Multipliers(High1, Low1), Load(lanes + 48));
    x = Fold(Load(lanes + 16), Multipliers(High(2), Low(2)), x);
    x = Fold(Load(lanes), Multipliers(High(3), Low(3)), x);
    while (length >= 16) {
        x = Fold(x, Multipliers(High1, Low1), Load(data));
        data += 16;
        length -= 16;
    }
    alignas(16) uint8_t last[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(last), x);
    return Finish(last, data, length);
}
#else
uint8_t Support;  // set by Crc32NoteHardwareCapabilities

inline uint8x16_t Fold(uint8x16_t block, poly64x2_t k, uint8x16_t next) {
    const poly64x2_t b = vreinterpretq_p64_u8(block);
    const uint8x16_t high = vreinterpretq_u8_p128(vmull_p64(vgetq_lane_p64(b, 0), vgetq_lane_p64(k, 0)));
    const uint8x16_t low = vreinterpretq_u8_p128(vmull_high_p64(b, k));
    return veorq_u8(veorq_u8(high, low), next);
}

inline uint8x16_t Load(const uint8_t* p) { return vld1q_u8(p); }

inline poly64x2_t Multipliers(uint64_t high, uint64_t low) {
    return vreinterpretq_p64_u64(vcombine_u64(vcreate_u64(high), vcreate_u64(low)));
}
#endif

}  // namespace

#if defined(__x86_64__)
uint8_t Crc32ClmulAvailable() { return (Supported() & Clmul128) != 0; }
uint8_t Crc32Clmul512Available() { return (Supported() & Clmul512) != 0; }
uint32_t Crc32UpdateClmul512(uint32_t crc, uint32_t length, const uint8_t* data) {
    if (length < 256) return Crc32UpdateClmul(crc, length, data);
    return UpdateClmul512(crc, data, length);
}
#define SFX_FOLD_TARGET __attribute__((target("pclmul,sse2")))
#else
// HWCAP_PMULL: the 64-bit polynomial multiply of the cryptography extension.
void Crc32NoteHardwareCapabilities(unsigned long hwcap) { Support = (hwcap & (1ul << 4)) ? 1 : 0; }
uint8_t Crc32ClmulAvailable() { return Support; }
#define SFX_FOLD_TARGET
#endif

SFX_FOLD_TARGET uint32_t Crc32UpdateClmul(uint32_t crc, uint32_t length, const uint8_t* data) {
    if (length < Crc32FoldMinimum) return Crc32UpdateSliced(crc, length, data);
    const auto k4 = Multipliers(High4, Low4), k1 = Multipliers(High1, Low1);
    alignas(16) uint8_t first[16] = {};
    const uint32_t reg = ~crc;
    for (int i = 0; i < 4; ++i) first[i] = static_cast<uint8_t>(data[i] ^ (reg >> (8 * i)));
    for (int i = 4; i < 16; ++i) first[i] = data[i];
    auto x0 = Load(first);
    auto x1 = Load(data + 16);
    auto x2 = Load(data + 32);
    auto x3 = Load(data + 48);
    data += 64;
    length -= 64;
    // Four chains, each block folded over the three of the other chains.
    while (length >= 64) {
        x0 = Fold(x0, k4, Load(data));
        x1 = Fold(x1, k4, Load(data + 16));
        x2 = Fold(x2, k4, Load(data + 32));
        x3 = Fold(x3, k4, Load(data + 48));
        data += 64;
        length -= 64;
    }
    x1 = Fold(x0, k1, x1);
    x2 = Fold(x1, k1, x2);
    x3 = Fold(x2, k1, x3);
    while (length >= 16) {
        x3 = Fold(x3, k1, Load(data));
        data += 16;
        length -= 16;
    }
    alignas(16) uint8_t last[16];
#if defined(__x86_64__)
    _mm_store_si128(reinterpret_cast<__m128i*>(last), x3);
#else
    vst1q_u8(last, x3);
#endif
    return Finish(last, data, length);
}
#endif
