// The read/decode/write loop of one member: reads compressedSize bytes from
// MemberHandle in blocks of InputBuffer's size, passes them through the
// member's decoder (stored members are written straight from InputBuffer),
// writes to OutputHandle, keeps the CRC-16 and draws the 10-cell bar.
//
// The decoders are called as decoders/decoder_contract.h says; unconsumed
// input is offered again, never moved.
#ifndef SFX_DRIVER_EXPAND_MEMBER_H
#define SFX_DRIVER_EXPAND_MEMBER_H

#include <stdint.h>

#include "decoders/decoder_contract.h"

constexpr uint16_t ProgressWidth = 10;

// 1 when the member was expanded, verified and written in full; 0 after a
// read or write error or a CRC mismatch (the message shown).
uint8_t ExpandMember();

// 1 while a member is only tested: the expanded bytes are checked and
// dropped, OutputHandle is not used.
extern uint8_t DiscardOutput;

#ifdef SFX_EXTENSION_RECORDS
// The whole-file CRC-32 of an extension record, over a file of one member
// or of several parts. While active, ExpandMember adds the member's bytes
// to crc (0 before a file's first part) as they are written; with last it
// then compares crc with expected, and a mismatch is a CRC mismatch like
// the CRC-16's. A verified part that is not the last ends its line without
// "Finished. ": the file is not whole yet. Tests leave it inactive.
struct WholeFileCheck {
    uint8_t active;
    uint8_t last;
    uint32_t crc;
    uint32_t expected;
};
extern WholeFileCheck WholeCheck;
#endif

// Fills the bar up to done/total of width cells; drawn is the count so far.
void DrawProgress(uint32_t done, uint32_t total, uint16_t width, uint16_t& drawn);

#endif
