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

static uint8_t* DecoderState() { return Driver.dictionary.Block + GroupDictionaryBytes(Driver.group.head); }

static void MoveTo(uint32_t position) {
    uint32_t reached = 0;
    DosSeek(Driver.MemberHandle, DosSeekFromStart, position, &reached);
}

static bool ReadAt(uint32_t position, void* to, uint16_t count) {
    MoveTo(position);
    const DosResult r = DosRead(Driver.MemberHandle, to, count);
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
    if (Driver.dictionary.Block && Driver.dictionary.BlockSize >= bytes) return true;
    if (Driver.dictionary.Block) DosUnmapDictionary(Driver.dictionary.Block, Driver.dictionary.BlockSize);
    Driver.dictionary.Block = DosMapDictionary(bytes);
    Driver.dictionary.BlockSize = Driver.dictionary.Block ? bytes : 0;
    return Driver.dictionary.Block != 0;
}

// Opens the group whose head's header stands at headAt, from its head.
static bool Restart(uint32_t headAt) {
    Driver.group.open = 0;
    MemberHeader h;
    uint8_t fields[GroupHeadBytes];
    if (!ReadAt(headAt, &h, sizeof h) || !HeaderIsValid(h) || h.method != Method14 ||
        !ReadAt(headAt + sizeof h, fields, GroupHeadBytes) ||
        !ParseGroupHead(fields, h.compressedSize, h.expandedSize, &Driver.group.head))
        return Damaged();
    const uint32_t dictionary = GroupDictionaryBytes(Driver.group.head);
    if (!TakeBlock(dictionary + WorkAreaBytes)) {
        PrintString("Insufficient Memory for a dictionary of ");
        PrintDecimal((dictionary + 1023) / 1024);
        PrintLine(" KB");
        RaiseExitCode(1);
        return false;
    }
    const GroupHead& head = Driver.group.head;
    if (!InitMethod14(DecoderState(), head.properties, Driver.dictionary.Block, dictionary, head.groupSize))
        return Damaged();
    Driver.group.open = 1;
    Driver.group.ended = 0;
    Driver.group.headAt = headAt;
    Driver.group.consumedAt = headAt + sizeof h + GroupHeadBytes;
    Driver.group.streamEnd = headAt + sizeof h + h.compressedSize;
    Driver.group.produced = 0;
    return true;
}

bool OpenGroupMember() {
    const MemberHeader& header = Driver.CurrentHeader;
    uint32_t dataAt = 0;
    DosSeek(Driver.MemberHandle, DosSeekFromCurrent, 0, &dataAt);
    const uint32_t headerAt = dataAt - sizeof(MemberHeader);
    uint8_t fields[GroupHeadBytes];
    const uint16_t count = header.compressedSize < GroupHeadBytes ? static_cast<uint16_t>(header.compressedSize)
                                                                  : GroupHeadBytes;
    if (!ReadAt(dataAt, fields, count) || count == 0) return Damaged();

    uint32_t headAt = headerAt;
    GroupLink link = {0, 0};
    Driver.group.memberStart = 0;
    if (fields[0] == GroupContinues) {
        if (!ParseGroupLink(fields, header.compressedSize, &link) || link.back > headerAt) return Damaged();
        headAt = headerAt - link.back;
        Driver.group.memberStart = link.start;
    }
    // The open group serves while it has not gone past the member's start;
    // a head is judged when its group is opened.
    const GroupState& group = Driver.group;
    if (!(group.open && group.headAt == headAt && group.produced <= group.memberStart) && !Restart(headAt)) return false;
    if (headAt != headerAt && !LinkFitsGroup(link, header.expandedSize, Driver.group.head)) return Damaged();
    Driver.group.memberEnd = Driver.group.memberStart + header.expandedSize;
    return true;
}

DosResult ReadGroupInput(uint8_t* buffer, uint16_t size, uint8_t* lastInput) {
    const uint32_t left = Driver.group.streamEnd - Driver.group.consumedAt;
    uint16_t count = size < GroupReadMax ? size : GroupReadMax;
    if (left < count) count = static_cast<uint16_t>(left);
    MoveTo(Driver.group.consumedAt);
    const DosResult r = DosRead(Driver.MemberHandle, buffer, count);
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
    for (uint8_t own = 0; own < 2 && !Driver.group.ended; ++own) {
        const uint32_t target = own ? Driver.group.memberEnd : Driver.group.memberStart;
        while (Driver.group.produced < target && !Driver.group.ended) {
            const uint32_t gap = target - Driver.group.produced;
            uint16_t n = inLeft;
            uint16_t out = room < gap ? room : static_cast<uint16_t>(gap);
            Driver.group.ended = ExpandMethod14(in, n, output, out, DecoderState(), lastInput);
            in += n;
            inLeft = static_cast<uint16_t>(inLeft - n);
            Driver.group.consumedAt += n;
            Driver.group.produced += out;
            if (own) {
                produced = out;
                break;  // the room is the loop's to write out
            }
            if (n == 0 && out == 0) break;  // it waits for input
        }
        if (Driver.group.produced < Driver.group.memberStart) break;
    }
    inputCount = static_cast<uint16_t>(in - input);
    outputCount = produced;
    return (Driver.group.produced >= Driver.group.memberEnd || Driver.group.ended) ? 1 : 0;
}

bool GroupMemberWhole() {
    const GroupState& group = Driver.group;
    return GroupGaveMember(group.produced, group.memberStart, group.memberEnd - group.memberStart);
}

#endif
