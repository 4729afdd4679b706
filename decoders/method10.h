// Method-10 decoder: resumable; all state lives in the caller's WorkArea.
// Calling contract: InitMethod10 once per member, then ExpandMethod10 until it
// returns 1. inputCount: bytes offered in, bytes consumed out (a partly used
// byte is not consumed and must be offered again first). outputCount: room in
// (at least 1; more than 500, at most 4096 from the expansion loop), bytes
// written out. lastInput: nonzero when no compressed bytes follow these.
// Damaged data are never detected here: they give wrong bytes for the CRC to
// catch, and every table access stays inside WorkArea.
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
constexpr uint16_t OffCodeWidth = 0;
constexpr uint16_t OffCodeLimit = 1;
constexpr uint16_t OffFlagMode = 3;
constexpr uint16_t OffHighestEntry = 4;
constexpr uint16_t OffFirstByte = 6;
constexpr uint16_t OffPreviousCode = 8;
constexpr uint16_t OffCurrentCode = 10;
constexpr uint16_t OffScanPosition = 12;
constexpr uint16_t OffStackDepth = 14;
constexpr uint16_t OffHistoryReferences = 16;
constexpr uint16_t OffHistoryPosition = 18;
constexpr uint16_t OffRunPending = 20;
constexpr uint16_t OffRunRemaining = 22;
constexpr uint16_t OffPreviousByte = 24;
constexpr uint16_t OffBitPosition = 26;
constexpr uint16_t OffFlagBit = 28;
constexpr uint16_t OffBitsWanted = 30;
constexpr uint16_t OffResumePoint = 32;
constexpr uint16_t OffDecodeStack = 34;
constexpr uint16_t OffPrefixTable = 7970;
constexpr uint16_t OffSuffixTable = 23842;
constexpr uint16_t OffUsageCount = 31778;
constexpr uint16_t OffCodeHistory = 39714;
constexpr uint16_t LayoutEnd = 40214;

constexpr uint16_t MaxEntry = 7935;        // entries 1 to 7935
constexpr uint16_t StackSize = 7936;       // the longest string: 7935 entries and a literal
constexpr uint16_t HistorySize = 500;      // codes over which the mode is chosen
constexpr uint16_t PlainThreshold = 375;   // references among them for plain mode
constexpr uint8_t RunMarker = 0x90;
}  // namespace method10

#endif
