// Which symbolic links may be made: the one rule that the host stubs and
// sfxtool share. A link is judged by its target text, taken from the folder
// the link stands in, before anything is made.
//
// A target is refused when it is empty or longer than ExtensionNameMax,
// starts with '/', holds a NUL, a control byte, 0x7F or a backslash, or
// climbs above the destination. Climbing ("..") is allowed only at the
// target's front: behind a name, the name may itself be a link made in the
// same run (or one standing in the destination), and ".." then climbs from
// wherever that link leads, which the text does not tell. "." and empty
// components take no step. So every link, followed, stays below the
// destination as long as the links it passes through do, and each of them
// was judged by this same rule.
//
// A hard link may be made only as a second name of a regular file that this
// run completed: its member (or its last part) written whole with a good
// check and put in place. A file that stood in the destination before the
// run, or one kept there because the member meant to replace it failed its
// check, is never given a second name. A file is known by its identity on
// the system (device and inode on Linux, volume serial number and file
// index on Windows), noted from the descriptor that wrote it once its data
// is verified, and compared, when the link is made, with the identity of
// the very object that was linked: a file swapped in under the name since
// (or one that never took its place) is not linked.
//
// Freestanding: the host stubs link it (no heap; the table's storage is
// the caller's).
#ifndef SFX_FORMAT_LINK_RULE_H
#define SFX_FORMAT_LINK_RULE_H

#include <stdint.h>

// linkName: the link's own long name ('/' between components, already
// judged by LongNameIsSafe); target: the text the link is to hold.
bool LinkTargetIsSafe(const uint8_t* linkName, uint16_t nameLength, const uint8_t* target, uint16_t targetLength);

struct FileIdentity {
    uint32_t volumeLow, volumeHigh;  // device, or volume serial number
    uint32_t fileLow, fileHigh;      // inode, or file index
};

inline bool SameFile(const FileIdentity& a, const FileIdentity& b) {
    return a.volumeLow == b.volumeLow && a.volumeHigh == b.volumeHigh && a.fileLow == b.fileLow &&
           a.fileHigh == b.fileHigh;
}

// The files hard links ask for, and the identities of those this run
// completed: an open-addressed table over the caller's slots, keyed by a
// hash of the name (two names of one hash share a slot: a link may then be
// refused, never made to a file the run did not complete). Names are as
// the caller places them, '/' and '\\' alike.
struct LinkedFileSlot {
    uint32_t key;
    uint32_t state;  // LinkedFileFree, LinkedFileWanted, LinkedFileCompleted
    FileIdentity identity;
};
enum : uint32_t { LinkedFileFree, LinkedFileWanted, LinkedFileCompleted };

struct LinkedFiles {
    LinkedFileSlot* slots;
    uint32_t capacity;  // a power of two
    uint32_t taken;     // names wanted, at most three quarters of capacity
};

// slots: capacity slots (a power of two, at least 4), emptied. Every other
// call needs a table that was reset.
void LinkedFilesReset(LinkedFiles* t, LinkedFileSlot* slots, uint32_t capacity);
// Before any file is completed: a name that a hard link asks for. False
// when the table holds as many names as it takes: no file of that name is
// noted, and links to it are refused.
bool LinkedFilesWant(LinkedFiles* t, const uint8_t* name, uint16_t length);
// A file of this run completed and put in place at name: its identity is
// noted when a hard link asks for the name (the last file at a name wins).
void LinkedFilesNoteCompleted(LinkedFiles* t, const uint8_t* name, uint16_t length, const FileIdentity& identity);
// The identity that a hard link to name must find in the object it links;
// null when this run completed no file of that name (the link is refused).
const FileIdentity* LinkedFileIdentity(const LinkedFiles* t, const uint8_t* name, uint16_t length);

#endif
