// DOS services used by the stub: one procedure per INT 21h function it calls.
//
// Contract: every call that DOS can fail returns a DosResult; carry set means
// failure and value is then the DOS error code, otherwise value is the call's
// result (handle, byte count, segment). Nothing here allocates or throws; the
// host and the DOS build each provide one implementation of these procedures.
// Strings are NUL-terminated DOS paths (backslash separators, optional drive).
#ifndef SFX_PLATFORM_DOS_SERVICES_H
#define SFX_PLATFORM_DOS_SERVICES_H

#include <stdint.h>

#ifdef SFX_EXTENSION_RECORDS
#include "format/link_rule.h"
#endif

struct DosResult {
    uint16_t value;  // result, or the DOS error code when carry is set
    uint8_t carry;   // 1 = the call failed
};

enum : uint8_t {
    DosSeekFromStart = 0,
    DosSeekFromCurrent = 1,
    DosSeekFromEnd = 2,
};

// The access modes of DosOpenFile (the low two bits of its mode).
enum : uint8_t {
    DosOpenRead = 0,
    DosOpenWrite = 1,
    DosOpenReadWrite = 2,
};

// File attributes, as DosCreateFile takes them, DosFindFirst matches them
// and the search record holds them.
enum : uint8_t {
    DosAttributeNormal = 0x00,
    DosAttributeReadOnly = 0x01,
    DosAttributeHidden = 0x02,
    DosAttributeSystem = 0x04,
    DosAttributeArchive = 0x20,
};

// The search record that DosFindFirst leaves in the transfer area: offsets
// of its fields (time and date packed, size 32 bits, all little-endian; the
// name in 8.3 form, NUL-terminated) and its length.
enum : uint8_t {
    DosFoundAttribute = 21,
    DosFoundTime = 22,
    DosFoundDate = 24,
    DosFoundSize = 26,
    DosFoundName = 30,
    DosFoundNameLength = 12,
    DosSearchRecordSize = 43,
};

enum : uint16_t {
    DosErrorInvalidFunction = 1,
    DosErrorFileNotFound = 2,
    DosErrorPathNotFound = 3,
    DosErrorNoHandles = 4,
    DosErrorAccessDenied = 5,
    DosErrorInvalidHandle = 6,
    DosErrorNoMemory = 8,
    DosErrorInvalidBlock = 9,
    DosErrorInvalidAccess = 12,
    DosErrorInvalidDrive = 15,
    DosErrorNoMoreFiles = 18,
    DosErrorWriteFault = 29,
    DosErrorReadFault = 30,
    DosErrorGeneralFailure = 31,
    DosErrorDiskFull = 39,
    // Not a DOS code: the host's word for a symbolic link that stands where
    // a path below the destination needs a folder. DOS has no links and
    // never returns it.
    DosErrorLinkInPath = 0xF0,
    // Not a DOS code either: a long name that the system cannot hold as a
    // file name (Windows: a colon, a device name, a trailing dot or blank,
    // one of <>"|?*). The member is refused, as for a link in its path.
    DosErrorNameRefused = 0xF1,
    // DOS's own code for a name that is taken, which the host's link calls
    // return when they are not to replace what stands there.
    DosErrorFileExists = 80,
    // Not a DOS code: the system makes no link for this user (Windows
    // without the right or the developer mode). The link is skipped.
    DosErrorNoLinks = 0xF2,
    // Not a DOS code: the file a hard link is to name is not the one this
    // run completed under that name (format/link_rule.h). The link is
    // refused.
    DosErrorNotOurs = 0xF3,
};

// 01h: waits for one key and echoes it. Returns the byte, or -1 when the key
// input has ended (closed or exhausted redirected input); nothing is echoed
// then.
int16_t DosReadKey();
// 02h: shows one character at the cursor.
void DosDisplayChar(uint8_t c);

// 2Fh / 1Ah: the disk transfer area that find-first fills (43 bytes).
void* DosGetTransferAddress();
void DosSetTransferAddress(void* area);

// 30h: the major DOS version.
uint8_t DosGetVersion();

// 39h: creates one directory.
DosResult DosCreateDirectory(const char* path);
// 3Ch: creates or truncates a file with the given attribute; value = handle.
DosResult DosCreateFile(const char* path, uint16_t attribute);
// 3Dh: opens an existing file (mode 0 = read only); value = handle.
DosResult DosOpenFile(const char* path, uint8_t mode);
// 3Eh
DosResult DosClose(uint16_t handle);
// 3Fh: value = bytes read, 0 at the end of the file.
DosResult DosRead(uint16_t handle, void* buffer, uint16_t count);
// 40h: value = bytes written; fewer than count means the disk is full.
DosResult DosWrite(uint16_t handle, const void* buffer, uint16_t count);
// 41h
DosResult DosDelete(const char* path);
// 42h: moves the file pointer; *position receives the new 32-bit position.
DosResult DosSeek(uint16_t handle, uint8_t origin, uint32_t offset, uint32_t* position);

// 48h: allocates paragraphs; value = segment. On failure *largest receives
// the size in paragraphs of the largest free block.
DosResult DosAllocate(uint16_t paragraphs, uint16_t* largest);
// 4Ah: resizes the block that starts at segment.
DosResult DosResizeBlock(uint16_t segment, uint16_t paragraphs);
// The address through which the program reaches the block at segment, or
// null when the program cannot address its bytes directly.
void* DosBlockAddress(uint16_t segment);

// I/O buffers. A buffer may lie where the program cannot address it
// directly (the DOS build's blocks beyond its data segment): the program
// then hands the buffer's addresses to DosRead and DosWrite as they are,
// moves them by byte counts, and reaches the bytes through the views below,
// never through the addresses themselves. Where every block can be
// addressed directly (the host), the views are the buffer itself.
//
// The address of the block at segment as an I/O buffer.
uint8_t* DosBufferAddress(uint16_t segment);
// Bytes of the buffer at at, directly addressable: *count in asks how many,
// out tells how many the view holds (at least 1 when asked for 1 or more;
// at most 1024 where a copy is made). The view stays valid up to the next
// view.
const uint8_t* DosBufferView(const uint8_t* at, uint16_t* count);
// Room for up to 4096 bytes that are to end up at at, directly addressable;
// DosBufferStore(at, room, count) then puts the first count bytes there.
uint8_t* DosBufferRoom(uint8_t* at);
void DosBufferStore(uint8_t* at, const uint8_t* room, uint16_t count);

// 4Ch: ends the process with the return code.
[[noreturn]] void DosTerminate(uint8_t code);

// 4Eh: searches for the first file that matches path and attributes; the
// transfer area receives the search record.
DosResult DosFindFirst(const char* path, uint16_t attributes);

// 56h: renames a file within one drive; fails (code 5) when newPath exists.
DosResult DosRename(const char* oldPath, const char* newPath);

// 57h/01h: sets the date and time of an open file (packed DOS values).
DosResult DosSetFileDateTime(uint16_t handle, uint16_t date, uint16_t time);

// Not a DOS call: destDir, as the paths that follow begin with it, is the
// destination that the user named. Every folder below it is entered, and
// every file below it created, opened, renamed or deleted, without following
// a symbolic link: a link in place of a folder fails with DosErrorLinkInPath,
// a link in place of a file is taken for an existing file that can be
// replaced, never written through. The destination itself is resolved as the
// system resolves it: the user's choice. DOS has no links: it does nothing.
void DosConfineBelow(const char* destDir);

#ifdef SFX_EXTENSION_RECORDS
// Not DOS calls: what the host builds do with a member's extension record
// (format/extension_record.h). The DOS build reads no such record and has
// none of these.
//
// While on, the part of a path below the destination (DosConfineBelow) is a
// long name: UTF-8 bytes with backslashes between components, handed to the
// system as they stand instead of as code page 437 glyphs (Windows converts
// them to UTF-16 and fails a name it cannot hold with DosErrorNameRefused).
// Off at start; the destination itself is never affected.
void DosUseLongNames(uint8_t on);
// The permission bits that DosCreateFile gives the files it makes from now
// on, 0777 at most (set-ID and sticky bits are dropped), masked by the
// umask; 0666 until set. Windows keeps no such bits: it does nothing.
void DosSetCreateMode(uint16_t mode);
// Gives the file at fromPath (the complete new copy) the name toPath in
// place of the old file there: DosDelete(toPath) and then
// DosRename(fromPath, toPath), with their results (the delete's ignored).
// Linux does it in one step where the file system can (the two names
// exchanged, then the old one removed: no moment without a file at toPath);
// a link at toPath is removed as itself, never what it leads to, and a
// folder there is never replaced.
DosResult DosReplaceFile(const char* fromPath, const char* toPath);
// Sets the modification time of an open file to seconds since 1970-01-01
// UTC (a signed 64-bit count as two words) and nanoseconds, as exactly as
// the file system keeps it, before 1980 and after 2107 as well.
DosResult DosSetFileTimeExact(uint16_t handle, uint32_t secondsLow, int32_t secondsHigh, uint32_t nanoseconds);
// Shows length bytes of UTF-8 text (no control bytes: the caller shows
// those in caret form) as the characters they encode: bytes as they are on
// Linux and to a pipe, UTF-16 to a Windows console.
void DosDisplayUtf8(const uint8_t* text, uint16_t length);
// While on, what DosDisplayChar and DosDisplayUtf8 show goes to the error
// stream instead of standard output (the console before it is flushed
// first): a line that a script must see even when it reads only errors.
void DosConsoleToErrors(uint8_t on);
// What is shown from now to the end of the line (its LF) goes to the error
// stream as well when standard output is not a terminal: an error line that
// a script sending its output to a log must still see. On a terminal, and
// while DosConsoleToErrors is on, the line is shown once.
void DosConsoleCopyLine();
// Opens the existing file at path to learn whether it may be replaced (by a
// scratch file renamed over it): as DosOpenFile for writing, except that on
// Linux a read-only regular file may be, as the folder and not the file's
// mode decides a rename. The caller closes the handle.
DosResult DosOpenToReplace(const char* path);

// The entries of a tree that have no data (format/extension_record.h).
// Paths are confined as for DosCreateFile: no folder on the way is followed
// through a link, and what stands at the last name is never written
// through. Each link is made under a scratch name beside its place and
// renamed there, so an existing entry is replaced whole or not at all: only
// with replace (never a folder), else DosErrorFileExists.
//
// A symbolic link at path holding target (NUL-terminated, as stored), its
// own time set to the given one when timed (the system's own otherwise;
// one out of the system's range is not set).
DosResult DosMakeLink(const char* path, const char* target, uint8_t replace, uint8_t timed, uint32_t secondsLow,
                      int32_t secondsHigh, uint32_t nanoseconds);
// path as a second name of the regular file at existing, which must be the
// file of identity file: the object linked is compared, not only what
// stood at existing before, and is unlinked again (DosErrorNotOurs) when
// it is another or no regular file.
DosResult DosMakeHardLink(const char* existing, const char* path, uint8_t replace, const FileIdentity& file);
// The identity of the open file handle, which a later hard link may name.
DosResult DosFileIdentity(uint16_t handle, FileIdentity* identity);
// Which details DosSetFolderDetails sets.
enum : uint8_t { FolderMode = 1, FolderTime = 2 };
// The permission bits (0777 at most, masked by the umask; Windows keeps
// none) and the modification time of the folder at path.
DosResult DosSetFolderDetails(const char* path, uint8_t which, uint16_t mode, uint32_t secondsLow, int32_t secondsHigh,
                              uint32_t nanoseconds);
#endif

#ifdef SFX_METHOD14
// Not DOS calls: the one block a method-14 group's dictionary and decoder
// state live in, bytes long, asked of the system (mmap on Linux, through
// the system call; VirtualAlloc on Windows) and given back whole (Windows
// leaves it to the process's end); null when the system will not give it.
// DOS has neither: it reads no method 14.
uint8_t* DosMapDictionary(uint32_t bytes);
void DosUnmapDictionary(uint8_t* block, uint32_t bytes);
#endif

// 62h: the segment of the program segment prefix.
uint16_t DosGetPsp();
// The bytes of the command tail from offset 81h of the prefix, up to and
// including its carriage return.
const uint8_t* DosCommandTail();
// The environment block whose segment the prefix holds at 2Ch: its strings,
// the empty string, the count word and the program's path.
const uint8_t* DosEnvironment();

#endif
