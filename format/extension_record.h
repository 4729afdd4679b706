// The extension record: what a modern host needs of a member and the 8.3
// header cannot hold (the original name in UTF-8, permission bits, an exact
// time, a CRC-32 of the whole file, the parts of a file too large for one
// member). It is an extended record of type 3, which every stub built to
// the format passes over by its length, so an archive that carries it
// behaves under DOS exactly as one without. docs/format.md has the layout.
//
// An entry of the tree that has no data of its own (a folder, a symbolic
// link, a second name of a file) is a record of the same scheme under the
// signature HENT: readers that know only HOST pass it over silently, so a
// stub of before, and the DOS stub, extract the files alone.
//
// Parsing is shared by the host stubs and sfxtool; the DOS stub never
// compiles it. Freestanding: no heap, no 64-bit arithmetic.
#ifndef SFX_FORMAT_EXTENSION_RECORD_H
#define SFX_FORMAT_EXTENSION_RECORD_H

#include <stdint.h>

enum : uint8_t {
    RecordExtension = 3,
    ExtensionVersion = 1,
};

// The bytes that open the data of every extension record, then the version.
constexpr uint8_t ExtensionSignature[4] = {'H', 'O', 'S', 'T'};
// The signature of an entry record: a folder or a link, with no member data.
constexpr uint8_t EntrySignature[4] = {'H', 'E', 'N', 'T'};
// The signature of the record of a member beyond the 65,534 that a record's
// 16-bit file number reaches: the fields of HOST and the member's number
// (FieldMember), standing with file number 65534 behind that member's own
// records, in the order of the members. A reader that knows only HOST
// passes it over silently.
constexpr uint8_t FarSignature[4] = {'H', 'F', 'A', 'R'};
constexpr uint16_t ExtensionPreambleSize = 5;

// Field tags; each field is tag (1 byte), size (2 bytes), then size bytes.
enum : uint8_t {
    FieldName = 1,   // UTF-8 relative path, '/' between components
    FieldMode = 2,   // 2 bytes: permission bits (0777 at most are applied)
    FieldTime = 3,   // 12 bytes: seconds since 1970 UTC (signed 64-bit, low
                     // word first), then nanoseconds (below 1,000,000,000)
    FieldWhole = 4,  // 8 bytes: size of the whole file, then its CRC-32
    FieldPart = 5,   // 2 bytes: this member is part k (k >= 2) of the file
                     // that the member before it starts or continues
    FieldKind = 6,   // 1 byte: EntryKind; entry records only
    FieldTarget = 7, // 1 to 4095 bytes: a symbolic link's target text, or
                     // the name of the file a hard link is a second name of
    FieldMember = 8, // 4 bytes: the member's number (above 65534); far
                     // records only
    FieldSeconds = 9, // 1 to 8 bytes: the time in whole seconds since 1970
                      // UTC, signed, low byte first, as few bytes as hold
                      // it; the time's form when its nanoseconds are 0.
                      // Sets HasTime, as FieldTime does; never both.
    // Tags 10-11 are taken by compressed groups.
    FieldFileCrc = 12, // 4 bytes: the CRC-32 of the whole file when that is
                       // this member's data alone (its size is the
                       // header's); in place of FieldWhole, never with it
    FieldCheck = 15,  // 4 bytes: CRC-32 of every byte of the record before
                      // this field (signature and version included); the
                      // last field. In the archive record too.
};

// What an entry record describes.
enum EntryKind : uint8_t {
    EntryFile = 0,      // never stored: a file is a member with a HOST record
    EntryFolder = 1,    // a folder: made even when empty, its mode and time
                        // applied once everything below it is in place
    EntrySymlink = 2,   // a symbolic link to FieldTarget
    EntryHardLink = 3,  // a second name of the file named by FieldTarget
};

// Bits of MemberExtension::has: tag t is bit t - 1.
enum : uint32_t {
    HasName = 1,
    HasMode = 2,
    HasTime = 4,
    HasWhole = 8,
    HasPart = 16,
    HasKind = 32,
    HasTarget = 64,
    HasMember = 128,
    HasFileCrc = 2048,  // until CompleteWhole turns it into HasWhole
};

constexpr uint16_t ExtensionNameMax = 4095;    // bytes, without a NUL
constexpr uint32_t ExtensionRecordMax = 8192;  // data bytes a reader takes
constexpr uint16_t PermissionBits = 0777;      // never set-ID or sticky
constexpr uint32_t NanosecondsPerSecond = 1000000000u;

struct MemberExtension {
    uint32_t has;
    const uint8_t* name;  // points into the parsed data; not NUL-terminated
    uint16_t nameLength;
    uint16_t mode;        // already masked with PermissionBits
    uint32_t secondsLow;
    int32_t secondsHigh;
    uint32_t nanoseconds;
    uint32_t wholeSize;
    uint32_t wholeCrc32;
    uint16_t part;
    uint8_t kind;           // EntryKind; EntryFile in a HOST record
    const uint8_t* target;  // points into the parsed data; not NUL-terminated
    uint16_t targetLength;
    uint32_t member;        // a far record's member number
};

// The bit of a `has` word that stands for field tag (1 to 32).
constexpr uint32_t FieldBit(uint8_t tag) { return 1u << (tag - 1); }

enum ExtensionVerdict : uint8_t {
    ExtensionTaken,    // *out describes the member
    ExtensionForeign,  // not an extension record of ours (another builder's
                       // type 3, or a later version): pass over, no damage
    ExtensionDamaged,  // ours, but not to be trusted: pass over, status 1
};

// Judges the data of one type 3 record (length bytes at data). Damaged: a
// record longer than ExtensionRecordMax, a field running past the end, a
// known field of the wrong size or given twice, an empty or over-long name,
// nanoseconds out of range, a time given in both forms, a whole-file field
// beside a file CRC-32, a part number below 2, a part that also carries a
// name, mode, time, whole-file field or file CRC-32, or a check that fails
// or is not the last field. Unknown tags are skipped.
// The name's safety is judged by LongNameIsSafe (format/member_path.h), not
// here: an unsafe name refuses the member, a damaged record does not.
ExtensionVerdict ParseExtension(const uint8_t* data, uint32_t length, MemberExtension* out);

// A record whose file's CRC-32 stands alone (FieldFileCrc) gets the whole
// field it stands for: whole size expandedSize, the member's own, and
// HasWhole in place of HasFileCrc. Whoever parses a member's record calls
// this with the member's header at hand, before anything reads HasWhole.
void CompleteWhole(MemberExtension* e, uint32_t expandedSize);

// Judges the data of a type 3 record as an entry record (signature HENT):
// Foreign for anything else. Damaged besides as above: no name, no kind or
// one that is not a folder or link, a link without its target, a folder
// with one, or a whole-file or part field. A HOST record with a kind or a
// target is damaged too (ParseExtension).
ExtensionVerdict ParseEntry(const uint8_t* data, uint32_t length, MemberExtension* out);

// Judges the data of a type 3 record as a far record (signature HFAR):
// Foreign for anything else; damaged as a HOST record would be, or without
// a member number above 65534.
ExtensionVerdict ParseFarExtension(const uint8_t* data, uint32_t length, MemberExtension* out);

// The records of ours share one layout: a 4-byte signature, a version byte,
// then fields of tag (1 byte), size (2 bytes) and size bytes of data.
struct ExtensionField {
    uint8_t tag;
    uint16_t size;
    const uint8_t* data;
};

// True when data opens with signature and version.
bool ExtensionOpensWith(const uint8_t* data, uint32_t length, const uint8_t (&signature)[4],
                        uint8_t version);

enum FieldStep : uint8_t {
    FieldFound,    // *field is the field at *at; *at now stands behind it
    FieldsEnded,   // *at reached length
    FieldsCutOff,  // the field at *at runs past length: the record is damaged
};
FieldStep NextExtensionField(const uint8_t* data, uint32_t length, uint32_t* at, ExtensionField* field);

// The check field's whole size: tag, size and the CRC-32.
constexpr uint16_t RecordCheckSize = 7;

// The check field f, whose tag stands at fieldStart of a record of length
// bytes: true when it is 4 bytes, the last field, and its CRC-32 matches the
// bytes before it. A record without a check (made before checks were
// written) is judged by its fields alone; one whose check fails is damaged.
bool RecordCheckMatches(const uint8_t* data, uint32_t length, uint32_t fieldStart, const ExtensionField& f);

// Writes the check behind the length bytes of a record at out (which has
// room for RecordCheckSize more); returns the record's new length.
uint32_t AppendRecordCheck(uint8_t* out, uint32_t length);

// Writes the data of a record for e (preamble, the fields e.has names in
// tag order, then the check) to out: an entry record when e has a kind, a
// far record when it has a member number, else a HOST record. A time whose
// nanoseconds are 0 goes in its short form (FieldSeconds), in the time's
// place. Returns its length, or 0 when it would not fit in capacity or e is
// not something ParseExtension, ParseEntry or ParseFarExtension takes.
uint32_t BuildExtension(const MemberExtension& e, uint8_t* out, uint32_t capacity);

#endif
