// The expansion loop of methods 10 and 11 over any decoder, as the stub runs
// it (decoders/decoder_contract.h): the member's data in input blocks of
// the input buffer's size, unconsumed input offered again first, a new block
// only once the last is used up, lastInput with the last block; the output
// buffer written out to a sink once no more than FlushThreshold bytes of
// room are left, and at most RoomCap bytes of room a call. The CRC-16 is
// kept over every byte produced. The tool, the tests and the benchmarks all
// expand through it; the stub keeps its own loop over its own buffers.
#ifndef SFX_TOOLS_DECODER_LOOP_H
#define SFX_TOOLS_DECODER_LOOP_H

#include <cstdint>
#include <functional>
#include <string>

#include "format/layout.h"
#include "decoders/decoder_contract.h"

namespace sfx {

struct Expansion {
    bool complete = false;  // the decoder finished and every byte reached the sink
    uint16_t crc = 0;
    uint64_t produced = 0;
    std::string problem;    // why it did not complete; empty otherwise
};

// Returns false to stop (a write failed).
using ByteSink = std::function<bool(const uint8_t* data, size_t size)>;
// Told the running count of compressed bytes consumed.
using ProgressSink = std::function<void(uint64_t consumed)>;
// Hands out `count` bytes of the member's data from `at` on, valid until the
// next call; when they cannot be had, the reason is put in problem.
using BlockReader = std::function<const uint8_t*(uint64_t at, uint32_t count, std::string& problem)>;

// No member expands beyond this in a file the builder made.
constexpr uint64_t AnyMemberLimit = MaxExpandedSize;

// One decoder's two entry points.
struct Decoder {
    InitDecoderFn init;
    ExpandDecoderFn expand;
};

// The buffers of the loop: the stub's sizes (1024 to 65024 bytes each; the
// tool uses the largest). keepCrc false leaves the CRC out, for benchmarks
// of the decoders alone.
struct LoopShape {
    uint16_t inputBuffer = 65024;
    uint16_t outputBuffer = 65024;
    bool keepCrc = true;
};

// data/present: the member's data (present may be below the header's
// compressed size when the file is cut short). limit: the most bytes the
// member may expand to (its header's expanded size); data that would give
// more is damaged, and the excess never reaches the sink. A decoder that
// reports more than it was offered, or stalls StalledCallLimit times in a
// row, ends the expansion with a problem.
Expansion ExpandWithDecoder(const Decoder& decoder, const BlockReader& data, uint32_t present,
                            const ByteSink& sink, const ProgressSink& progress = {},
                            uint64_t limit = AnyMemberLimit, const LoopShape& shape = {});
// The same over data in memory.
Expansion ExpandWithDecoder(const Decoder& decoder, const uint8_t* data, uint32_t present,
                            const ByteSink& sink, const ProgressSink& progress = {},
                            uint64_t limit = AnyMemberLimit, const LoopShape& shape = {});

// A reader of data in memory.
BlockReader InMemory(const uint8_t* data);

}  // namespace sfx

#endif
