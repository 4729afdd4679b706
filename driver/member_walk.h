// The two passes over the member area: the quiet pass that finds the
// extended records, and the member walk that extracts each member. Damaged
// headers are passed over by a forward scan for the next valid header.
#ifndef SFX_DRIVER_MEMBER_WALK_H
#define SFX_DRIVER_MEMBER_WALK_H

#include <stdint.h>

// Reads the header at MemberHandle's position into CurrentHeader. True for a
// member (method 1 to 11), MemberHandle then on its first data byte; false at
// the end marker, the end of the file or a read error (reported).
bool ReadMemberHeader();
// Fills CurrentHeader with 0x00 (marker), then 0xFF in the other 28 bytes.
void ResetMemberHeader();
// The handle's file position.
uint32_t CurrentPosition(uint16_t handle);
// The quiet pass from MemberHandle's position; then MemberHandle becomes
// RecordHandle at the records and the archive's own records are applied.
void ScanToArchiveEnd();
// Walks the members from ArchiveStartOffset on MemberHandle while ExitCode
// stays below 2.
void WalkMembers(const char* destDir);

#endif
