// Method-10 decoder: resumable; all state lives in the caller's WorkArea.
// Called as decoders/decoder_contract.h says; beyond it, the decoder takes
// any room of at least 1 byte, and a partly used byte is not consumed and
// must be offered again first. Damaged data are never detected here: they
// give wrong bytes for the CRC to catch, and every table access stays inside
// WorkArea.
#ifndef SFX_DECODERS_METHOD10_H
#define SFX_DECODERS_METHOD10_H

#include <stdint.h>

// C names: the decoder-contract check wraps these symbols at link time, and
// a fuzz target links the portable build beside the wide one under new names.
extern "C" {
void InitMethod10(uint8_t* workArea);
uint8_t ExpandMethod10(const uint8_t* input, uint16_t& inputCount, uint8_t* output,
                      uint16_t& outputCount, uint8_t* workArea, uint8_t lastInput);
}

// The layout of WorkArea for this method (byte offsets; 16-bit values are
// stored low byte first). Tests and the compressor's model rely on it.
namespace method10 {
constexpr uint16_t CodeWidthAt = 0;
constexpr uint16_t CodeLimitAt = 1;
constexpr uint16_t FlagModeAt = 3;
constexpr uint16_t HighestEntryAt = 4;
constexpr uint16_t FirstByteAt = 6;
constexpr uint16_t PreviousCodeAt = 8;
constexpr uint16_t CurrentCodeAt = 10;
constexpr uint16_t ScanPositionAt = 12;
constexpr uint16_t StackDepthAt = 14;
constexpr uint16_t HistoryReferencesAt = 16;
constexpr uint16_t HistoryPositionAt = 18;
constexpr uint16_t RunPendingAt = 20;
constexpr uint16_t RunRemainingAt = 22;
constexpr uint16_t PreviousByteAt = 24;
constexpr uint16_t BitPositionAt = 26;
constexpr uint16_t FlagBitAt = 28;
constexpr uint16_t BitsWantedAt = 30;
constexpr uint16_t ResumePointAt = 32;
constexpr uint16_t DecodeStackAt = 34;
constexpr uint16_t PrefixTableAt = 7970;
constexpr uint16_t SuffixTableAt = 23842;
constexpr uint16_t UsageCountAt = 31778;
constexpr uint16_t CodeHistoryAt = 39714;
constexpr uint16_t LayoutEnd = 40214;

constexpr uint16_t LastEntry = 7935;          // entries 1 to 7935
constexpr uint16_t DecodeStackBytes = 7936;   // the longest string: 7935 entries and a literal
constexpr uint16_t HistoryCodes = 500;        // codes over which the mode is chosen
constexpr uint16_t PlainThreshold = 375;      // references among them for plain mode
constexpr uint8_t RunMarker = 0x90;

// The tables lie back to back behind DecodeStack, one slot per entry (two
// bytes a prefix), and the layout is the whole of WorkArea.
static_assert(DecodeStackAt + DecodeStackBytes == PrefixTableAt, "DecodeStack ends where PrefixTable begins");
static_assert(PrefixTableAt + 2 * DecodeStackBytes == SuffixTableAt, "a 16-bit prefix per entry");
static_assert(SuffixTableAt + DecodeStackBytes == UsageCountAt, "a suffix byte per entry");
static_assert(UsageCountAt + DecodeStackBytes == CodeHistoryAt, "a usage count per entry");
static_assert(CodeHistoryAt + HistoryCodes == LayoutEnd, "a byte per code of the history");
}  // namespace method10

#endif
