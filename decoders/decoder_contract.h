// The calling contract between an expansion loop and the two decoders, kept
// by the stub's loop, the tool's, and every test, benchmark and fuzz driver
// that plays the loop's part.
//
// Init once per member with WorkArea; then Expand until it returns 1 (the
// member's data is complete; 0: call again). inputCount: bytes offered in,
// bytes consumed out; bytes not consumed are offered again, first, and a new
// block is read only once the last is used up. outputCount: room in, bytes
// written out; the loop writes its output buffer out before a call whenever
// no more than FlushThreshold bytes of room are left in it, so the room is
// always above FlushThreshold and at most RoomCap. lastInput: 1 when no
// compressed bytes follow the ones offered.
#ifndef SFX_DECODERS_DECODER_CONTRACT_H
#define SFX_DECODERS_DECODER_CONTRACT_H

#include <stdint.h>

constexpr uint16_t FlushThreshold = 500;
constexpr uint16_t RoomCap = 4096;

// A stall is a call that returns 0 having consumed nothing and written
// nothing. A decoder kept to the contract never stalls: given input it
// consumes some or fills room (above 500 bytes, more than the longest step
// of either method needs), and without input and with lastInput it ends.
// A stall therefore means the decoder is stuck, and the same call would
// stall again for ever; the loop ends the member after this many in a row.
// Four rather than one leaves room for a decoder that spends a call on its
// own state, and stays far below any cost a loop would notice.
constexpr uint8_t StalledCallLimit = 4;

typedef void (*InitDecoderFn)(uint8_t* workArea);
typedef uint8_t (*ExpandDecoderFn)(const uint8_t* input, uint16_t& inputCount, uint8_t* output,
                                   uint16_t& outputCount, uint8_t* workArea, uint8_t lastInput);

#endif
