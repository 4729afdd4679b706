#include "tools/decoder_loop.h"

#include <algorithm>
#include <vector>

#include "format/crc16.h"
#include "decoders/work_area.h"

namespace sfx {

namespace {

// A member never expands beyond this size in a file the builder made; a
// decoder that goes on producing past it is fed damaged data.
constexpr const char* Overrun = "expands beyond the size its header gives";
constexpr uint16_t LargestBuffer = 65024;

}  // namespace

BlockReader InMemory(const uint8_t* data) {
    return [data](uint64_t at, uint32_t, std::string&) { return data + at; };
}

Expansion ExpandWithDecoder(const Decoder& decoder, const uint8_t* data, uint32_t present, const ByteSink& sink,
                            const ProgressSink& progress, uint64_t limit, const LoopShape& shape) {
    return ExpandWithDecoder(decoder, InMemory(data), present, sink, progress, limit, shape);
}

Expansion ExpandWithDecoder(const Decoder& decoder, const BlockReader& data, uint32_t present, const ByteSink& sink,
                            const ProgressSink& progress, uint64_t limit, const LoopShape& shape) {
    Expansion e;
    uint64_t read = 0;
    // One work area and output buffer a thread, kept from member to member:
    // clearing 105 KB for each of many small members costs more than they
    // take to decode. The decoders set up all they read, as the stub's own
    // work area is never cleared either.
    static thread_local std::vector<uint8_t> work(WorkAreaBytes);
    static thread_local std::vector<uint8_t> out(LargestBuffer);
    const uint16_t inputBufferSize = std::min(shape.inputBuffer, LargestBuffer);
    const uint16_t outputBufferSize = std::min(shape.outputBuffer, LargestBuffer);
    decoder.init(work.data());

    uint16_t fill = 0;
    auto flush = [&] {
        if (fill && !sink(out.data(), fill)) return false;
        fill = 0;
        return true;
    };
    uint8_t stalled = 0;
    for (;;) {
        // Read step: the next block, the last one when it reaches the end.
        const uint32_t got = std::min<uint32_t>(inputBufferSize, present - static_cast<uint32_t>(read));
        const uint8_t* block = data(read, got, e.problem);
        if (!e.problem.empty()) return e;
        read += got;
        const uint8_t lastInput = (got == 0 || read == present) ? 1 : 0;
        uint16_t left = static_cast<uint16_t>(got);
        uint16_t at = 0;
        for (;;) {
            uint16_t room = static_cast<uint16_t>(outputBufferSize - fill);
            if (room <= FlushThreshold) {
                if (!flush()) {
                    e.problem = "write failed";
                    return e;
                }
                room = outputBufferSize;
            }
            if (room > RoomCap) room = RoomCap;
            uint16_t inputCount = left;
            uint16_t outputCount = room;
            const uint8_t done =
                decoder.expand(block + at, inputCount, out.data() + fill, outputCount, work.data(), lastInput);
            if (inputCount > left || outputCount > room) {
                e.problem = "decoder broke its calling contract";
                return e;
            }
            // Checked before the bytes of this step can be flushed.
            if (e.produced + outputCount > limit) {
                e.problem = Overrun;
                return e;
            }
            if (shape.keepCrc) e.crc = Crc16Update(e.crc, outputCount, out.data() + fill);
            fill = static_cast<uint16_t>(fill + outputCount);
            e.produced += outputCount;
            at = static_cast<uint16_t>(at + inputCount);
            left = static_cast<uint16_t>(left - inputCount);
            if (done) {
                if (!flush()) {
                    e.problem = "write failed";
                    return e;
                }
                if (progress) progress(read);
                e.complete = true;
                return e;
            }
            if (inputCount == 0 && outputCount == 0) {
                if (++stalled >= StalledCallLimit) {
                    e.problem = "decoder made no progress";
                    return e;
                }
            } else {
                stalled = 0;
            }
            if (left == 0) break;
        }
        if (progress) progress(read);
    }
}

}  // namespace sfx
