#include "tools/member_expander.h"

#include <algorithm>
#include <vector>

#include "archive/crc16.h"
#include "archive/layout.h"
#include "decoders/method10.h"
#include "decoders/method11.h"
#include "decoders/work_area.h"

namespace sfx {

namespace {

constexpr uint16_t InputBufferSize = 65024;
constexpr uint16_t OutputBufferSize = 65024;
constexpr uint16_t FlushThreshold = 500;
constexpr uint16_t RoomCap = 4096;
// A member never expands beyond this size in a file the builder made; a
// decoder that goes on producing past it is fed damaged data.
constexpr const char* Overrun = "expands beyond the size its header gives";
// Calls in a row that neither consume nor produce anything: the decoder is
// stuck on damaged data, and calling it again would never end.
constexpr int StallLimit = 64;

// Hands out `count` bytes of the member's data from `at` on, valid until the
// next call; when they cannot be had, the reason is put in problem.
using BlockReader = std::function<const uint8_t*(uint64_t at, uint32_t count, std::string& problem)>;

Expansion ExpandBlocks(uint8_t method, const BlockReader& data, uint32_t present, const ByteSink& sink,
                       const ProgressSink& progress, uint64_t limit);
Expansion DecodeBlocks(const Decoder& decoder, const BlockReader& data, uint32_t present, const ByteSink& sink,
                       const ProgressSink& progress, uint64_t limit);

BlockReader InMemory(const uint8_t* data) {
    return [data](uint64_t at, uint32_t, std::string&) { return data + at; };
}

}  // namespace

Expansion ExpandMemberData(uint8_t method, const uint8_t* data, uint32_t present,
                           const ByteSink& sink, const ProgressSink& progress, uint64_t limit) {
    return ExpandBlocks(method, InMemory(data), present, sink, progress, limit);
}

Expansion ExpandMemberData(uint8_t method, const ByteSource& file, uint64_t offset, uint32_t present,
                           const ByteSink& sink, const ProgressSink& progress, uint64_t limit) {
    static thread_local std::vector<uint8_t> block(InputBufferSize);  // kept, as the buffers below
    const BlockReader read = [&](uint64_t at, uint32_t count, std::string& problem) -> const uint8_t* {
        try {
            if (file.ReadAt(offset + at, block.data(), count) == count) return block.data();
            problem = "the file ended inside the member's data while it was read";
        } catch (const std::exception& e) {
            problem = e.what();
        }
        return nullptr;
    };
    return ExpandBlocks(method, read, present, sink, progress, limit);
}

Expansion ExpandWithDecoder(const Decoder& decoder, const uint8_t* data, uint32_t present,
                            const ByteSink& sink, const ProgressSink& progress, uint64_t limit) {
    return DecodeBlocks(decoder, InMemory(data), present, sink, progress, limit);
}

namespace {

Expansion ExpandBlocks(uint8_t method, const BlockReader& data, uint32_t present, const ByteSink& sink,
                       const ProgressSink& progress, uint64_t limit) {
    Expansion e;
    uint64_t read = 0;
    if (method == MethodStored) {
        // Stored data passes through in input-buffer blocks, each added to
        // the CRC as it is read.
        do {
            const uint32_t n = std::min<uint32_t>(InputBufferSize, present - static_cast<uint32_t>(read));
            const uint8_t* block = data(read, n, e.problem);
            if (!e.problem.empty()) return e;
            read += n;
            if (e.produced + n > limit) {
                e.problem = Overrun;
                return e;
            }
            if (n) {
                e.crc = Crc16Update(e.crc, static_cast<uint16_t>(n), block);
                e.produced += n;
                if (!sink(block, n)) {
                    e.problem = "write failed";
                    return e;
                }
            }
            if (progress) progress(read);
        } while (read < present);
        e.complete = true;
        return e;
    }
    if (method != MethodDictionary && method != MethodWindow) {
        e.problem = "compression type " + std::to_string(method) + " not supported";
        return e;
    }

    const Decoder d = method == MethodDictionary ? Decoder{InitMethod10, ExpandMethod10}
                                                 : Decoder{InitMethod11, ExpandMethod11};
    return DecodeBlocks(d, data, present, sink, progress, limit);
}

Expansion DecodeBlocks(const Decoder& decoder, const BlockReader& data, uint32_t present, const ByteSink& sink,
                       const ProgressSink& progress, uint64_t limit) {
    Expansion e;
    uint64_t read = 0;
    // One work area and output buffer a thread, kept from member to member:
    // clearing 105 KB for each of many small members costs more than they
    // take to decode. The decoders set up all they read, as the stub's own
    // work area is never cleared either.
    static thread_local std::vector<uint8_t> work(WorkAreaBytes);
    static thread_local std::vector<uint8_t> out(OutputBufferSize);
    decoder.init(work.data());

    uint16_t fill = 0;
    auto flush = [&] {
        if (fill && !sink(out.data(), fill)) return false;
        fill = 0;
        return true;
    };
    int stalled = 0;
    for (;;) {
        // Read step: the next block, the last one when it reaches the end.
        const uint32_t got = std::min<uint32_t>(InputBufferSize, present - static_cast<uint32_t>(read));
        const uint8_t* block = data(read, got, e.problem);
        if (!e.problem.empty()) return e;
        read += got;
        const uint8_t lastInput = (got == 0 || read == present) ? 1 : 0;
        uint16_t left = static_cast<uint16_t>(got);
        uint16_t at = 0;
        for (;;) {
            uint16_t room = static_cast<uint16_t>(OutputBufferSize - fill);
            if (room <= FlushThreshold) {
                if (!flush()) {
                    e.problem = "write failed";
                    return e;
                }
                room = OutputBufferSize;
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
            e.crc = Crc16Update(e.crc, outputCount, out.data() + fill);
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
                if (++stalled > StallLimit) {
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

}  // namespace

}  // namespace sfx
