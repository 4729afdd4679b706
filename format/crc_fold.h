// The carry-less fold of a reflected CRC, written once for every generator:
// format/crc16_clmul.cpp and format/crc32_clmul.cpp instantiate it with
// their polynomial, which gives the generator, its width, and how the CRC
// of the last folded block and the tail is finished. Included by those two
// units alone (the 64-bit hosts' builds; never the 16-bit one).
//
// The bytes are read as one polynomial over GF(2), the first bit of each
// byte (bit 0) the highest power, as the reflected CRC reads them. A 16-byte
// block B standing d blocks before the end of what is folded so far is
// congruent, modulo the generator P, to
//     B_high * (x^(64 + 128d) mod P) + B_low * (x^(128d) mod P),
// two products of 64 by (width) bits that fit the block d places on, so
// blocks fold forward until one is left; the CRC of that block from a
// cleared register, going on over the tail, is the CRC of the whole. The
// register meets the data as its (width / 8) leading bytes XORed in, which
// is what the byte-wise loop does with it.
//
// In the reflected order a carry-less product lands one bit short of the
// 128-bit reflection of the true product, so every constant is one power of
// x lower: multiplying by x^(n-1) mod P gives the block times x^n.
#ifndef SFX_FORMAT_CRC_FOLD_H
#define SFX_FORMAT_CRC_FOLD_H

#include <stdint.h>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#else
#pragma GCC target("+crypto")
#include <arm_neon.h>
#endif

namespace crcfold {

// x^n mod P for a generator of width bits (its top term included), placed
// so that x^m is bit 63 - m.
constexpr uint64_t ReflectedPower(uint64_t generator, int width, int n) {
    uint64_t v = 1;  // bit m holding x^m
    for (int i = 0; i < n; ++i) {
        v <<= 1;
        if (v & (uint64_t{1} << width)) v ^= generator;
    }
    uint64_t r = 0;
    for (int m = 0; m < width; ++m)
        if (v & (uint64_t{1} << m)) r |= uint64_t{1} << (63 - m);
    return r;
}

// The multipliers of a fold over d blocks, for the high-power half (the low
// 8 bytes of a register) and the low-power half: constants of the compiler.
template <class Poly, int D>
inline constexpr uint64_t HighOf = ReflectedPower(Poly::Generator, Poly::Width, 64 + 128 * D - 1);
template <class Poly, int D>
inline constexpr uint64_t LowOf = ReflectedPower(Poly::Generator, Poly::Width, 128 * D - 1);

#if defined(__x86_64__)
// Bit 0: carry-less multiply on 16 bytes; bit 1: on four lanes of 16 bytes
// (and the 512-bit registers enabled by the system). 0x80: not asked yet.
// Written with the same value by any thread that gets there first; one for
// both CRCs.
constexpr uint8_t Unasked = 0x80, Clmul128 = 1, Clmul512 = 2;
inline uint8_t Support = Unasked;

inline uint8_t AskProcessor() {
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

inline uint8_t Supported() {
    uint8_t s = __atomic_load_n(&Support, __ATOMIC_RELAXED);
    if (s == Unasked) {
        s = AskProcessor();
        __atomic_store_n(&Support, s, __ATOMIC_RELAXED);
    }
    return s;
}

using Block = __m128i;
#define SFX_FOLD_TARGET __attribute__((target("pclmul,sse2")))
#define SFX_FOLD512_TARGET __attribute__((target("avx512f,vpclmulqdq,pclmul,sse2")))

SFX_FOLD_TARGET inline __m128i Fold(__m128i block, __m128i k, __m128i next) {
    const __m128i high = _mm_clmulepi64_si128(block, k, 0x00);
    const __m128i low = _mm_clmulepi64_si128(block, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(high, low), next);
}

SFX_FOLD_TARGET inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
SFX_FOLD_TARGET inline void Store(uint8_t* p, __m128i x) { _mm_store_si128(reinterpret_cast<__m128i*>(p), x); }

// The first block with the register in its leading bytes.
SFX_FOLD_TARGET inline __m128i LoadFirst(const uint8_t* p, uint32_t reg) {
    return _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(reg)));
}

template <class Poly, int D>
SFX_FOLD_TARGET inline __m128i Multipliers() {
    return _mm_set_epi64x(static_cast<long long>(LowOf<Poly, D>), static_cast<long long>(HighOf<Poly, D>));
}

// Four lanes of sixteen bytes.
SFX_FOLD512_TARGET inline __m512i Fold(__m512i block, __m512i k, __m512i next) {
    const __m512i high = _mm512_clmulepi64_epi128(block, k, 0x00);
    const __m512i low = _mm512_clmulepi64_epi128(block, k, 0x11);
    return _mm512_ternarylogic_epi64(high, low, next, 0x96);
}

SFX_FOLD512_TARGET inline __m512i Load512(const uint8_t* p) { return _mm512_loadu_si512(p); }

template <class Poly, int D>
SFX_FOLD512_TARGET inline __m512i Multipliers512() {
    const long long high = static_cast<long long>(HighOf<Poly, D>), low = static_cast<long long>(LowOf<Poly, D>);
    return _mm512_set_epi64(low, high, low, high, low, high, low, high);
}
#else
using Block = uint8x16_t;
#define SFX_FOLD_TARGET

inline uint8x16_t Fold(uint8x16_t block, poly64x2_t k, uint8x16_t next) {
    const poly64x2_t b = vreinterpretq_p64_u8(block);
    const uint8x16_t high = vreinterpretq_u8_p128(vmull_p64(vgetq_lane_p64(b, 0), vgetq_lane_p64(k, 0)));
    const uint8x16_t low = vreinterpretq_u8_p128(vmull_high_p64(b, k));
    return veorq_u8(veorq_u8(high, low), next);
}

inline uint8x16_t Load(const uint8_t* p) { return vld1q_u8(p); }
inline void Store(uint8_t* p, uint8x16_t x) { vst1q_u8(p, x); }

inline uint8x16_t LoadFirst(const uint8_t* p, uint32_t reg) {
    return veorq_u8(Load(p), vreinterpretq_u8_u32(vsetq_lane_u32(reg, vdupq_n_u32(0), 0)));
}

template <class Poly, int D>
inline poly64x2_t Multipliers() {
    return vreinterpretq_p64_u64(vcombine_u64(vcreate_u64(HighOf<Poly, D>), vcreate_u64(LowOf<Poly, D>)));
}
#endif

// The blocks left behind x (whole ones fold into it), then the CRC of x
// from a cleared register going on over the rest.
template <class Poly>
SFX_FOLD_TARGET inline uint32_t Finish(Block x, const uint8_t* data, uint32_t length) {
    const auto k1 = Multipliers<Poly, 1>();
    while (length >= 16) {
        x = Fold(x, k1, Load(data));
        data += 16;
        length -= 16;
    }
    alignas(16) uint8_t last[16];
    Store(last, x);
    return Poly::Finish(last, data, length);
}

// From 64 bytes on; reg: the register as the byte-wise loop holds it.
template <class Poly>
SFX_FOLD_TARGET uint32_t Fold128(uint32_t reg, const uint8_t* data, uint32_t length) {
    const auto k4 = Multipliers<Poly, 4>(), k1 = Multipliers<Poly, 1>();
    Block x0 = LoadFirst(data, reg);
    Block x1 = Load(data + 16);
    Block x2 = Load(data + 32);
    Block x3 = Load(data + 48);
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
    return Finish<Poly>(x3, data, length);
}

#if defined(__x86_64__)
// From 256 bytes on: four registers of four blocks each, 256 bytes a step,
// then the lanes fold into one block.
template <class Poly>
SFX_FOLD512_TARGET uint32_t Fold512(uint32_t reg, const uint8_t* data, uint32_t length) {
    const __m512i k16 = Multipliers512<Poly, 16>(), k4 = Multipliers512<Poly, 4>();
    __m512i x0 = _mm512_xor_si512(Load512(data), _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(reg))));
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
    __m128i x = Fold(Load(lanes + 32), Multipliers<Poly, 1>(), Load(lanes + 48));
    x = Fold(Load(lanes + 16), Multipliers<Poly, 2>(), x);
    x = Fold(Load(lanes), Multipliers<Poly, 3>(), x);
    return Finish<Poly>(x, data, length);
}
#endif

}  // namespace crcfold

#endif
