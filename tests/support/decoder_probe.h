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
#include <vector>

#include "tests/support/split_driver.h"
#include "tools/decoder_loop.h"

namespace sfxtest {

ProbedRun ExpandThroughLoop(const sfx::Decoder& decoder, const std::vector<uint8_t>& data,
                            uint16_t inputBuffer = 65024, uint16_t outputBuffer = 65024,
                            size_t maxCalls = 1000000);

}  // namespace sfxtest

#endif
