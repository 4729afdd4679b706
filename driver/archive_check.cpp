#include "driver/archive_check.h"

#ifdef SFX_EXTENSION_RECORDS
#include "format/extension_record.h"
#include "format/layout.h"
#include "driver/console.h"
#include "platform/dos_services.h"

namespace {

enum Finding : uint8_t {
    Whole,
    MembersCut,      // the file ends inside the member area
    HeaderDamaged,   // a member header fails the validity rule
    SizeWraps,       // a size would carry the position past 4 GB
    RecordsCut,      // the file ends inside the record list
    RecordDamaged,   // a record header (what a record of ours holds is
                     // judged per member: that member keeps its 8.3 name)
    ReadFailed,      // reported already
};

// Reads count bytes at position; the number read, or -1 after a read error
// (reported).
int32_t ReadAt(uint32_t position, void* buffer, uint16_t count) {
    uint32_t reached = 0;
    DosSeek(Driver.check.Handle, DosSeekFromStart, position, &reached);
    const DosResult r = DosRead(Driver.check.Handle, buffer, count);
    if (r.carry) {
        ReportError(r.value);
        return -1;
    }
    return r.value;
}

// *next = at + size when that stays inside the file; false otherwise, with
// the finding in *why.
bool Advance(uint32_t at, uint32_t size, uint32_t* next, Finding cut, Finding* why) {
    const uint32_t end = at + size;
    if (end < at) {
        *why = SizeWraps;
        return false;
    }
    if (end > Driver.check.FileSize) {
        *why = cut;
        return false;
    }
    *next = end;
    return true;
}

// The member area from start; *end is then the first byte behind the end
// marker.
Finding CheckMembers(uint32_t start, uint32_t* end) {
    uint32_t at = start;
    for (;;) {
        MemberHeader h;
        uint8_t* bytes = reinterpret_cast<uint8_t*>(&h);
        for (uint16_t i = 0; i < sizeof h; ++i) bytes[i] = 0xFF;
        const int32_t n = ReadAt(at, &h, sizeof h);
        if (n < 0) return ReadFailed;
        if (n >= 2 && h.marker == MemberMarker && h.method == MethodEndMarker) {
            *end = at + 2;
            return Whole;
        }
        if (n < static_cast<int32_t>(sizeof h)) return MembersCut;
        if (!HeaderIsValid(h)) return HeaderDamaged;
        Finding why = Whole;
        if (!Advance(at, sizeof h, &at, MembersCut, &why)) return why;
        if (!Advance(at, h.compressedSize, &at, MembersCut, &why)) return why;
    }
}

// Whether the type 3 record whose data starts at position opens with our
// signature and version.
Finding IsOurs(uint32_t position, uint32_t length, bool* ours) {
    uint8_t preamble[ExtensionPreambleSize];
    const uint16_t first = length < sizeof preamble ? static_cast<uint16_t>(length) : sizeof preamble;
    const int32_t n = ReadAt(position, preamble, first);
    if (n < 0) return ReadFailed;
    *ours = n == ExtensionPreambleSize && preamble[4] == ExtensionVersion;
    for (uint16_t i = 0; *ours && i < 4; ++i) *ours = preamble[i] == ExtensionSignature[i];
    return Whole;
}

// The record list from at to its end (0xFE 0x00).
Finding CheckRecords(uint32_t at) {
    for (;;) {
        ExtRecordHeader r;
        const int32_t n = ReadAt(at, &r, sizeof r);
        if (n < 0) return ReadFailed;
        if (n < 2) return RecordsCut;
        if (r.marker != RecordMarker) return RecordDamaged;
        if (r.type == RecordEndOfList) return Whole;
        if (n < static_cast<int32_t>(sizeof r)) return RecordsCut;
        const uint32_t data = at + sizeof r;
        Finding why = Whole;
        if (!Advance(data, r.length, &at, RecordsCut, &why)) {
            // Another builder's record cut short by the end of the file is
            // passed over as every stub passes it over: the list ends there.
            bool ours = true;
            if (why == RecordsCut && r.type == RecordExtension) {
                if (IsOurs(data, r.length, &ours) == ReadFailed) return ReadFailed;
                if (!ours) return Whole;
            }
            return why;
        }
    }
}

const char* Describe(Finding f) {
    switch (f) {
    case MembersCut: return "the file ends inside the members";
    case HeaderDamaged: return "a member header is damaged";
    case SizeWraps: return "a member's size runs past the largest position";
    case RecordsCut: return "the file ends inside the records";
    default: return "a record is damaged";
    }
}

}  // namespace

bool ArchiveIsWhole(uint16_t handle, uint32_t start) {
    Driver.check.Handle = handle;
    Driver.check.FileSize = 0;
    DosSeek(handle, DosSeekFromEnd, 0, &Driver.check.FileSize);
    uint32_t recordsAt = 0;
    Finding f = CheckMembers(start, &recordsAt);
    if (f == Whole) f = CheckRecords(recordsAt);
    if (f == Whole) return true;
    if (f != ReadFailed) {
        StartErrorLine();
        PrintString("The archive is incomplete or damaged (");
        PrintString(Describe(f));
        PrintLine("); nothing was extracted.");
        RaiseExitCode(1);
    }
    return false;
}
#endif
