// Drives one of the two resumable decoders over a compressed stream the way
// a caller may: input offered in pieces (bytes not taken are offered again,
// first), room offered per call, lastInput set when the piece reaches the end
// of the stream. Every call gets its input and its room in heap blocks of
// exactly the offered size and the work area in a block of exactly
// WorkAreaSize() bytes, so that the address sanitizer sees any access outside
// them. The harness checks the counts each call reports and that the decoder
// keeps making progress; the output it returns is compared by the targets.
#ifndef SFX_FUZZ_DECODER_HARNESS_H
#define SFX_FUZZ_DECODER_HARNESS_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "decoders/decoder_contract.h"
#include "decoders/work_area.h"
#include "fuzz_check.h"

namespace sfxfuzz {

struct DecodeRun {
    std::vector<uint8_t> output;
    bool done = false;      // the decoder returned 1
    bool capped = false;    // stopped because the output reached the cap
};

// How pieces and room are chosen: a fixed piece and room (0 = random), the
// smallest room the decoder is ever offered, and the seed for the random
// choices.
struct Split {
    uint32_t seed = 0;
    uint16_t piece = 0;
    uint16_t room = 0;
    uint16_t minRoom = 1;
    uint16_t maxRoom = RoomCap;
};

// Fill byte of the fresh work area; both runs of a comparison use the same,
// since a member's data may legally depend on what the block held before.
constexpr uint8_t WorkAreaFill = 0xA5;

// sharedArea: a work area that an earlier member used, to run this member
// in; null for a fresh one.
inline DecodeRun RunDecoder(InitDecoderFn init, ExpandDecoderFn expand, const uint8_t* data, size_t size,
                            const Split& split, size_t outputCap, uint8_t* sharedArea = nullptr) {
    DecodeRun run;
    Choices choose(split.seed);
    const uint16_t areaSize = WorkAreaSize();
    FUZZ_CHECK(areaSize == WorkAreaBytes);
    uint8_t* area = sharedArea ? sharedArea : new uint8_t[areaSize];
    if (!sharedArea) std::memset(area, WorkAreaFill, areaSize);
    init(area);

    size_t pos = 0;
    int idleCalls = 0;
    while (run.output.size() < outputCap) {
        const size_t left = size - pos;
        size_t piece = split.piece ? split.piece : 0;
        if (!piece) {
            // Mostly short pieces, now and then a whole block.
            switch (choose.Next() % 4) {
            case 0: piece = 1; break;
            case 1: piece = choose.Between(1, 16); break;
            case 2: piece = choose.Between(1, 600); break;
            default: piece = 65535; break;
            }
        }
        piece = std::min(piece, left);
        const uint16_t room = split.room ? split.room
                                         : static_cast<uint16_t>(choose.Between(split.minRoom, split.maxRoom));
        const uint8_t lastInput = pos + piece == size ? 1 : 0;

        uint8_t* in = new uint8_t[piece ? piece : 1];
        if (piece) std::memcpy(in, data + pos, piece);
        uint8_t* out = new uint8_t[room];
        uint16_t inputCount = static_cast<uint16_t>(piece);
        uint16_t outputCount = room;
        const uint8_t result = expand(in, inputCount, out, outputCount, area, lastInput);
        FUZZ_CHECK(result == 0 || result == 1);
        FUZZ_CHECK(inputCount <= piece);
        FUZZ_CHECK(outputCount <= room);
        run.output.insert(run.output.end(), out, out + outputCount);
        delete[] out;
        delete[] in;
        pos += inputCount;
        if (result == 1) {
            run.done = true;
            break;
        }
        // A call that returns 0 stopped for want of input or of room; when
        // it was given both and used neither, the next identical call would
        // do the same, so a few of those in a row are a hang.
        if (inputCount == 0 && outputCount == 0 && (piece > 0 || lastInput))
            FUZZ_CHECK(++idleCalls < StalledCallLimit);
        else
            idleCalls = 0;
    }
    if (!run.done) run.capped = true;
    if (!sharedArea) delete[] area;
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
