#include "format/crc16_clmul.h"

#if defined(SFX_CRC16_CLMUL)
#include <cpuid.h>
#include <immintrin.h>

#include "format/crc16.h"

// The bytes are read as one polynomial over GF(2), the first bit of each
// byte (bit 0) the highest power. A 16-byte block B standing d blocks before
// the end of what is folded so far is congruent, modulo the generator
// P = x^16 + x^15 + x^2 + 1, to
//     B_high * (x^(64 + 128d) mod P) + B_low * (x^(128d) mod P),
// two products of 64 by 16 bits that fit the block d places on, so blocks
// fold forward until one is left, whose CRC (from 0) and the tail's give the
// CRC of the whole. The register meets the data as two leading bytes XORed
// in, which is what the byte-wise loop does with it.
//
// In the reflected order a carry-less product lands one bit short of the
// 128-bit reflection of the true product, so every constant is one power of
// x lower: multiplying by x^(n-1) mod P gives the block times x^n.
namespace {

constexpr uint32_t Generator = 0x18005;

constexpr uint64_t ReflectedPower(int n) {
    uint32_t v = 1;  // x^n mod P, bit m holding x^m
    for (int i = 0; i < n; ++i) {
        v <<= 1;
        if (v & 0x10000) v ^= Generator;
    }
    uint64_t r = 0;  // x^m goes to bit 63 - m
    for (int m = 0; m < 16; ++m)
        if (v & (1u << m)) r |= uint64_t{1} << (63 - m);
    return r;
}

// The multipliers for a fold of d blocks, for the high-power half (the low 8
// bytes of a register) and the low-power half, built by the compiler.
struct FoldTable {
    uint64_t high[17], low[17];
};

constexpr FoldTable MakeFoldTable() {
    FoldTable t{};
    for (int d = 1; d <= 16; ++d) {
        t.high[d] = ReflectedPower(64 + 128 * d - 1);
        t.low[d] = ReflectedPower(128 * d - 1);
    }
    return t;
}

constexpr FoldTable Folds = MakeFoldTable();

// Bit 0: carry-less multiply on 16 bytes; bit 1: on four lanes of 16 bytes
// (and the 512-bit registers enabled by the system). 0x80: not asked yet.
// Written with the same value by any thread that gets there first.
constexpr uint8_t Unasked = 0x80, Clmul128 = 1, Clmul512 = 2;
uint8_t Support = Unasked;

uint8_t AskProcessor() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_PCLMUL)) return 0;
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

__attribute__((target("sse2"))) inline __m128i Multipliers(int blocks) {
    return _mm_set_epi64x(static_cast<long long>(Folds.low[blocks]), static_cast<long long>(Folds.high[blocks]));
}

// The last block folded so far, then fewer than 64 bytes: whole blocks fold
// into it, and the CRC of that block (from 0) goes on over the rest.
__attribute__((target("pclmul,sse2"))) uint16_t Finish(__m128i x, uint16_t count, const uint8_t* data) {
    const __m128i k1 = Multipliers(1);
    while (count >= 16) {
        x = Fold(x, k1, Load(data));
        data += 16;
        count = static_cast<uint16_t>(count - 16);
    }
    alignas(16) uint8_t last[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(last), x);
    return Crc16Update(Crc16Update(0, 16, last), count, data);
}

// Four registers of four blocks each: 256 bytes a step.
__attribute__((target("avx512f,vpclmulqdq"))) inline __m512i Fold(__m512i block, __m512i k, __m512i next) {
    const __m512i high = _mm512_clmulepi64_epi128(block, k, 0x00);
    const __m512i low = _mm512_clmulepi64_epi128(block, k, 0x11);
    return _mm512_ternarylogic_epi64(high, low, next, 0x96);
}

__attribute__((target("avx512f"))) inline __m512i Load512(const uint8_t* p) { return _mm512_loadu_si512(p); }

__attribute__((target("avx512f"))) inline __m512i Multipliers512(int blocks) {
    const long long high = static_cast<long long>(Folds.high[blocks]), low = static_cast<long long>(Folds.low[blocks]);
    return _mm512_set_epi64(low, high, low, high, low, high, low, high);
}

}  // namespace

__attribute__((target("avx512f,vpclmulqdq,pclmul"))) uint16_t Crc16UpdateClmul512(uint16_t crc, uint16_t count,
                                                                                 const uint8_t* data) {
    if (count < 256) return Crc16UpdateClmul128(crc, count, data);
    const __m512i k16 = Multipliers512(16), k4 = Multipliers512(4);
    __m512i x0 = _mm512_xor_si512(Load512(data), _mm512_zextsi128_si512(_mm_cvtsi32_si128(crc)));
    __m512i x1 = Load512(data + 64);
    __m512i x2 = Load512(data + 128);
    __m512i x3 = Load512(data + 192);
    data += 256;
    count = static_cast<uint16_t>(count - 256);
    while (count >= 256) {
        x0 = Fold(x0, k16, Load512(data));
        x1 = Fold(x1, k16, Load512(data + 64));
        x2 = Fold(x2, k16, Load512(data + 128));
        x3 = Fold(x3, k16, Load512(data + 192));
        data += 256;
        count = static_cast<uint16_t>(count - 256);
    }
    x1 = Fold(x0, k4, x1);
    x2 = Fold(x1, k4, x2);
    x3 = Fold(x2, k4, x3);
    while (count >= 64) {
        x3 = Fold(x3, k4, Load512(data));
        data += 64;
        count = static_cast<uint16_t>(count - 64);
    }
    // The four lanes stand three, two, one and no blocks before the end.
    alignas(64) uint8_t lanes[64];
    _mm512_store_si512(lanes, x3);
    __m128i x = Fold(Load(lanes + 32), Multipliers(1), Load(lanes + 48));
    x = Fold(Load(lanes + 16), Multipliers(2), x);
    x = Fold(Load(lanes), Multipliers(3), x);
    return Finish(x, count, data);
}

uint8_t Crc16Clmul128Available() { return (Supported() & Clmul128) != 0; }
uint8_t Crc16Clmul512Available() { return (Supported() & Clmul512) != 0; }

__attribute__((target("pclmul,sse2"))) uint16_t Crc16UpdateClmul128(uint16_t crc, uint16_t count,
                                                                     const uint8_t* data) {
    if (count < 64) return Crc16Update(crc, count, data);
    const __m128i k4 = Multipliers(4), k1 = Multipliers(1);

    __m128i x0 = _mm_xor_si128(Load(data), _mm_cvtsi32_si128(crc));
    __m128i x1 = Load(data + 16);
    __m128i x2 = Load(data + 32);
    __m128i x3 = Load(data + 48);
    data += 64;
    count = static_cast<uint16_t>(count - 64);
    // Four chains, each block folded over the three of the other chains.
    while (count >= 64) {
        x0 = Fold(x0, k4, Load(data));
        x1 = Fold(x1, k4, Load(data + 16));
        x2 = Fold(x2, k4, Load(data + 32));
        x3 = Fold(x3, k4, Load(data + 48));
        data += 64;
        count = static_cast<uint16_t>(count - 64);
    }
    x1 = Fold(x0, k1, x1);
    x2 = Fold(x1, k1, x2);
    x3 = Fold(x2, k1, x3);
    return Finish(x3, count, data);
}
#endif
