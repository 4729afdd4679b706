// The archive-level record: what the archive as a whole asks of a modern
// host (restore the folders without being told, unpack into a private
// temporary folder, run a program of its own once everything is out, a
// title and a default destination for a windowed stub). An extended record
// of type 3 for file number 0, standing before the archive comment, with a
// signature of its own: a stub that skips type 3, and a reader that knows
// only the member record, pass it over silently. docs/format.md has the
// layout.
//
// Shared by the host stubs and sfxtool; the DOS stub never compiles it.
// Freestanding: no heap, no 64-bit arithmetic.
#ifndef SFX_FORMAT_ARCHIVE_RECORD_H
#define SFX_FORMAT_ARCHIVE_RECORD_H

#include <stdint.h>

#include "format/extension_record.h"

constexpr uint8_t ArchiveRecordSignature[4] = {'H', 'A', 'R', 'C'};
enum : uint8_t { ArchiveRecordVersion = 1 };

// Field tags (tag, 2-byte size, data, as in the member record).
enum : uint8_t {
    ArchiveFieldFlags = 1,        // 2 bytes: ArchiveFlag... bits
    ArchiveFieldRun = 2,          // the program, then its words: each word
                                  // UTF-8 and closed by a NUL
    ArchiveFieldTitle = 3,        // UTF-8, no NUL
    ArchiveFieldDestination = 4,  // UTF-8, no NUL; may hold %NAME% variables
    // 15: the record's own check.
};

// Bits of the flags field. A reader ignores bits it does not know.
enum : uint16_t {
    ArchiveFlagTree = 1,  // the members' folders are restored without /P
    ArchiveFlagTemp = 2,  // with no destination given, unpack into a new
                          // private temporary folder, removed afterwards
};

// Bits of ArchiveExtension::has: tag t is FieldBit(t).
enum : uint32_t {
    HasArchiveFlags = 1u << (ArchiveFieldFlags - 1),
    HasArchiveRun = 1u << (ArchiveFieldRun - 1),
    HasArchiveTitle = 1u << (ArchiveFieldTitle - 1),
    HasArchiveDestination = 1u << (ArchiveFieldDestination - 1),
};

constexpr uint16_t ArchiveTextMax = 4095;  // bytes of a title or destination

struct ArchiveExtension {
    uint32_t has;
    uint16_t flags;
    const uint8_t* run;  // points into the parsed data, runLength bytes:
    uint16_t runLength;  // runWords words, each closed by a NUL
    uint16_t runWords;
    const uint8_t* title;
    uint16_t titleLength;
    const uint8_t* destination;
    uint16_t destinationLength;
};

// Judges the data of one type 3 record as an archive record. Foreign: not
// ours (the member record's HOST signature included), or a later version.
// Damaged: longer than ExtensionRecordMax, a field cut short, a known field
// of the wrong size or given twice, a run field that is empty, does not end
// in a NUL or whose program word is empty, a title or destination that is
// empty, over ArchiveTextMax or holds a NUL. Unknown tags are skipped.
ExtensionVerdict ParseArchiveRecord(const uint8_t* data, uint32_t length, ArchiveExtension* out);

// Writes the data of a record for a (preamble and the fields a.has names,
// in tag order) to out; returns its length, or 0 when it would not fit in
// capacity or is not something ParseArchiveRecord takes.
uint32_t BuildArchiveRecord(const ArchiveExtension& a, uint8_t* out, uint32_t capacity);

// Steps through the run words: *at starts at 0; each call gives the next
// word (without its NUL) and false after the last.
bool NextRunWord(const ArchiveExtension& a, uint16_t* at, const uint8_t** word, uint16_t* length);

#endif
