#include "driver/records.h"

#include "driver/console.h"
#include "driver/driver_state.h"
#include "driver/installer.h"
#include "driver/member_walk.h"
#include "platform/dos_services.h"

ExtRecordHeader PendingRecord;
uint16_t CurrentFileNumber;
char PathBuffer[PathBufferSize];

constexpr uint16_t ListEnded = 0xFFFF;

// File position of the pending record's first data byte.
static uint32_t PendingDataStart;

static bool EndList() {
    PendingRecord.fileNumber = ListEnded;
    return false;
}

// The file position behind the data of the pending record. A length that
// would run past 4 GB saturates, so the next read simply finds nothing
// instead of moving backwards and reading the same record again.
static uint32_t EndOfPendingData() {
    const uint32_t end = PendingDataStart + PendingRecord.length;
    return end < PendingDataStart ? 0xFFFFFFFFu : end;
}

static void MoveTo(uint32_t position) {
    uint32_t reached = 0;
    DosSeek(RecordHandle, DosSeekFromStart, position, &reached);
}

bool RecordCandidateAccepted(const ExtRecordHeader& c) { return RecordCandidateIsValid(c, CurrentFileNumber); }

// The scan behind a damaged record header; true with an accepted candidate.
static bool Resynchronise() {
    PrintLine("Warning!  Encountered bad archive header!");
    const uint32_t scanStart = MarkPosition;
    MoveTo(scanStart);
    for (;;) {
        uint8_t byte = 0;
        DosResult r = DosRead(RecordHandle, &byte, 1);
        if (r.carry) {
            ReportError(r.value);
            return false;
        }
        if (r.value == 0) return false;
        if (byte != RecordMarker) continue;
        MarkPosition = CurrentPosition(RecordHandle);
        r = DosRead(RecordHandle, reinterpret_cast<uint8_t*>(&PendingRecord) + 1,
                    sizeof(ExtRecordHeader) - 1);
        if (r.carry) {
            ReportError(r.value);
            return false;
        }
        if (r.value < sizeof(ExtRecordHeader) - 1) return false;
        PendingRecord.marker = RecordMarker;
        if (!RecordCandidateAccepted(PendingRecord)) {
            MoveTo(MarkPosition);
            continue;
        }
        PrintString("Skipped ");
        PrintDecimal(MarkPosition - scanStart);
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
        MarkPosition = CurrentPosition(RecordHandle) + 1;
        DosResult r = DosRead(RecordHandle, &PendingRecord, sizeof(ExtRecordHeader));
        if (r.carry) {
            ReportError(r.value);
            return EndList();
        }
        if (r.value < sizeof(ExtRecordHeader)) return EndList();
        if (PendingRecord.marker != RecordMarker && !Resynchronise()) return EndList();
        PendingDataStart = MarkPosition + (sizeof(ExtRecordHeader) - 1);
        if (PendingRecord.type == RecordEndOfList) return EndList();
        if (PendingRecord.type == RecordComment || PendingRecord.type == RecordPath) return true;
#ifdef SFX_EXTENSION_RECORDS
        // One for a member that has gone by (records out of order) would
        // never match and hold up every record behind it; a stub that skips
        // type 3 reads on, and so does this one.
        // Another builder's is passed over here, as a stub that skips type 3
        // passes it over: pending, it would hold up the records of earlier
        // members that stand behind it (their comments, their paths).
        if (PendingRecord.type == RecordExtension) {
            // The far records of the members beyond 65534 stand with its
            // number, behind its own records.
            if (PendingRecord.fileNumber == LastRecordFileNumber) return true;
            if (PendingRecord.fileNumber < CurrentFileNumber) NoteStrayExtension();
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
    if (InputEnded) {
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
    if (QuietRun) {
        MoveTo(EndOfPendingData());
        return true;
    }
#endif
    for (;;) {
        if (PendingRecord.length == 0) break;
        uint16_t chunk = static_cast<uint16_t>(InputBufferSize - 1);
        if (PendingRecord.length < chunk) chunk = static_cast<uint16_t>(PendingRecord.length);
        DosResult r = DosRead(RecordHandle, InputBuffer, chunk);
        if (r.carry) {
            ReportError(r.value);
            return false;
        }
        if (r.value == 0) break;
        PendingRecord.length -= r.value;
        ShowPiece(InputBuffer, r.value);
    }
    PrintString(LineEnd);
    if (PendingRecord.fileNumber == 0 && !NoPause) {
        PrintString("Continue?");
        if (!AskYesNo()) DosTerminate(DeclinedAtContinue());
    }
    return true;
}

// Copies the pending path record into PathBuffer; false after a read error.
static bool CopyPath() {
    uint16_t n = StoredPathMax;
    if (PendingRecord.length < n) n = static_cast<uint16_t>(PendingRecord.length);
    DosResult r = DosRead(RecordHandle, PathBuffer, n);
    if (r.carry) {
        ReportError(r.value);
        return false;
    }
    PathBuffer[r.value] = 0;
    MoveTo(EndOfPendingData());
    return true;
}

#ifdef SFX_EXTENSION_RECORDS
const MemberExtension* CurrentExtension;
uint8_t CurrentExtensionDamaged;
static MemberExtension Extension;
static uint8_t ExtensionData[ExtensionRecordMax];
// A record of ours (taken or damaged) was seen for the current file number.
static uint8_t ExtensionSeen;
const ArchiveExtension* CurrentArchive;
static ArchiveExtension Archive;
static uint8_t ArchiveData[ExtensionRecordMax];
static uint8_t ArchiveSeen;

uint32_t FirstEntryRecord;

static bool IsArchiveRecord(const uint8_t* data, uint32_t length) {
    return ExtensionOpensWith(data, length, ArchiveRecordSignature, ArchiveRecordVersion);
}

// Reads the rest of the pending record (behind its preamble, already in
// into) when it fits; false when it does not or the read came up short.
static bool ReadRest(uint8_t* into, uint32_t length, bool* failed) {
    if (length > ExtensionRecordMax) return false;
    const uint16_t rest = static_cast<uint16_t>(length - ExtensionPreambleSize);
    const DosResult r = DosRead(RecordHandle, into + ExtensionPreambleSize, rest);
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
    const uint32_t length = PendingRecord.length;
    uint8_t preamble[ExtensionPreambleSize];
    uint32_t got = 0;
    if (length >= ExtensionPreambleSize) {
        const DosResult r = DosRead(RecordHandle, preamble, ExtensionPreambleSize);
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
        if (CurrentFileNumber == 0 && !ArchiveSeen) {
            for (uint16_t i = 0; i < ExtensionPreambleSize; ++i) ArchiveData[i] = preamble[i];
            if (ReadRest(ArchiveData, length, &failed)) verdict = ParseArchiveRecord(ArchiveData, length, &Archive);
            if (failed) return false;
            CurrentArchive = verdict == ExtensionTaken ? &Archive : nullptr;
        } else if (CurrentFileNumber == 0) {
            CurrentArchive = nullptr;
        }
        if (CurrentFileNumber == 0) ArchiveSeen = 1;
        if (verdict != ExtensionTaken) RaiseExitCode(1);
        MoveTo(EndOfPendingData());
        return true;
    }
    MemberExtension unused;
    if (ParseExtension(preamble, got, &unused) == ExtensionForeign) {
        // The folders and links are made after the walk, from here on.
        if (!FirstEntryRecord && ParseEntry(preamble, got, &unused) != ExtensionForeign)
            FirstEntryRecord = PendingDataStart - sizeof(ExtRecordHeader);
        MoveTo(EndOfPendingData());
        return true;
    }
    ExtensionVerdict verdict = ExtensionDamaged;
    // The archive itself has no name or mode, and a member one record.
    if (!ExtensionSeen && CurrentFileNumber != 0) {
        for (uint16_t i = 0; i < ExtensionPreambleSize; ++i) ExtensionData[i] = preamble[i];
        if (ReadRest(ExtensionData, length, &failed)) verdict = ParseExtension(ExtensionData, length, &Extension);
        if (failed) return false;
    }
    MoveTo(EndOfPendingData());
    if (verdict == ExtensionTaken) CompleteWhole(&Extension, CurrentHeader.expandedSize);
    CurrentExtension = verdict == ExtensionTaken ? &Extension : nullptr;
    if (verdict != ExtensionTaken) {
        RaiseExitCode(1);
        if (CurrentFileNumber != 0) CurrentExtensionDamaged = 1;
    }
    ExtensionSeen = 1;
    return true;
}

// Whether the pending type 3 record opens as one of ours (a member's, an
// entry's, a far member's or the archive's); RecordHandle is left on its
// first data byte.
static bool IsOurs() {
    uint8_t preamble[ExtensionPreambleSize];
    const DosResult r = DosRead(RecordHandle, preamble, sizeof preamble);
    MoveTo(PendingDataStart);
    if (r.carry || r.value != sizeof preamble) return false;
    return ExtensionOpensWith(preamble, sizeof preamble, ExtensionSignature, ExtensionVersion) ||
           ExtensionOpensWith(preamble, sizeof preamble, EntrySignature, ExtensionVersion) ||
           ExtensionOpensWith(preamble, sizeof preamble, FarSignature, ExtensionVersion) ||
           IsArchiveRecord(preamble, sizeof preamble);
}

// An extension record that no member takes: ExitCode 1 when it is ours
// (another builder's type 3 is none of our business).
static void NoteStrayExtension() {
    MoveTo(PendingDataStart);
    if (IsOurs()) RaiseExitCode(1);
}

void CheckLeftoverExtensions() {
    // Read on as a stub that skips type 3 would have read on: what stands
    // behind them (damage included) is met as it would be.
    while (PendingRecord.fileNumber != ListEnded && PendingRecord.type == RecordExtension) {
        NoteStrayExtension();
        MoveTo(EndOfPendingData());
        ReadRecordHeader();
    }
    // What such a stub leaves unread is read quietly and only as far as it
    // is whole: nothing is shown, damage there says nothing.
    while (PendingRecord.fileNumber != ListEnded) {
        if (PendingRecord.type == RecordExtension) NoteStrayExtension();
        MoveTo(EndOfPendingData());
        const DosResult r = DosRead(RecordHandle, &PendingRecord, sizeof(ExtRecordHeader));
        if (r.carry || r.value < sizeof(ExtRecordHeader) || PendingRecord.marker != RecordMarker ||
            PendingRecord.type == RecordEndOfList)
            return;
        PendingDataStart = CurrentPosition(RecordHandle);
    }
}
#endif

static bool ApplyPending() {
#ifdef SFX_EXTENSION_RECORDS
    if (PendingRecord.type == RecordExtension) return ReadExtension();
#endif
    return PendingRecord.type == RecordComment ? ShowComment() : CopyPath();
}

#ifdef SFX_EXTENSION_RECORDS
// The number of the member beyond 65534 being applied.
static uint32_t FarMember;

// The pending record is a far record (format/extension_record.h).
static bool PendingIsFar() {
    if (PendingRecord.type != RecordExtension || PendingRecord.fileNumber != LastRecordFileNumber) return false;
    MoveTo(PendingDataStart);
    uint8_t preamble[ExtensionPreambleSize];
    const DosResult r = DosRead(RecordHandle, preamble, sizeof preamble);
    MoveTo(PendingDataStart);
    return !r.carry && ExtensionOpensWith(preamble, r.value, FarSignature, ExtensionVersion);
}

// The far record of member FarMember, when the pending one is it; one for
// a member gone by, or damaged, raises ExitCode to 1 and is passed over;
// one for a later member stays pending. Once one is taken the next is left
// for the next member, so that it never lands on the data of the first.
static void ApplyFarRecords() {
    while (!ExtensionSeen && PendingIsFar()) {
        ExtensionVerdict verdict = ExtensionDamaged;
        const uint32_t length = PendingRecord.length;
        if (length <= ExtensionRecordMax) {
            const DosResult r = DosRead(RecordHandle, ExtensionData, static_cast<uint16_t>(length));
            if (r.carry) {
                ReportError(r.value);
                return;
            }
            if (r.value == length) verdict = ParseFarExtension(ExtensionData, length, &Extension);
        }
        if (verdict == ExtensionTaken && Extension.member > FarMember) {
            MoveTo(PendingDataStart);
            return;
        }
        if (verdict == ExtensionTaken && Extension.member == FarMember) {
            CompleteWhole(&Extension, CurrentHeader.expandedSize);
            CurrentExtension = &Extension;
            ExtensionSeen = 1;
        } else {
            RaiseExitCode(1);
        }
        MoveTo(EndOfPendingData());
        ReadRecordHeader();
    }
}
#endif

static void Advance() {
    if (CurrentFileNumber != ListEnded) ++CurrentFileNumber;
}

void ApplyRecords() {
    // Past member 65534 the number would equal the end-of-list mark.
#ifdef SFX_EXTENSION_RECORDS
    CurrentExtension = nullptr;
    CurrentExtensionDamaged = 0;
    ExtensionSeen = 0;
    // File number 0 comes once a run: an archive record taken by an earlier
    // run in this process (the fuzzers and sweeps run many) is not this one;
    // the archive's own records come first, the entries among them.
    if (CurrentFileNumber == 0) {
        CurrentArchive = nullptr;
        ArchiveSeen = 0;
        FirstEntryRecord = 0;
        FarMember = LastRecordFileNumber;
    }
    if (CurrentFileNumber == ListEnded) {
        if (FarMember != 0xFFFFFFFFu) ++FarMember;
        ApplyFarRecords();
        return;
    }
#else
    if (CurrentFileNumber == ListEnded) return;
#endif
    for (;;) {
        if (PendingRecord.fileNumber != CurrentFileNumber) break;
#ifdef SFX_EXTENSION_RECORDS
        if (CurrentFileNumber == LastRecordFileNumber && PendingIsFar()) break;
#endif
        if (!ApplyPending()) break;
        ReadRecordHeader();
    }
    Advance();
}
