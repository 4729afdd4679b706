// Drives one of the resumable decoders over a compressed stream the way a
// caller may, through the tests' split driver (tests/support/split_driver.h):
// input in blocks whose unconsumed rest is offered again, room offered per
// call, lastInput with the last block. Every call gets its input in a heap
// block of exactly the offered size, its room in a block with guard bytes
// behind it and the work area in a block of exactly WorkAreaSize() bytes, so
// that the address sanitizer sees any access outside them; a call that
// breaks the contract (its counts, a write behind the room, a stall) is a
// found fault. The output it returns is compared by the targets.
#ifndef SFX_FUZZ_DECODER_HARNESS_H
#define SFX_FUZZ_DECODER_HARNESS_H

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <vector>

#include "decoders/decoder_contract.h"
#include "decoders/work_area.h"
#include "fuzz_check.h"
#include "tests/support/split_driver.h"

namespace sfxfuzz {

struct DecodeRun {
    std::vector<uint8_t> output;
    bool done = false;      // the decoder returned 1
    bool capped = false;    // stopped because the output reached the cap
};

// How blocks and room are chosen: a fixed block and room (0 = random), the
// smallest room the decoder is ever offered, and the seed for the random
// choices.
struct Split {
    uint32_t seed = 0;
    uint16_t piece = 0;
    uint16_t room = 0;
    uint16_t minRoom = 1;
    uint16_t maxRoom = RoomCap;
};

// sharedArea: a work area that an earlier member used, to run this member
// in; null for a fresh one (filled with sfxtest::WorkAreaFill, the same for
// both runs of a comparison, since a member's data may legally depend on
// what the block held before).
inline DecodeRun RunDecoder(InitDecoderFn init, ExpandDecoderFn expand, const uint8_t* data, size_t size,
                            const Split& split, size_t outputCap, uint8_t* sharedArea = nullptr) {
    FUZZ_CHECK(WorkAreaSize() == WorkAreaBytes);
    Choices choose(split.seed);
    const auto nextBlock = [&](size_t) -> size_t {
        if (split.piece) return split.piece;
        // Mostly short blocks, now and then a whole one.
        switch (choose.Next() % 4) {
        case 0: return 1;
        case 1: return choose.Between(1, 16);
        case 2: return choose.Between(1, 600);
        default: return 65535;
        }
    };
    const auto nextRoom = [&](size_t, size_t) -> size_t {
        return split.room ? split.room : choose.Between(split.minRoom, split.maxRoom);
    };
    const sfxtest::ProbedRun probed =
        sfxtest::ExpandInSplits(init, expand, std::vector<uint8_t>(data, data + size), nextBlock, nextRoom,
                                std::numeric_limits<size_t>::max(), sharedArea, outputCap);
    if (!probed.broken.empty()) std::fprintf(stderr, "%s\n", probed.broken.c_str());
    FUZZ_CHECK(probed.broken.empty());
    DecodeRun run;
    run.output = probed.output;
    run.done = probed.done;
    run.capped = !probed.done;
    return run;
}

// Runs the stream twice, once in one piece with the largest room and once
// split by the seed, and checks that both produce the same bytes and end the
// same way. Output beyond the cap is not compared (a hostile stream may
// expand to many megabytes). Returns the unsplit run.
inline DecodeRun CheckSplitIndependence(InitDecoderFn init, ExpandDecoderFn expand, const uint8_t* data,
                                        size_t size, uint32_t seed, uint16_t minRoom,
                                        size_t outputCap) {
    Split whole;
    whole.piece = 65535;
    whole.room = RoomCap;
    whole.minRoom = minRoom;
    DecodeRun a = RunDecoder(init, expand, data, size, whole, outputCap);
    Split cut;
    cut.seed = seed;
    cut.minRoom = minRoom;
    DecodeRun b = RunDecoder(init, expand, data, size, cut, outputCap);
    const size_t common = std::min({a.output.size(), b.output.size(), outputCap});
    FUZZ_CHECK(std::equal(a.output.begin(), a.output.begin() + common, b.output.begin()));
    if (a.done && !a.capped && a.output.size() < outputCap) {
        FUZZ_CHECK(b.done);
        FUZZ_CHECK(a.output.size() == b.output.size());
    }
    if (b.done && b.output.size() < outputCap) {
        FUZZ_CHECK(a.done);
        FUZZ_CHECK(a.output.size() == b.output.size());
    }
    return a;
}

// A compressor round trip: data is compressed, expanded with the stub's
// decoder under the split the seed chooses, and must come back byte for byte.
template <typename Compress>
inline void CheckRoundTrip(Compress compress, InitDecoderFn init, ExpandDecoderFn expand, uint16_t minRoom, uint32_t seed,
                           const uint8_t* data, size_t size) {
    const std::vector<uint8_t> packed = compress(data, size);
    Split split;
    split.seed = seed;
    split.minRoom = minRoom;
    const DecodeRun run = RunDecoder(init, expand, packed.data(), packed.size(), split, size + 1);
    FUZZ_CHECK(run.done);
    FUZZ_CHECK(run.output.size() == size);
    FUZZ_CHECK(std::equal(run.output.begin(), run.output.end(), data));
}

}  // namespace sfxfuzz

#endif
