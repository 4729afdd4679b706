// Expands method-14 members (format/method14_member.h) for list, test and
// extract: a member's bytes come out of its group's stream, decoded from
// the head up to the member's start and on for its expanded size. A cursor
// keeps the group's decoder, dictionary and read position from member to
// member, so that a walk through a group in order decodes its stream once;
// a member asked for out of order, or whose group the cursor does not hold,
// starts the group afresh from its head. One cursor per walk and thread.
#ifndef SFX_TOOLS_GROUP_EXPANDER_H
#define SFX_TOOLS_GROUP_EXPANDER_H

#include <cstdint>
#include <memory>
#include <vector>

#include "archive/byte_source.h"
#include "format/method14_member.h"
#include "tools/decoder_loop.h"

namespace sfx {

class GroupCursor {
public:
    GroupCursor();
    ~GroupCursor();
    GroupCursor(const GroupCursor&) = delete;
    GroupCursor& operator=(const GroupCursor&) = delete;

    // The member whose data (present of its header's bytes) stands at
    // dataOffset in file, of expandedSize bytes. Progress is told the
    // member's share of the stream consumed, never more than present.
    Expansion Expand(const ByteSource& file, uint64_t dataOffset, uint32_t present, uint32_t expandedSize,
                     const ByteSink& sink, const ProgressSink& progress = {});

private:
    struct Group;
    std::unique_ptr<Group> group_;
};

// A whole method-14 stream in memory through the decoder, as a reader
// expands it: true when it gives exactly the bytes of pieces, one behind
// the other (the builder's check before a group is written).
bool GroupStreamExpandsTo(const GroupHead& head, const uint8_t* stream, size_t size,
                          const std::vector<std::pair<const uint8_t*, size_t>>& pieces);

}  // namespace sfx

#endif
