#include "tools/group_expander.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "format/crc16.h"
#include "format/layout.h"
#include "decoders/method14.h"
#include "decoders/work_area.h"

namespace sfx {

namespace {

constexpr uint32_t StreamBlock = 65024;
constexpr uint32_t Room = 65024;

}  // namespace

// The group the cursor holds: its head, the decoder's state and dictionary,
// and the stream's bytes read but not yet consumed.
struct GroupCursor::Group {
    const ByteSource* file = nullptr;
    uint64_t headData = 0;      // the head's data offset
    uint32_t headPresent = 0;   // the head's data bytes in the file
    GroupHead head{};
    bool ready = false;         // the decoder is set up for this group
    bool ended = false;         // the decoder has returned 1
    uint32_t produced = 0;      // group bytes decoded so far
    uint64_t consumed = 0;      // stream bytes consumed (behind the head's fields)
    std::vector<uint8_t> work = std::vector<uint8_t>(WorkAreaBytes);
    // Never read before it is written (no distance reaches further back
    // than the bytes decoded), so it is not cleared: a large one costs the
    // pages that are used.
    std::unique_ptr<uint8_t[]> dictionary;
    std::vector<uint8_t> block = std::vector<uint8_t>(StreamBlock);
    uint64_t blockAt = 0;       // stream offset of block[0]
    uint32_t blockLength = 0;
    std::vector<uint8_t> out = std::vector<uint8_t>(Room);
};

GroupCursor::GroupCursor() : group_(std::make_unique<Group>()) {}
GroupCursor::~GroupCursor() = default;

namespace {

// Reads exactly count bytes at pos; false when the file has fewer.
bool ReadExact(const ByteSource& file, uint64_t pos, uint8_t* to, size_t count, std::string& problem) {
    try {
        if (file.ReadAt(pos, to, count) == count) return true;
        problem = "the file ended inside the member's data while it was read";
    } catch (const std::exception& e) {
        problem = e.what();
    }
    return false;
}

}  // namespace

Expansion GroupCursor::Expand(const ByteSource& file, uint64_t dataOffset, uint32_t present, uint32_t expandedSize,
                              const ByteSink& sink, const ProgressSink& progress) {
    Expansion e;
    Group& g = *group_;
    uint8_t fields[GroupHeadBytes] = {};
    const uint32_t fieldCount = std::min<uint32_t>(present, GroupHeadBytes);
    if (!ReadExact(file, dataOffset, fields, fieldCount, e.problem)) return e;

    // Which group, and where in it the member's bytes begin.
    uint64_t headData = dataOffset;
    uint32_t headPresent = present;
    uint32_t start = 0;
    GroupHead head{};
    if (fields[0] == GroupContinues) {
        GroupLink link{};
        if (!ParseGroupLink(fields, present, &link) || dataOffset < sizeof(MemberHeader) + link.back) {
            e.problem = "damaged solid-group link";
            return e;
        }
        start = link.start;
        const uint64_t headHeader = dataOffset - sizeof(MemberHeader) - link.back;
        MemberHeader h{};
        uint8_t headFields[GroupHeadBytes] = {};
        if (!ReadExact(file, headHeader, reinterpret_cast<uint8_t*>(&h), sizeof h, e.problem)) return e;
        headData = headHeader + sizeof h;
        const uint64_t end = std::min<uint64_t>(file.Size(), headData + h.compressedSize);
        headPresent = static_cast<uint32_t>(end > headData ? end - headData : 0);
        if (!HeaderIsValid(h) || h.method != Method14 || headPresent < GroupHeadBytes ||
            !ReadExact(file, headData, headFields, GroupHeadBytes, e.problem) ||
            !ParseGroupHead(headFields, h.compressedSize, h.expandedSize, &head) ||
            !LinkFitsGroup(link, expandedSize, head)) {
            if (e.problem.empty()) e.problem = "its solid group's first member is missing or damaged";
            return e;
        }
    } else if (!ParseGroupHead(fields, present, expandedSize, &head)) {
        e.problem = "damaged solid-group header";
        return e;
    }

    // The group afresh unless the cursor holds it short of start.
    const bool same = g.ready && g.file == &file && g.headData == headData && g.produced <= start &&
                      std::memcmp(&g.head, &head, sizeof head) == 0;
    if (!same) {
        g.file = &file;
        g.headData = headData;
        g.headPresent = headPresent;
        g.head = head;
        g.ready = false;
        g.ended = false;
        g.produced = 0;
        g.consumed = 0;
        g.blockLength = 0;
        g.dictionary.reset(new uint8_t[GroupDictionaryBytes(head)]);
        if (!InitMethod14(g.work.data(), head.properties, g.dictionary.get(), GroupDictionaryBytes(head),
                          head.groupSize)) {
            e.problem = "solid group with LZMA properties beyond those a reader keeps";
            return e;
        }
        g.ready = true;
    }

    const uint64_t streamSize = g.headPresent - GroupHeadBytes;
    const uint64_t consumedBefore = g.consumed;
    const uint32_t end = start + expandedSize;
    // The member is whole once the stream has given all its bytes; a stream
    // that stops before that damages it, whatever its CRC would say.
    while (!GroupGaveMember(g.produced, start, expandedSize)) {
        if (g.ended) {
            e.problem = Method14Broken(g.work.data()) ? "damaged LZMA data" : "the solid group's data ends early";
            g.ready = false;
            return e;
        }
        if (g.consumed == g.blockAt + g.blockLength) {
            g.blockAt = g.consumed;
            g.blockLength = static_cast<uint32_t>(std::min<uint64_t>(StreamBlock, streamSize - g.consumed));
            if (g.blockLength &&
                !ReadExact(*g.file, g.headData + GroupHeadBytes + g.blockAt, g.block.data(), g.blockLength, e.problem)) {
                g.ready = false;
                return e;
            }
        }
        const uint32_t at = static_cast<uint32_t>(g.consumed - g.blockAt);
        uint16_t inCount = static_cast<uint16_t>(g.blockLength - at);
        const uint8_t last = g.blockAt + g.blockLength == streamSize ? 1 : 0;
        // Bytes before start are decoded and dropped; the member's own are
        // asked for no further than its end.
        const uint32_t want = g.produced < start ? start - g.produced : end - g.produced;
        uint16_t outCount = static_cast<uint16_t>(std::min<uint32_t>(Room, want));
        g.ended = ExpandMethod14(g.block.data() + at, inCount, g.out.data(), outCount, g.work.data(), last) != 0;
        g.consumed += inCount;
        const bool own = g.produced >= start;
        g.produced += outCount;
        if (own && outCount) {
            for (uint32_t k = 0; k < outCount;) {
                const uint16_t n = static_cast<uint16_t>(std::min<uint32_t>(0x8000, outCount - k));
                e.crc = Crc16Update(e.crc, n, g.out.data() + k);
                k += n;
            }
            e.produced += outCount;
            if (!sink(g.out.data(), outCount)) {
                e.problem = "write failed";
                return e;
            }
        }
        if (progress) progress(std::min<uint64_t>(present, g.consumed - consumedBefore));
        if (!g.ended && inCount == 0 && outCount == 0 && !last) {
            e.problem = "the LZMA decoder stalled";
            g.ready = false;
            return e;
        }
    }
    if (progress) progress(present);
    e.complete = true;
    return e;
}

bool GroupStreamExpandsTo(const GroupHead& head, const uint8_t* stream, size_t size,
                          const std::vector<std::pair<const uint8_t*, size_t>>& pieces) {
    std::vector<uint8_t> work(WorkAreaBytes), dictionary(GroupDictionaryBytes(head)), out(Room);
    if (!InitMethod14(work.data(), head.properties, dictionary.data(), GroupDictionaryBytes(head), head.groupSize))
        return false;
    size_t piece = 0, within = 0, at = 0;
    bool same = true;
    for (;;) {
        uint16_t inCount = static_cast<uint16_t>(std::min<size_t>(StreamBlock, size - at));
        uint16_t outCount = static_cast<uint16_t>(Room);
        const uint8_t last = at + inCount == size ? 1 : 0;
        const uint8_t done = ExpandMethod14(stream + at, inCount, out.data(), outCount, work.data(), last);
        at += inCount;
        for (uint16_t k = 0; k < outCount && same;) {
            while (piece < pieces.size() && within == pieces[piece].second) ++piece, within = 0;
            if (piece == pieces.size()) {
                same = false;
                break;
            }
            const size_t n = std::min<size_t>(outCount - k, pieces[piece].second - within);
            same = std::memcmp(out.data() + k, pieces[piece].first + within, n) == 0;
            within += n;
            k = static_cast<uint16_t>(k + n);
        }
        if (!same) return false;
        if (done) break;
        if (inCount == 0 && outCount == 0 && last) return false;
    }
    while (piece < pieces.size() && within == pieces[piece].second) ++piece, within = 0;
    return piece == pieces.size() && !Method14Broken(work.data());
}

}  // namespace sfx
