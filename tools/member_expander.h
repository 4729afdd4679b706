// Expands one member's data the way the stub's expansion loop does: method 2
// passes blocks through; methods 10 and 11 go through their decoders with the
// stub's calling contract (Init once, then Expand with more than 500 and at
// most 4096 bytes of room until it returns 1, unconsumed input offered again
// first, lastInput set with the last block). The CRC-16 is kept over every
// byte produced. Expanded bytes go to a sink in pieces; nothing is buffered
// beyond one output buffer, and data in a file is read one input block at a
// time.
#ifndef SFX_TOOLS_MEMBER_EXPANDER_H
#define SFX_TOOLS_MEMBER_EXPANDER_H

#include <cstdint>
#include <functional>
#include <string>

#include "archive/byte_source.h"
#include "archive/layout.h"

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

// No member expands beyond this in a file the builder made.
constexpr uint64_t AnyMemberLimit = MaxExpandedSize;

// data/present: the member's data as it stands in the file (present may be
// below the header's compressed size when the file is cut short). limit: the
// most bytes the member may expand to (its header's expanded size); data that
// would give more is damaged, and the excess never reaches the sink.
Expansion ExpandMemberData(uint8_t method, const uint8_t* data, uint32_t present,
                           const ByteSink& sink, const ProgressSink& progress = {},
                           uint64_t limit = AnyMemberLimit);
// The same with the data at offset in file; a read that fails or comes up
// short (the file shrank) ends the expansion with the reason as its problem.
Expansion ExpandMemberData(uint8_t method, const ByteSource& file, uint64_t offset, uint32_t present,
                           const ByteSink& sink, const ProgressSink& progress = {},
                           uint64_t limit = AnyMemberLimit);

// One decoder's two entry points, for the loop below.
struct Decoder {
    void (*init)(uint8_t* workArea);
    uint8_t (*expand)(const uint8_t* input, uint16_t& inputCount, uint8_t* output, uint16_t& outputCount,
                      uint8_t* workArea, uint8_t lastInput);
};

// The decoding loop of methods 10 and 11 over any decoder.
Expansion ExpandWithDecoder(const Decoder& decoder, const uint8_t* data, uint32_t present,
                            const ByteSink& sink, const ProgressSink& progress = {},
                            uint64_t limit = AnyMemberLimit);

}  // namespace sfx

#endif
