// Method-14 decoder internals shared by the careful path (method14.cpp) and
// its fast loop (method14_fast.cpp): the state record that lives in
// WorkArea, where each probability model lies in it, and the bounds both
// paths rely on. Host builds only: the record holds a pointer and 32-bit
// counters.
#ifndef SFX_DECODERS_METHOD14_MODEL_H
#define SFX_DECODERS_METHOD14_MODEL_H

#include <stdint.h>

#include "decoders/work_area.h"

namespace method14 {

// Probability models, as offsets into one array of 11-bit probabilities.
// The literal models come last: there are 0x300 << (lc + lp) of them.
constexpr uint16_t PosStatesMax = 16;  // 1 << pb, pb at most 4
constexpr uint16_t IsMatchAt = 0;                          // [state][posState]
constexpr uint16_t IsRepAt = IsMatchAt + 12 * PosStatesMax;  // [state]
constexpr uint16_t IsRepG0At = IsRepAt + 12;
constexpr uint16_t IsRepG1At = IsRepG0At + 12;
constexpr uint16_t IsRepG2At = IsRepG1At + 12;
constexpr uint16_t IsRep0LongAt = IsRepG2At + 12;           // [state][posState]
constexpr uint16_t PosSlotAt = IsRep0LongAt + 12 * PosStatesMax;  // [lenState][64]
// Distances 4 to 127, bit trees read from their low end; entry 0 is unused,
// as in every tree here (a tree's first node is entry 1).
constexpr uint16_t SpecialPosAt = PosSlotAt + 4 * 64;
constexpr uint16_t AlignAt = SpecialPosAt + 115;            // the low 4 bits of far distances
constexpr uint16_t LenCoderAt = AlignAt + 16;
constexpr uint16_t RepLenCoderAt = LenCoderAt + 514;
constexpr uint16_t LiteralAt = RepLenCoderAt + 514;
// Within a length coder: two choice bits, then 8 low and 8 middle trees of
// 3 bits per posState, then one high tree of 8 bits.
constexpr uint16_t LenChoice = 0;
constexpr uint16_t LenChoice2 = 1;
constexpr uint16_t LenLow = 2;
constexpr uint16_t LenMid = LenLow + PosStatesMax * 8;
constexpr uint16_t LenHigh = LenMid + PosStatesMax * 8;

// lc + lp may be at most this: the models then fit in WorkArea.
constexpr uint8_t LiteralBitsMax = 4;
constexpr uint32_t ProbabilityCount = LiteralAt + (0x300u << LiteralBitsMax);

constexpr uint16_t ProbabilityBits = 11;
constexpr uint16_t ProbabilityOne = 1u << ProbabilityBits;
constexpr uint16_t MoveBits = 5;
constexpr uint32_t RangeTop = 1u << 24;

constexpr uint16_t MatchMin = 2;
constexpr uint16_t MatchMax = 273;

// The most input bytes one symbol can take: each decoded bit renormalises at
// most once, and a match with the farthest distance decodes 48 bits (match
// flags 2, length 10, slot 6, 26 direct and 4 aligned bits). The fast loop
// runs while this much is at hand; the careful path collects that much in
// Held before it decodes a symbol across the end of a call's input.
constexpr uint16_t SymbolInputMax = 48;

enum Phase : uint8_t {
    PhaseStart = 0,  // collecting the range coder's first five bytes
    PhaseRun = 1,    // decoding symbols
    PhaseDone = 2,   // the output size was reached, or the end mark read
    PhaseBroken = 3, // the data cannot be decoded further
};

struct State {
    uint8_t* dictionary;      // dictionarySize bytes, circular
    uint32_t dictionarySize;
    uint32_t position;        // where the next byte goes in the dictionary
    uint32_t total;           // bytes produced since Init
    uint32_t outputSize;      // the stream's expanded size
    uint32_t range;
    uint32_t code;
    uint32_t rep[4];          // the last four distances, nearest first (minus one)
    uint32_t pendingLength;   // bytes of a match still to copy
    uint8_t state;            // 0..11: what the last symbols were
    uint8_t lc, lp, pb;
    uint8_t phase;
    uint8_t heldCount;        // bytes in held
    uint8_t ended;            // 1 when the end mark was read
    uint8_t held[2 * SymbolInputMax];
    uint16_t probability[ProbabilityCount];
};

// The record at the first 8-byte boundary of WorkArea.
inline State* StateIn(uint8_t* workArea) {
    const uintptr_t at = (reinterpret_cast<uintptr_t>(workArea) + 7) & ~static_cast<uintptr_t>(7);
    return reinterpret_cast<State*>(at);
}
static_assert(sizeof(State) + 7 <= WorkAreaBytes, "the method-14 state fits in WorkArea");

}  // namespace method14

#endif
