// Runs a decoder through the one expansion loop (tools/decoder_loop.h) with
// the buffer sizes a test chooses, and checks every call on the way: the
// work area is filled with a pattern before Init, so that reliance on bytes
// Init leaves alone shows; each call's room is a block of its own with guard
// bytes behind it, so that a write past the room shows where no sanitizer
// runs; the counts reported never exceed what was offered. Counts the calls
// and the compressed bytes consumed, and stops a runaway decoder after
// maxCalls calls. One run at a time (the probe keeps its state in statics).
#ifndef SFX_TESTS_SUPPORT_DECODER_PROBE_H
#define SFX_TESTS_SUPPORT_DECODER_PROBE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/decoder_loop.h"

namespace sfxtest {

struct ProbedRun {
    std::vector<uint8_t> output;
    bool done = false;    // the decoder returned 1 within maxCalls
    size_t calls = 0;
    size_t taken = 0;     // compressed bytes consumed in all
    std::string broken;   // the rule a call broke; empty when none did
    std::string problem;  // why the loop stopped early, as it reports it
};

ProbedRun ExpandThroughLoop(const sfx::Decoder& decoder, const std::vector<uint8_t>& data,
                            uint16_t inputBuffer = 65024, uint16_t outputBuffer = 65024,
                            size_t maxCalls = 1000000);

// The one split driver: calls the decoder as the expansion loop does (input
// in blocks, the unconsumed rest of a block offered again, the next block
// read only once the last is used up, lastInput with the last one), with the
// size of each block (nextBlock(blocks read so far), at most 65,535) and
// the room of each call (nextRoom(calls so far, bytes written so far), 1 to
// 65,535) chosen by the test. Each call's input is a copy of exactly the
// bytes offered and its room a block with guard bytes behind it, so that a
// read or write past either shows (a sanitizer sees the read); a broken
// rule ends the run with broken set. workArea (WorkAreaBytes) is kept
// between members by a caller that passes it; else a fresh one, filled with
// a pattern, is used.
ProbedRun ExpandInSplits(const sfx::Decoder& decoder, const std::vector<uint8_t>& data,
                         const std::function<size_t(size_t)>& nextBlock,
                         const std::function<size_t(size_t, size_t)>& nextRoom, size_t maxCalls = 1000000,
                         std::vector<uint8_t>* workArea = nullptr);

}  // namespace sfxtest

#endif
