/*
 * Expands one member's data, from memory or from a file, into a sink and returns its CRC, size and
 * any problem. Methods other than 14 are read through a block reader and meet in one routine,
 * which copies stored data itself and hands methods 10 and 11 to the shared decoder loop. Method
 * 14 goes to a group cursor and so works only from a file.
 */
#include "tools/member_expander.h"

#include <algorithm>
#include <vector>

#include "format/crc16.h"
#include "format/layout.h"
#include "decoders/method10.h"
#include "decoders/method11.h"

namespace sfx {

namespace {

// Also the size of the block the file reader fills, so it must not be smaller than the input
// buffer of the loop's default shape.
constexpr uint16_t InputBufferSize = 65024;
// A member never expands beyond this size in a file the builder made.
constexpr const char* Overrun = "expands beyond the size its header gives";

Expansion ExpandBlocks(uint8_t method, const BlockReader& data, uint32_t present, const ByteSink& sink,
                       const ProgressSink& progress, uint64_t limit);

}  // namespace

Expansion ExpandMemberData(uint8_t method, const uint8_t* data, uint32_t present,
                           const ByteSink& sink, const ProgressSink& progress, uint64_t limit) {
    return ExpandBlocks(method, InMemory(data), present, sink, progress, limit);
}

Expansion ExpandMemberData(uint8_t method, const ByteSource& file, uint64_t offset, uint32_t present,
                           const ByteSink& sink, const ProgressSink& progress, uint64_t limit, GroupCursor* groups) {
    if (method == Method14) {
        // Used when the caller passes no cursor; it lasts for one member, so the group is then
        // decoded from its head each time.
        GroupCursor own;
        // The cursor takes the limit as the member's exact size, not as a ceiling, and in 32 bits.
        if (limit > MaxExpandedSize) limit = MaxExpandedSize;
        return (groups ? *groups : own).Expand(file, offset, present, static_cast<uint32_t>(limit), sink, progress);
    }
    static thread_local std::vector<uint8_t> block(InputBufferSize);  // kept, as the loop keeps its buffers
    // Positions count from the member's first byte. The block returned is overwritten by the
    // thread's next read.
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

namespace {

Expansion ExpandBlocks(uint8_t method, const BlockReader& data, uint32_t present, const ByteSink& sink,
                       const ProgressSink& progress, uint64_t limit) {
    Expansion e;
    uint64_t read = 0;
    if (method == MethodStored) {
        // Stored data passes through in input-buffer blocks, each added to
        // the CRC as it is read.
        do {
            // With 100000 bytes present the blocks are 65024 and 34976; with none, a single empty
            // pass still reports progress and completes.
            const uint32_t n = std::min<uint32_t>(InputBufferSize, present - static_cast<uint32_t>(read));
            const uint8_t* block = data(read, n, e.problem);
            if (!e.problem.empty()) return e;
            read += n;
            // Tested before the sink is called, so no byte past the limit reaches it.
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
    if (method == Method14) {
        // Its bytes lie in its group's stream, behind other members' data.
        e.problem = "method 14 is expanded from the file its group stands in";
        return e;
    }
    if (method != Method10 && method != Method11) {
        e.problem = "compression type " + std::to_string(method) + " not supported";
        return e;
    }

    // Both functions must come from the same method, since expand works on the area init prepared.
    const Decoder d = method == Method10 ? Decoder{InitMethod10, ExpandMethod10}
                                                 : Decoder{InitMethod11, ExpandMethod11};
    return ExpandWithDecoder(d, data, present, sink, progress, limit);
}

}  // namespace

}  // namespace sfx
