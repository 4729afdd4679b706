// Expands one member's data the way the stub's expansion loop does: method 2
// passes blocks through; methods 10 and 11 go through their decoders in
// ExpandWithDecoder (tools/decoder_loop.h); method 14 through its group. The CRC-16 is kept over every
// byte produced. Expanded bytes go to a sink in pieces; nothing is buffered
// beyond one output buffer, and data in a file is read one input block at a
// time.
#ifndef SFX_TOOLS_MEMBER_EXPANDER_H
#define SFX_TOOLS_MEMBER_EXPANDER_H

#include <cstdint>

#include "archive/byte_source.h"
#include "tools/decoder_loop.h"
#include "tools/group_expander.h"

namespace sfx {

// data/present: the member's data as it stands in the file (present may be
// below the header's compressed size when the file is cut short). limit: the
// most bytes the member may expand to (its header's expanded size); data that
// would give more is damaged, and the excess never reaches the sink.
Expansion ExpandMemberData(uint8_t method, const uint8_t* data, uint32_t present,
                           const ByteSink& sink, const ProgressSink& progress = {},
                           uint64_t limit = AnyMemberLimit);
// The same with the data at offset in file; a read that fails or comes up
// short (the file shrank) ends the expansion with the reason as its problem.
// Method 14 only this way: its members' bytes come from their group's
// stream (tools/group_expander.h), limit is the member's expanded size, and
// groups carries the group from member to member (null: each member's
// group is decoded from its head afresh).
Expansion ExpandMemberData(uint8_t method, const ByteSource& file, uint64_t offset, uint32_t present,
                           const ByteSink& sink, const ProgressSink& progress = {},
                           uint64_t limit = AnyMemberLimit, GroupCursor* groups = nullptr);

}  // namespace sfx

#endif
