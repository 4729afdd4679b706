// Method-11 decoder internals shared by the state machine and its fast path:
// where each field lies in WorkArea, the fixed prefix code of a distance's
// high part, and the low-bit count (the compressor uses the last two too).
#ifndef SFX_DECODERS_METHOD11_LAYOUT_H
#define SFX_DECODERS_METHOD11_LAYOUT_H

#include <stdint.h>

#include "format/byte_access.h"
#include "decoders/work_area.h"

namespace method11 {

// Field offsets in WorkArea, in this order from its start.
constexpr uint16_t HistoryWindowAt = 0;       // 8192 bytes, oldest first
constexpr uint16_t HistoryWindowBytes = 8192;
constexpr uint16_t CodeTableAt = 8192;        // 629 words, converted entries
constexpr uint16_t CodeTableWords = 629;
constexpr uint16_t EntryCountAt = 9450;
constexpr uint16_t PositionCountAt = 9452;
constexpr uint16_t BitBufferAt = 9454;
constexpr uint16_t PendingValueAt = 9456;
constexpr uint16_t ResumeStateAt = 9458;
constexpr uint16_t BitCountAt = 9459;
constexpr uint16_t PendingCountAt = 9460;
constexpr uint16_t FastTableReadyAt = 9462;  // 1 once the fast table is built for this member
constexpr uint16_t FieldsEnd = 9463;

// The fast path's decode table lies behind the fields, in the part of
// WorkArea this method does not otherwise use: one word per FastBits-bit
// look-ahead value, built once per member when its code table is complete.
constexpr uint16_t FastBits = 12;
constexpr uint16_t FastTableAt = 9472;
constexpr uint16_t FastTableEnd = FastTableAt + (2u << FastBits);
// Behind it, one word per look-ahead value again for the look-aheads that
// begin with a literal: the length of its code (bits 8-11), or, with
// TwinSecond, of its code and a second literal's together and that literal in
// bits 0-7; 0 where the look-ahead does not begin with a literal.
constexpr uint16_t TwinSecond = 0x8000;
constexpr uint16_t TwinTableAt = FastTableEnd;
constexpr uint16_t TwinTableEnd = TwinTableAt + (2u << FastBits);
static_assert(TwinTableEnd <= WorkAreaBytes, "the fast tables must fit in WorkArea");
// On 64-bit hosts the two tables are one: a 32-bit word per look-ahead
// value in the same bytes, the symbol's whole decoding in one probe.
constexpr uint16_t WideTableAt = FastTableAt;
constexpr uint16_t WideTableEnd = WideTableAt + (4u << FastBits);
static_assert(WideTableEnd == TwinTableEnd, "the wide table takes the place of the two");

// A fast-table word: FastLeaf means the look-ahead begins with a whole code
// of length (bits 10-13) for the symbol in bits 0-9; FastPair means the code
// is longer than FastBits and goes on at the pair in bits 0-9; 0 means the
// first FastBits bits lead into a broken table, and the state machine
// decodes that symbol itself.
constexpr uint16_t FastLeaf = 0x8000;
constexpr uint16_t FastPair = 0x4000;

constexpr uint16_t LeafFlag = 0x8000;
constexpr uint16_t BadLeaf = 0xFFFF;          // a leaf whose symbol is above 509
constexpr uint16_t EndSymbol = 256;
constexpr uint16_t LastSymbol = 509;

// The high-part code, as rows of (length, code value); the code value's
// bit 0 is the first bit read.
constexpr uint8_t HighPartLength[64] = {
    3, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8};
constexpr uint8_t HighPartCode[64] = {
    0,  2,  4,  12, 1,  6,  10, 14, 17, 22,  26,  30,  5,   9,   13,  21,
    25, 29, 37, 41, 45, 53, 57, 61, 3,  7,   11,  19,  23,  27,  35,  39,
    43, 51, 55, 59, 67, 71, 75, 83, 87, 91,  99,  103, 107, 115, 119, 123,
    15, 31, 47, 63, 79, 95, 111, 127, 143, 159, 175, 191, 207, 223, 239, 255};

struct HighPartTable {
    uint8_t part[256];
};

// Entry x is the high part whose code the eight look-ahead bits x begin
// with; built at compile time so the stub carries it as constant data.
constexpr HighPartTable MakeHighPartLookup() {
    HighPartTable t{};
    for (unsigned h = 0; h < 64; ++h) {
        const unsigned step = 1u << HighPartLength[h];
        for (unsigned x = HighPartCode[h]; x < 256; x += step) t.part[x] = static_cast<uint8_t>(h);
    }
    return t;
}
constexpr HighPartTable HighPartLookup = MakeHighPartLookup();

// The fast path's form of the two: the high part (low byte) and its code's
// length (high byte) in one probe.
struct HighPartWords {
    uint16_t word[256];
};
constexpr HighPartWords MakeHighPartWords() {
    HighPartWords t{};
    for (unsigned x = 0; x < 256; ++x)
        t.word[x] = static_cast<uint16_t>(HighPartLookup.part[x] | (HighPartLength[HighPartLookup.part[x]] << 8));
    return t;
}
constexpr HighPartWords HighPartDecode = MakeHighPartWords();

// PositionCount at the start of a member: a match that begins after
// `written` bytes of the member stands at position FirstPosition + written.
constexpr uint16_t FirstPosition = 60;

// The number of low distance bits of a match at position p0 + written: 7
// from 8192 on (and where the sum passes 0xFFFF), below that the highest set
// bit of p / 32 (0 for p below 64, which only a work area not set up by
// InitMethod11 can hold).
inline uint8_t LowBitCount(uint16_t p0, uint16_t written) {
    const uint16_t p = static_cast<uint16_t>(p0 + written);
    if (p < p0 || p >= 8192) return 7;
    return static_cast<uint8_t>(31 - __builtin_clz(static_cast<unsigned>(p >> 5) | 1u));
}

// Builds the fast table from the converted code table (entry count at least
// 2). Any tree the table describes, even a broken one, fills every word.
void BuildFastTable(uint8_t* workArea, uint16_t count);

}  // namespace method11

#endif
