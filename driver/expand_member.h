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
#include "driver/driver_state.h"

constexpr uint16_t ProgressWidth = 10;

// 1 when the member was expanded, verified and written in full; 0 after a
// read or write error or a CRC mismatch (the message shown). With
// Driver.DiscardOutput the bytes are checked and dropped; Driver.WholeCheck
// (driver/driver_state.h) adds a whole file's CRC-32.
uint8_t ExpandMember();

// Fills the bar up to done/total of width cells; drawn is the count so far.
void DrawProgress(uint32_t done, uint32_t total, uint16_t width, uint16_t& drawn);

#endif
