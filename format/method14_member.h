// The data of a method-14 member. Consecutive method-14 members form solid
// groups: the first member of a group (its head) carries the group's whole
// LZMA stream, which expands to the bytes of all its members one behind the
// other; each later member of the group (a link) carries only where its
// head stands and where its own bytes begin in the group's output.
//
//   head:  0  1  form, GroupStarts
//          1  1  LZMA properties: (pb * 5 + lp) * 9 + lc, lc + lp <= 4, pb <= 4
//          2  4  dictionary size (a size below 4 KiB stands for 4 KiB)
//          6  4  group size: the bytes the stream expands to
//         10  .. raw LZMA data, to the end of the member's data
//   link:  0  1  form, GroupContinues
//          1  4  back: from the head's header to this member's header
//          5  4  start: where this member's bytes begin in the group's output
//
// The head's own bytes begin at 0. A reader expands a member by decoding
// its head's stream up to start and on for the member's expanded size: the
// bytes of members before it that were not asked for are decoded and
// dropped. A member whose data fails these rules, or whose head is not at
// back or is damaged, is damaged; the next head starts afresh.
#ifndef SFX_ARCHIVE_METHOD14_MEMBER_H
#define SFX_ARCHIVE_METHOD14_MEMBER_H

#include <stdint.h>

#include "format/layout.h"

enum : uint8_t {
    GroupStarts = 1,
    GroupContinues = 2,
};

constexpr uint16_t GroupHeadBytes = 10;
constexpr uint16_t GroupLinkBytes = 9;
// The largest dictionary a reader asks for; a builder names at most 64 MiB.
constexpr uint32_t GroupDictionaryMax = 1u << 30;

struct GroupHead {
    uint8_t properties;
    uint32_t dictionarySize;
    uint32_t groupSize;
};

struct GroupLink {
    uint32_t back;
    uint32_t start;
};

inline uint32_t GroupField32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// A head's first GroupHeadBytes bytes (the member's expanded size, and the
// data bytes the header gives); false when they cannot start a group. The
// properties byte is the decoder's to judge.
inline bool ParseGroupHead(const uint8_t* p, uint32_t compressedSize, uint32_t expandedSize, GroupHead* head) {
    if (compressedSize < GroupHeadBytes || p[0] != GroupStarts) return false;
    head->properties = p[1];
    head->dictionarySize = GroupField32(p + 2);
    head->groupSize = GroupField32(p + 6);
    if (head->dictionarySize < 4096) head->dictionarySize = 4096;
    return head->dictionarySize <= GroupDictionaryMax && expandedSize <= head->groupSize;
}

// A link's GroupLinkBytes bytes; false when they cannot continue a group.
inline bool ParseGroupLink(const uint8_t* p, uint32_t compressedSize, GroupLink* link) {
    if (compressedSize != GroupLinkBytes || p[0] != GroupContinues) return false;
    link->back = GroupField32(p + 1);
    link->start = GroupField32(p + 5);
    return link->back >= sizeof(MemberHeader) + GroupHeadBytes;
}

// The dictionary a reader sets aside for the group: the size the head
// names, but no more than the group's bytes (no distance reaches further
// back than the bytes before it), and at least 4 KiB.
inline uint32_t GroupDictionaryBytes(const GroupHead& head) {
    const uint32_t d = head.dictionarySize < head.groupSize ? head.dictionarySize : head.groupSize;
    return d < 4096 ? 4096 : d;
}

// A link's bytes lie inside its head's group.
inline bool LinkFitsGroup(const GroupLink& link, uint32_t expandedSize, const GroupHead& head) {
    return link.start <= head.groupSize && expandedSize <= head.groupSize - link.start;
}

// The verdict on a member's data, the same in the stubs and the tool: a
// member is whole only when its group's stream gave every one of its bytes
// (produced, the group's bytes decoded when the decoder stopped, reaches
// start + expandedSize) and its CRCs match them. A stream that breaks, or
// ends (an end mark, its data used up) short of the group's size leaves
// the member it stopped in and every member behind it damaged, whatever
// their CRCs say: a CRC over the bytes that came says nothing of the ones
// that did not (no bytes at all have CRC 0).
inline bool GroupGaveMember(uint32_t produced, uint32_t start, uint32_t expandedSize) {
    return produced >= start && produced - start >= expandedSize;
}

#endif
