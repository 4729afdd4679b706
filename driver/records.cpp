#include "driver/records.h"

#include "driver/console.h"
#include "driver/driver_state.h"
#include "driver/installer.h"
#include "driver/member_walk.h"
#include "platform/dos_services.h"

constexpr uint16_t ListEnded = 0xFFFF;

static bool EndList() {
    Driver.PendingRecord.fileNumber = ListEnded;
    return false;
}

// The file position behind the data of the pending record. A length that
// would run past 4 GB saturates, so the next read simply finds nothing
// instead of moving backwards and reading the same record again.
static uint32_t EndOfPendingData() {
    const uint32_t end = Driver.records.PendingDataStart + Driver.PendingRecord.length;
    return end < Driver.records.PendingDataStart ? 0xFFFFFFFFu : end;
}

static void MoveTo(uint32_t position) {
    uint32_t reached = 0;
    DosSeek(Driver.RecordHandle, DosSeekFromStart, position, &reached);
}

bool RecordCandidateAccepted(const ExtRecordHeader& c) { return RecordCandidateIsValid(c, Driver.CurrentFileNumber); }

// The scan behind a damaged record header; true with an accepted candidate.
static bool Resynchronise() {
    PrintLine("Warning!  Encountered bad archive header!");
    const uint32_t scanStart = Driver.MarkPosition;
    MoveTo(scanStart);
    for (;;) {
        uint8_t byte = 0;
        DosResult r = DosRead(Driver.RecordHandle, &byte, 1);
        if (r.carry) {
            ReportError(r.value);
            return false;
        }
        if (r.value == 0) return false;
        if (byte != RecordMarker) continue;
        Driver.MarkPosition = CurrentPosition(Driver.RecordHandle);
        r = DosRead(Driver.RecordHandle, reinterpret_cast<uint8_t*>(&Driver.PendingRecord) + 1,
                    sizeof(ExtRecordHeader) - 1);
        if (r.carry) {
            ReportError(r.value);
            return false;
        }
        if (r.value < sizeof(ExtRecordHeader) - 1) return false;
        Driver.PendingRecord.marker = RecordMarker;
        if (!RecordCandidateAccepted(Driver.PendingRecord)) {
            MoveTo(Driver.MarkPosition);
            continue;
        }
        PrintString("Skipped ");
        PrintDecimal(Driver.MarkPosition - scanStart);
        PrintLine(" bytes.");
        return true;
    }
}

#ifdef SFX_EXTENSION_RECORDS
static void NoteStrayExtension();
static bool IsOurs();
#endif

bool ReadRecordHeader() {
    for (;;) {
        Driver.MarkPosition = CurrentPosition(Driver.RecordHandle) + 1;
        DosResult r = DosRead(Driver.RecordHandle, &Driver.PendingRecord, sizeof(ExtRecordHeader));
        if (r.carry) {
            ReportError(r.value);
            return EndList();
        }
        if (r.value < sizeof(ExtRecordHeader)) return EndList();
        if (Driver.PendingRecord.marker != RecordMarker && !Resynchronise()) return EndList();
        Driver.records.PendingDataStart = Driver.MarkPosition + (sizeof(ExtRecordHeader) - 1);
        if (Driver.PendingRecord.type == RecordEndOfList) return EndList();
        if (Driver.PendingRecord.type == RecordComment || Driver.PendingRecord.type == RecordPath) return true;
#ifdef SFX_EXTENSION_RECORDS
        // One for a member that has gone by (records out of order) would
        // never match and hold up every record behind it; a stub that skips
        // type 3 reads on, and so does this one.
        // Another builder's is passed over here, as a stub that skips type 3
        // passes it over: pending, it would hold up the records of earlier
        // members that stand behind it (their comments, their paths).
        if (Driver.PendingRecord.type == RecordExtension) {
            // The far records of the members beyond 65534 stand with its
            // number, behind its own records.
            if (Driver.PendingRecord.fileNumber == LastRecordFileNumber) return true;
            if (Driver.PendingRecord.fileNumber < Driver.CurrentFileNumber) NoteStrayExtension();
            else if (IsOurs()) return true;
        }
#endif
        MoveTo(EndOfPendingData());
    }
}

// Shows the text of a piece of InputBuffer up to its first NUL.
static void ShowPiece(const uint8_t* at, uint16_t count) {
    char text[129];
    while (count) {
        uint16_t n = count < 128 ? count : 128;
        const uint8_t* view = DosBufferView(at, &n);
        uint16_t i = 0;
        for (; i < n && view[i]; ++i) text[i] = static_cast<char>(view[i]);
        text[i] = 0;
        PrintShown(text);
        if (i < n) return;
        at += n;
        count = static_cast<uint16_t>(count - n);
    }
}

// The status with which No at "Continue?" ends the process.
static uint8_t DeclinedAtContinue() {
    uint8_t status = 0;
#ifdef SFX_INSTALLER
    status = DeclinedStatus();
#endif
#ifdef SFX_EXTENSION_RECORDS
    if (Driver.InputEnded) {
        StartInputEndedLine();
        PrintString("not continued");
        EndInputEndedLine("; /N goes on without the question");
        status = 1;
    }
#endif
    return status;
}

// Shows the pending comment; false after a read error (reported). It is
// read in pieces of the buffer's size: a NUL hides the rest of its piece.
static bool ShowComment() {
#ifdef SFX_EXTENSION_RECORDS
    // A quiet run shows nothing but errors, and asks nothing it need not.
    if (Driver.QuietRun) {
        MoveTo(EndOfPendingData());
        return true;
    }
#endif
    for (;;) {
        if (Driver.PendingRecord.length == 0) break;
        uint16_t chunk = static_cast<uint16_t>(Driver.InputBufferSize - 1);
        if (Driver.PendingRecord.length < chunk) chunk = static_cast<uint16_t>(Driver.PendingRecord.length);
        DosResult r = DosRead(Driver.RecordHandle, Driver.InputBuffer, chunk);
        if (r.carry) {
            ReportError(r.value);
            return false;
        }
        if (r.value == 0) break;
        Driver.PendingRecord.length -= r.value;
        ShowPiece(Driver.InputBuffer, r.value);
    }
    PrintString(LineEnd);
    if (Driver.PendingRecord.fileNumber == 0 && !Driver.NoPause) {
        PrintString("Continue?");
        if (!AskYesNo()) DosTerminate(DeclinedAtContinue());
    }
    return true;
}

// Copies the pending path record into PathBuffer; false after a read error.
static bool CopyPath() {
    uint16_t n = StoredPathMax;
    if (Driver.PendingRecord.length < n) n = static_cast<uint16_t>(Driver.PendingRecord.length);
    DosResult r = DosRead(Driver.RecordHandle, Driver.PathBuffer, n);
    if (r.carry) {
        ReportError(r.value);
        return false;
    }
    Driver.PathBuffer[r.value] = 0;
    MoveTo(EndOfPendingData());
    return true;
}

#ifdef SFX_EXTENSION_RECORDS
static bool IsArchiveRecord(const uint8_t* data, uint32_t length) {
    return ExtensionOpensWith(data, length, ArchiveRecordSignature, ArchiveRecordVersion);
}

// Reads the rest of the pending record (behind its preamble, already in
// into) when it fits; false when it does not or the read came up short.
static bool ReadRest(uint8_t* into, uint32_t length, bool* failed) {
    if (length > ExtensionRecordMax) return false;
    const uint16_t rest = static_cast<uint16_t>(length - ExtensionPreambleSize);
    const DosResult r = DosRead(Driver.RecordHandle, into + ExtensionPreambleSize, rest);
    if (r.carry) {
        ReportError(r.value);
        *failed = true;
        return false;
    }
    return r.value == rest;
}

// Reads and judges the pending type 3 record; false after a read error. The
// preamble is read first, so that a record that is not taken (another
// builder's, a second one of ours) never lands on the data of the one the
// member already has. A record longer than any builder writes is not read.
static bool ReadExtension() {
    const uint32_t length = Driver.PendingRecord.length;
    uint8_t preamble[ExtensionPreambleSize];
    uint32_t got = 0;
    if (length >= ExtensionPreambleSize) {
        const DosResult r = DosRead(Driver.RecordHandle, preamble, ExtensionPreambleSize);
        if (r.carry) {
            ReportError(r.value);
            return false;
        }
        got = r.value;
    }
    bool failed = false;
    if (IsArchiveRecord(preamble, got)) {
        // Taken once, for the archive alone.
        ExtensionVerdict verdict = ExtensionDamaged;
        if (Driver.CurrentFileNumber == 0 && !Driver.records.ArchiveSeen) {
            for (uint16_t i = 0; i < ExtensionPreambleSize; ++i) Driver.records.ArchiveData[i] = preamble[i];
            if (ReadRest(Driver.records.ArchiveData, length, &failed))
                verdict = ParseArchiveRecord(Driver.records.ArchiveData, length, &Driver.records.Archive);
            if (failed) return false;
            Driver.CurrentArchive = verdict == ExtensionTaken ? &Driver.records.Archive : nullptr;
        } else if (Driver.CurrentFileNumber == 0) {
            Driver.CurrentArchive = nullptr;
        }
        if (Driver.CurrentFileNumber == 0) Driver.records.ArchiveSeen = 1;
        if (verdict != ExtensionTaken) RaiseExitCode(1);
        MoveTo(EndOfPendingData());
        return true;
    }
    MemberExtension unused;
    if (ParseExtension(preamble, got, &unused) == ExtensionForeign) {
        // The folders and links are made after the walk, from here on.
        if (!Driver.FirstEntryRecord && ParseEntry(preamble, got, &unused) != ExtensionForeign)
            Driver.FirstEntryRecord = Driver.records.PendingDataStart - sizeof(ExtRecordHeader);
        MoveTo(EndOfPendingData());
        return true;
    }
    ExtensionVerdict verdict = ExtensionDamaged;
    // The archive itself has no name or mode, and a member one record.
    if (!Driver.records.ExtensionSeen && Driver.CurrentFileNumber != 0) {
        for (uint16_t i = 0; i < ExtensionPreambleSize; ++i) Driver.records.ExtensionData[i] = preamble[i];
        if (ReadRest(Driver.records.ExtensionData, length, &failed))
            verdict = ParseExtension(Driver.records.ExtensionData, length, &Driver.records.Extension);
        if (failed) return false;
    }
    MoveTo(EndOfPendingData());
    if (verdict == ExtensionTaken) CompleteWhole(&Driver.records.Extension, Driver.CurrentHeader.expandedSize);
    Driver.CurrentExtension = verdict == ExtensionTaken ? &Driver.records.Extension : nullptr;
    if (verdict != ExtensionTaken) {
        RaiseExitCode(1);
        if (Driver.CurrentFileNumber != 0) Driver.CurrentExtensionDamaged = 1;
    }
    Driver.records.ExtensionSeen = 1;
    return true;
}

// Whether the pending type 3 record opens as one of ours (a member's, an
// entry's, a far member's or the archive's); RecordHandle is left on its
// first data byte.
static bool IsOurs() {
    uint8_t preamble[ExtensionPreambleSize];
    const DosResult r = DosRead(Driver.RecordHandle, preamble, sizeof preamble);
    MoveTo(Driver.records.PendingDataStart);
    if (r.carry || r.value != sizeof preamble) return false;
    return ExtensionOpensWith(preamble, sizeof preamble, ExtensionSignature, ExtensionVersion) ||
           ExtensionOpensWith(preamble, sizeof preamble, EntrySignature, ExtensionVersion) ||
           ExtensionOpensWith(preamble, sizeof preamble, FarSignature, ExtensionVersion) ||
           IsArchiveRecord(preamble, sizeof preamble);
}

// An extension record that no member takes: ExitCode 1 when it is ours
// (another builder's type 3 is none of our business).
static void NoteStrayExtension() {
    MoveTo(Driver.records.PendingDataStart);
    if (IsOurs()) RaiseExitCode(1);
}

void CheckLeftoverExtensions() {
    // Read on as a stub that skips type 3 would have read on: what stands
    // behind them (damage included) is met as it would be.
    while (Driver.PendingRecord.fileNumber != ListEnded && Driver.PendingRecord.type == RecordExtension) {
        NoteStrayExtension();
        MoveTo(EndOfPendingData());
        ReadRecordHeader();
    }
    // What such a stub leaves unread is read quietly and only as far as it
    // is whole: nothing is shown, damage there says nothing.
    while (Driver.PendingRecord.fileNumber != ListEnded) {
        if (Driver.PendingRecord.type == RecordExtension) NoteStrayExtension();
        MoveTo(EndOfPendingData());
        const DosResult r = DosRead(Driver.RecordHandle, &Driver.PendingRecord, sizeof(ExtRecordHeader));
        if (r.carry || r.value < sizeof(ExtRecordHeader) || Driver.PendingRecord.marker != RecordMarker ||
            Driver.PendingRecord.type == RecordEndOfList)
            return;
        Driver.records.PendingDataStart = CurrentPosition(Driver.RecordHandle);
    }
}
#endif

static bool ApplyPending() {
#ifdef SFX_EXTENSION_RECORDS
    if (Driver.PendingRecord.type == RecordExtension) return ReadExtension();
#endif
    return Driver.PendingRecord.type == RecordComment ? ShowComment() : CopyPath();
}

#ifdef SFX_EXTENSION_RECORDS
// The pending record is a far record (format/extension_record.h).
static bool PendingIsFar() {
    const ExtRecordHeader& pending = Driver.PendingRecord;
    if (pending.type != RecordExtension || pending.fileNumber != LastRecordFileNumber) return false;
    MoveTo(Driver.records.PendingDataStart);
    uint8_t preamble[ExtensionPreambleSize];
    const DosResult r = DosRead(Driver.RecordHandle, preamble, sizeof preamble);
    MoveTo(Driver.records.PendingDataStart);
    return !r.carry && ExtensionOpensWith(preamble, r.value, FarSignature, ExtensionVersion);
}

// The far record of member FarMember, when the pending one is it; one for
// a member gone by, or damaged, raises ExitCode to 1 and is passed over;
// one for a later member stays pending. Once one is taken the next is left
// for the next member, so that it never lands on the data of the first.
static void ApplyFarRecords() {
    while (!Driver.records.ExtensionSeen && PendingIsFar()) {
        ExtensionVerdict verdict = ExtensionDamaged;
        const uint32_t length = Driver.PendingRecord.length;
        if (length <= ExtensionRecordMax) {
            const DosResult r =
                DosRead(Driver.RecordHandle, Driver.records.ExtensionData, static_cast<uint16_t>(length));
            if (r.carry) {
                ReportError(r.value);
                return;
            }
            if (r.value == length)
                verdict = ParseFarExtension(Driver.records.ExtensionData, length, &Driver.records.Extension);
        }
        if (verdict == ExtensionTaken && Driver.records.Extension.member > Driver.records.FarMember) {
            MoveTo(Driver.records.PendingDataStart);
            return;
        }
        if (verdict == ExtensionTaken && Driver.records.Extension.member == Driver.records.FarMember) {
            CompleteWhole(&Driver.records.Extension, Driver.CurrentHeader.expandedSize);
            Driver.CurrentExtension = &Driver.records.Extension;
            Driver.records.ExtensionSeen = 1;
        } else {
            RaiseExitCode(1);
        }
        MoveTo(EndOfPendingData());
        ReadRecordHeader();
    }
}
#endif

static void Advance() {
    if (Driver.CurrentFileNumber != ListEnded) ++Driver.CurrentFileNumber;
}

void ApplyRecords() {
    // Past member 65534 the number would equal the end-of-list mark.
#ifdef SFX_EXTENSION_RECORDS
    Driver.CurrentExtension = nullptr;
    Driver.CurrentExtensionDamaged = 0;
    Driver.records.ExtensionSeen = 0;
    // File number 0 comes once a run, first: the far members are numbered
    // on from the last record number. (An archive record an earlier run in
    // this process took went with the rest of that run, at Start.)
    if (Driver.CurrentFileNumber == 0) Driver.records.FarMember = LastRecordFileNumber;
    if (Driver.CurrentFileNumber == ListEnded) {
        if (Driver.records.FarMember != 0xFFFFFFFFu) ++Driver.records.FarMember;
        ApplyFarRecords();
        return;
    }
#else
    if (Driver.CurrentFileNumber == ListEnded) return;
#endif
    for (;;) {
        if (Driver.PendingRecord.fileNumber != Driver.CurrentFileNumber) break;
#ifdef SFX_EXTENSION_RECORDS
        if (Driver.CurrentFileNumber == LastRecordFileNumber && PendingIsFar()) break;
#endif
        if (!ApplyPending()) break;
        ReadRecordHeader();
    }
    Advance();
}
