// The one split driver for the resumable decoders, shared by the tests, the
// fuzz targets and the benchmarks (it needs nothing but the decoders'
// contract): calls a decoder as the expansion loop does (input in blocks,
// the unconsumed rest of a block offered again, the next block read only
// once the last is used up, lastInput with the last one), with the size of
// each block (nextBlock(blocks read so far), at most 65,535) and the room of
// each call (nextRoom(calls so far, bytes written so far), 1 to 65,535)
// chosen by the caller. Each call's input is a heap copy of exactly the bytes
// offered and its room a block with guard bytes behind it, so that a read or
// write past either shows (a sanitizer sees the read); a call that breaks a
// rule of the contract (a result other than 0 and 1, counts beyond what was
// offered, a write behind the room, StalledCallLimit stalls in a row) ends
// the run with broken set. The run ends as well after maxCalls calls or once
// outputCap bytes are written. workArea (WorkAreaBytes) is kept between
// members by a caller that passes it; else a fresh one, filled with
// WorkAreaFill, is used.
#ifndef SFX_TESTS_SUPPORT_SPLIT_DRIVER_H
#define SFX_TESTS_SUPPORT_SPLIT_DRIVER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "decoders/decoder_contract.h"

namespace sfxtest {

struct ProbedRun {
    std::vector<uint8_t> output;
    bool done = false;    // the decoder returned 1 within maxCalls
    size_t calls = 0;
    size_t taken = 0;     // compressed bytes consumed in all
    std::string broken;   // the rule a call broke; empty when none did
    std::string problem;  // why the loop stopped early, as it reports it
};

// A fresh work area's bytes: what Init finds there, so that reliance on
// bytes it leaves alone shows the same way in every run.
constexpr uint8_t WorkAreaFill = 0xA5;

ProbedRun ExpandInSplits(InitDecoderFn init, ExpandDecoderFn expand, const std::vector<uint8_t>& data,
                         const std::function<size_t(size_t)>& nextBlock,
                         const std::function<size_t(size_t, size_t)>& nextRoom, size_t maxCalls = 1000000,
                         uint8_t* workArea = nullptr, size_t outputCap = std::numeric_limits<size_t>::max());

// The checks of one call, for a driver of its own: room is the call's block
// of roomSize bytes with RoomGuard bytes of RoomGuardByte behind it. The
// rule the call broke, or empty.
constexpr size_t RoomGuard = 32;
constexpr uint8_t RoomGuardByte = 0xCD;
std::string BrokenRule(size_t call, uint8_t result, size_t offered, size_t taken, const std::vector<uint8_t>& room,
                       size_t roomSize, size_t written);

}  // namespace sfxtest

#endif
