// State shared by the units of the driver. Everything is allocated once at
// start-up and lives until the process ends; nothing here is freed.
#ifndef SFX_DRIVER_DRIVER_STATE_H
#define SFX_DRIVER_DRIVER_STATE_H

#include <stdint.h>

#include "format/layout.h"

// Switch flags: 0 until the command line sets them.
extern uint8_t OverwriteAll;  // /W
extern uint8_t UsePaths;      // /P
extern uint8_t NoPause;       // /N
#ifdef SFX_EXTENSION_RECORDS
// /J (the host's -j, --junk-paths): every member into the destination
// itself, even where the archive asks for its folders (ArchiveFlagTree).
extern uint8_t JunkPaths;
#endif

// The decoder state block and the two I/O buffers with their sizes in bytes.
extern uint8_t* WorkArea;
extern uint8_t* InputBuffer;
extern uint16_t InputBufferSize;
extern uint8_t* OutputBuffer;
extern uint16_t OutputBufferSize;

// Two handles on the program's own file, and the member file being written.
extern uint16_t MemberHandle;
extern uint16_t RecordHandle;
extern uint16_t OutputHandle;

// The current member's header, filled by ReadMemberHeader.
extern MemberHeader CurrentHeader;
// Position just past the marker byte of the header or record being read.
extern uint32_t MarkPosition;

// The current member's stored path, NUL-terminated, at most 79 characters.
constexpr uint16_t PathBufferSize = 80;
extern char PathBuffer[PathBufferSize];

// DestDir: empty or ending in a backslash or colon; at most 79 characters.
constexpr uint16_t DestDirSize = 80;

#endif
