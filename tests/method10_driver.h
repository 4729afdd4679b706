// Test side: drives ExpandMethod10 the way the expansion loop does (input in
// blocks, the unconsumed rest of a block offered again, a new block read only
// once the last is used up, lastInput with the last block), with the block
// sizes and the room of each call chosen by the test. Checks the calling
// contract on every call: nothing consumed beyond the offer, nothing written
// beyond the room (guard bytes behind it stay as they were), and the member
// ends within a bounded number of calls.
#ifndef SFX_TESTS_METHOD10_DRIVER_H
#define SFX_TESTS_METHOD10_DRIVER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "tests/support/decoder_probe.h"

namespace m10test {

using Bytes = std::vector<uint8_t>;

// nextBlock: size of the next input block (>= 1); nextRoom: room for the next
// call (1 to 65535), given the bytes written so far. workArea: 40214 bytes,
// kept between members by the caller. Through sfxtest::ExpandInSplits; a
// broken rule, or no end within the call limit, fails the test.
sfxtest::ProbedRun Expand(const Bytes& data, const std::function<size_t()>& nextBlock,
                          const std::function<size_t(size_t)>& nextRoom, std::vector<uint8_t>& workArea);
sfxtest::ProbedRun Expand(const Bytes& data, const std::function<size_t()>& nextBlock,
                          const std::function<size_t(size_t)>& nextRoom);

// Through the expansion loop itself (tools/decoder_loop.h), with InputBuffer
// and OutputBuffer of these sizes, every call checked as Expand checks it.
Bytes ExpandLikeLoop(const Bytes& data, size_t inputBuffer = 65024, size_t outputBuffer = 65024);

// A fresh WorkArea, filled with a pattern so that reliance on bytes that
// InitMethod10 leaves alone shows.
std::vector<uint8_t> NewWorkArea(uint8_t fill = 0xA5);

}  // namespace m10test

#endif
