// Method-14 members in the stub: each one's bytes come out of its solid
// group's stream (format/method14_member.h), which the expansion loop
// (driver/expand_member.h) reads and decodes through this unit in place of
// the member's own data. The group stays open from member to member: its
// decoder's state and dictionary lie in one block asked of the system
// (DosMapDictionary) at the size the head names, kept while groups fit in
// it. A member whose group is not the open one, or that stands before the
// point the open group has reached, opens its group afresh from its head;
// bytes of members not expanded (declined, refused, not asked for) are
// decoded and dropped on the way. Host builds only (SFX_METHOD14).
#ifndef SFX_DRIVER_SOLID_GROUP_H
#define SFX_DRIVER_SOLID_GROUP_H

#include <stdint.h>

#include "platform/dos_services.h"

#ifdef SFX_METHOD14

// The group a walk left open goes with the rest of its run at Start
// (driver/driver_state.h): a group is known by the position of its head,
// which another archive (a run after this one in the same process) may
// hold as well. The dictionary block stays for the next run.

// Before the first decode of the current member, MemberHandle at its data:
// finds and opens its group. False, with the verdict shown (a damaged
// member or group, or a dictionary the system would not give) and ExitCode
// raised to 1, when the member cannot be expanded.
bool OpenGroupMember();

// The next block of the group's stream into buffer (at most size bytes, as
// DosRead reads); lastInput is set when it reaches the stream's end.
DosResult ReadGroupInput(uint8_t* buffer, uint16_t size, uint8_t* lastInput);

// The decoder's place in the expansion loop, called as
// decoders/decoder_contract.h says: the member's bytes, and 1 once they are
// all out, or the stream ended before them (GroupMemberWhole then says so).
uint8_t ExpandGroupMember(const uint8_t* input, uint16_t& inputCount, uint8_t* output, uint16_t& outputCount,
                          uint8_t lastInput);

// After the expansion: true when the group's stream gave every byte of the
// current member (GroupGaveMember); false makes it damaged whatever its CRC.
bool GroupMemberWhole();

#endif

#endif
