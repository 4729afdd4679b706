#include "driver/member_walk.h"

#include "format/stub_fields.h"
#include "driver/console.h"
#include "driver/driver_state.h"
#include "driver/extract_member.h"
#include "driver/list_and_test.h"
#include "driver/records.h"
#ifdef SFX_EXTENSION_RECORDS
#include "driver/tree_entries.h"
#endif
#include "platform/dos_services.h"

uint32_t CurrentPosition(uint16_t handle) {
    uint32_t position = 0;
    DosSeek(handle, DosSeekFromCurrent, 0, &position);
    return position;
}

static void MoveTo(uint16_t handle, uint32_t position) {
    uint32_t reached = 0;
    DosSeek(handle, DosSeekFromStart, position, &reached);
}

void ResetMemberHeader() {
    uint8_t* p = reinterpret_cast<uint8_t*>(&Driver.CurrentHeader);
    p[0] = 0x00;
    for (uint16_t i = 1; i < sizeof(MemberHeader); ++i) p[i] = 0xFF;
}

static bool IsMember() { return Driver.CurrentHeader.method != MethodEndMarker; }

bool ReadMemberHeader() {
    Driver.MarkPosition = CurrentPosition(Driver.MemberHandle) + 1;
    ResetMemberHeader();
    DosResult r = DosRead(Driver.MemberHandle, &Driver.CurrentHeader, sizeof(MemberHeader));
    if (r.carry) {
        ReportError(r.value);
        return false;
    }
    if (HeaderIsValid(Driver.CurrentHeader)) return IsMember();

    if (!Driver.walk.QuietScan) {
        // Whatever stood in the damaged stretch is not extracted.
        PrintLine("Warning!  Encountered bad archive header!");
        RaiseExitCode(1);
    }
    const uint32_t scanStart = Driver.MarkPosition;
    MoveTo(Driver.MemberHandle, scanStart);
    for (;;) {
        uint8_t byte = 0;
        r = DosRead(Driver.MemberHandle, &byte, 1);
        if (r.carry) {
            ReportError(r.value);
            return false;
        }
        if (r.value == 0) return false;
        if (byte != MemberMarker) continue;

        Driver.MarkPosition = CurrentPosition(Driver.MemberHandle);
        ResetMemberHeader();
        Driver.CurrentHeader.marker = MemberMarker;
        r = DosRead(Driver.MemberHandle, reinterpret_cast<uint8_t*>(&Driver.CurrentHeader) + 1,
                    sizeof(MemberHeader) - 1);
        if (r.carry) {
            ReportError(r.value);
            return false;
        }
        if (!HeaderIsValid(Driver.CurrentHeader)) {
            // Candidates may overlap: the scan goes on from the byte behind
            // the rejected 0x1A.
            MoveTo(Driver.MemberHandle, Driver.MarkPosition);
            continue;
        }
        if (!Driver.walk.QuietScan) {
            PrintString("Skipped ");
            PrintDecimal(Driver.MarkPosition - scanStart);
            PrintLine(" bytes.");
        }
        return IsMember();
    }
}

// The position behind the current member's data, false when it would lie
// past 4 GB: wrapped, it would lead the walk back to an earlier header and
// round again for ever.
static bool NextHeaderAt(uint32_t dataStart, uint32_t* next) {
    *next = dataStart + Driver.CurrentHeader.compressedSize;
    return *next >= dataStart;
}

void ScanToArchiveEnd() {
    Driver.walk.QuietScan = 1;
    uint32_t next = 0;
    while (ReadMemberHeader() && NextHeaderAt(Driver.MarkPosition + (sizeof(MemberHeader) - 1), &next))
        MoveTo(Driver.MemberHandle, next);
    Driver.walk.QuietScan = 0;
    Driver.RecordHandle = Driver.MemberHandle;
    MoveTo(Driver.RecordHandle, Driver.MarkPosition + 1);
    Driver.CurrentFileNumber = 0;
    ReadRecordHeader();
    ApplyRecords();
}

// The DOS build (SFX_WALK_EXTRACTS_ONLY) only extracts: nothing there can
// ask for a list or a test, and its image is kept small.
void WalkMembers(const char* destDir) {
    uint32_t nextHeader = ArchiveStartOffset();
#ifndef SFX_WALK_EXTRACTS_ONLY
    if (Driver.WalkAction == WalkLists) PrintListHeading();
#endif
#ifdef SFX_EXTENSION_RECORDS
    // An archive made of a tree comes back as a tree, unless told not to.
    if (Driver.CurrentArchive && (Driver.CurrentArchive->flags & ArchiveFlagTree)) Driver.UsePaths = 1;
    if (Driver.JunkPaths) Driver.UsePaths = 0;
    StartExtracting();
#ifndef SFX_WITHOUT_TREE_ENTRIES
    // The files hard links name, before any is written.
    LearnLinkedFiles(destDir);
#endif
#endif
    for (;;) {
        MoveTo(Driver.MemberHandle, nextHeader);
        if (!ReadMemberHeader()) break;
        Driver.PathBuffer[0] = 0;
        ApplyRecords();
        const bool goesOn = NextHeaderAt(CurrentPosition(Driver.MemberHandle), &nextHeader);
#ifndef SFX_WALK_EXTRACTS_ONLY
        if (Driver.WalkAction == WalkLists) ListMember();
        else if (Driver.WalkAction == WalkTests) TestMember();
        else
#endif
            ExtractMember(destDir);
        if (!goesOn) {
            // Nothing can stand behind it: the file ends inside its data.
            PrintLine("Warning!  Encountered bad archive header!");
            RaiseExitCode(1);
            break;
        }
        if (Driver.ExitCode >= 2) break;
    }
#ifdef SFX_EXTENSION_RECORDS
    FinishExtracting();
    if (Driver.ExitCode < 2) CheckLeftoverExtensions();
#ifndef SFX_WITHOUT_TREE_ENTRIES
#ifndef SFX_WALK_EXTRACTS_ONLY
    if (Driver.WalkAction == WalkExtracts)
#endif
        if (Driver.ExitCode < 2) MakeTreeEntries(destDir);
#endif
#endif
#ifndef SFX_WALK_EXTRACTS_ONLY
    if (Driver.WalkAction == WalkLists) PrintListTotals();
#if defined(SFX_EXTENSION_RECORDS) && !defined(SFX_WITHOUT_TREE_ENTRIES)
    if (Driver.WalkAction != WalkExtracts && Driver.ExitCode < 2)
        ShowTreeEntries(destDir, Driver.WalkAction == WalkLists);
#endif
#endif
}
