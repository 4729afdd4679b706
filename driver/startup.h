// Program entry and set-up: the command-line scan, the memory blocks, the
// program's own path and the two opens of its file, then the quiet pass and
// the member walk.
#ifndef SFX_DRIVER_STARTUP_H
#define SFX_DRIVER_STARTUP_H

#include <stdint.h>

// The entry: scans the command tail, shrinks the program's block to 0x400
// paragraphs, runs ExtractArchive and ends the process with ExitCode.
[[noreturn]] void Start();

// Scans a command tail (bytes up to its CR) into the switch flags and
// destDir (DestDirSize bytes). Returns 1 when the directory word did not fit
// in 79 characters; destDir is then empty.
uint8_t ScanCommandTail(const uint8_t* tail, char* destDir);

// Allocates WorkArea and both buffers, opens the own file twice, runs the
// quiet pass, the archive's records and the member walk. Returns at the
// first failure of its set-up, the message shown.
void ExtractArchive(const char* destDir);

// One I/O buffer from the largest free block: divisor 2 for InputBuffer, 1
// for OutputBuffer. Returns the size in bytes (0 = failure, reported) and the
// block's segment.
uint16_t AllocateBuffer(uint16_t divisor, uint16_t* segment);

// The NUL-terminated path of the running program (OwnFileName below DOS 3).
const char* FindOwnPath();

// DOS open for reading; the handle, or -1 after the failure was reported.
int16_t OpenForReading(const char* path);

#endif
