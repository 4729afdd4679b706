#include "driver/solid_group.h"

#ifdef SFX_METHOD14

#include "decoders/method14.h"
#include "decoders/work_area.h"
#include "driver/console.h"
#include "driver/driver_state.h"
#include "format/method14_member.h"

// Reads of the stream stay short: a block not used up by one member is read
// again for the next, and small members are the common case.
constexpr uint16_t GroupReadMax = 16384;

struct OpenGroup {
    uint8_t open;        // the decoder is set up for the group at headAt
    uint8_t ended;       // the decoder has returned 1
    uint32_t headAt;     // position of the head's header
    uint32_t consumedAt; // position of the first stream byte not consumed
    uint32_t streamEnd;  // position behind the head's data
    uint32_t produced;   // the group's bytes decoded so far
    GroupHead head;
};

static OpenGroup Group;
static uint8_t* Block;        // the dictionary, then the decoder's state
static uint32_t BlockSize;
static uint32_t MemberStart;  // the current member's bytes in the group's output
static uint32_t MemberEnd;

static uint8_t* DecoderState() { return Block + GroupDictionaryBytes(Group.head); }

static void MoveTo(uint32_t position) {
    uint32_t reached = 0;
    DosSeek(MemberHandle, DosSeekFromStart, position, &reached);
}

static bool ReadAt(uint32_t position, void* to, uint16_t count) {
    MoveTo(position);
    const DosResult r = DosRead(MemberHandle, to, count);
    return !r.carry && r.value == count;
}

static bool Damaged() {
    StartErrorLine();
    PrintLine("CRC mismatch, file damaged.");
    RaiseExitCode(1);
    return false;
}

// A block of at least bytes for the group: the one held when it is large
// enough, else a new one in its place.
static bool TakeBlock(uint32_t bytes) {
    if (Block && BlockSize >= bytes) return true;
    if (Block) DosUnmapDictionary(Block, BlockSize);
    Block = DosMapDictionary(bytes);
    BlockSize = Block ? bytes : 0;
    return Block != 0;
}

// Opens the group whose head's header stands at headAt, from its head.
static bool Restart(uint32_t headAt) {
    Group.open = 0;
    MemberHeader h;
    uint8_t fields[GroupHeadBytes];
    if (!ReadAt(headAt, &h, sizeof h) || !HeaderIsValid(h) || h.method != MethodLzma ||
        !ReadAt(headAt + sizeof h, fields, GroupHeadBytes) ||
        !ParseGroupHead(fields, h.compressedSize, h.expandedSize, &Group.head))
        return Damaged();
    const uint32_t dictionary = GroupDictionaryBytes(Group.head);
    if (!TakeBlock(dictionary + WorkAreaBytes)) {
        PrintString("Insufficient Memory for a dictionary of ");
        PrintDecimal((dictionary + 1023) / 1024);
        PrintLine(" KB");
        RaiseExitCode(1);
        return false;
    }
    if (!InitMethod14(DecoderState(), Group.head.properties, Block, dictionary, Group.head.groupSize))
        return Damaged();
    Group.open = 1;
    Group.ended = 0;
    Group.headAt = headAt;
    Group.consumedAt = headAt + sizeof h + GroupHeadBytes;
    Group.streamEnd = headAt + sizeof h + h.compressedSize;
    Group.produced = 0;
    return true;
}

void ForgetGroup() { Group.open = 0; }

bool OpenGroupMember() {
    const MemberHeader& header = CurrentHeader;
    uint32_t dataAt = 0;
    DosSeek(MemberHandle, DosSeekFromCurrent, 0, &dataAt);
    const uint32_t headerAt = dataAt - sizeof(MemberHeader);
    uint8_t fields[GroupHeadBytes];
    const uint16_t count = header.compressedSize < GroupHeadBytes ? static_cast<uint16_t>(header.compressedSize)
                                                                  : GroupHeadBytes;
    if (!ReadAt(dataAt, fields, count) || count == 0) return Damaged();

    uint32_t headAt = headerAt;
    GroupLink link = {0, 0};
    MemberStart = 0;
    if (fields[0] == GroupContinues) {
        if (!ParseGroupLink(fields, header.compressedSize, &link) || link.back > headerAt) return Damaged();
        headAt = headerAt - link.back;
        MemberStart = link.start;
    }
    // The open group serves while it has not gone past the member's start;
    // a head is judged when its group is opened.
    if (!(Group.open && Group.headAt == headAt && Group.produced <= MemberStart) && !Restart(headAt)) return false;
    if (headAt != headerAt && !LinkFitsGroup(link, header.expandedSize, Group.head)) return Damaged();
    MemberEnd = MemberStart + header.expandedSize;
    return true;
}

DosResult ReadGroupInput(uint8_t* buffer, uint16_t size, uint8_t* lastInput) {
    const uint32_t left = Group.streamEnd - Group.consumedAt;
    uint16_t count = size < GroupReadMax ? size : GroupReadMax;
    if (left < count) count = static_cast<uint16_t>(left);
    MoveTo(Group.consumedAt);
    const DosResult r = DosRead(MemberHandle, buffer, count);
    *lastInput = (r.carry || r.value == 0 || r.value == left) ? 1 : 0;
    return r;
}

uint8_t ExpandGroupMember(const uint8_t* input, uint16_t& inputCount, uint8_t* output, uint16_t& outputCount,
                          uint8_t lastInput) {
    const uint8_t* in = input;
    uint16_t inLeft = inputCount;
    const uint16_t room = outputCount;
    uint16_t produced = 0;
    // The bytes before the member's are decoded into the room and dropped;
    // then its own, never past its end.
    for (uint8_t own = 0; own < 2 && !Group.ended; ++own) {
        const uint32_t target = own ? MemberEnd : MemberStart;
        while (Group.produced < target && !Group.ended) {
            const uint32_t gap = target - Group.produced;
            uint16_t n = inLeft;
            uint16_t out = room < gap ? room : static_cast<uint16_t>(gap);
            Group.ended = ExpandMethod14(in, n, output, out, DecoderState(), lastInput);
            in += n;
            inLeft = static_cast<uint16_t>(inLeft - n);
            Group.consumedAt += n;
            Group.produced += out;
            if (own) {
                produced = out;
                break;  // the room is the loop's to write out
            }
            if (n == 0 && out == 0) break;  // it waits for input
        }
        if (Group.produced < MemberStart) break;
    }
    inputCount = static_cast<uint16_t>(in - input);
    outputCount = produced;
    return (Group.produced >= MemberEnd || Group.ended) ? 1 : 0;
}

bool GroupMemberWhole() { return GroupGaveMember(Group.produced, MemberStart, MemberEnd - MemberStart); }

#endif
