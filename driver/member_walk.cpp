#include "driver/member_walk.h"

#include "format/stub_fields.h"
#include "driver/console.h"
#include "driver/driver_state.h"
#include "driver/extract_member.h"
#include "driver/list_and_test.h"
#include "driver/records.h"
#include "driver/solid_group.h"
#ifdef SFX_EXTENSION_RECORDS
#include "driver/tree_entries.h"
#endif
#include "platform/dos_services.h"

MemberHeader CurrentHeader;
uint32_t MarkPosition;

static uint8_t QuietScan;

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
    uint8_t* p = reinterpret_cast<uint8_t*>(&CurrentHeader);
    p[0] = 0x00;
    for (uint16_t i = 1; i < sizeof(MemberHeader); ++i) p[i] = 0xFF;
}

static bool IsMember() { return CurrentHeader.method != MethodEndMarker; }

bool ReadMemberHeader() {
    MarkPosition = CurrentPosition(MemberHandle) + 1;
    ResetMemberHeader();
    DosResult r = DosRead(MemberHandle, &CurrentHeader, sizeof(MemberHeader));
    if (r.carry) {
        ReportError(r.value);
        return false;
    }
    if (HeaderIsValid(CurrentHeader)) return IsMember();

    if (!QuietScan) {
        // Whatever stood in the damaged stretch is not extracted.
        PrintLine("Warning!  Encountered bad archive header!");
        RaiseExitCode(1);
    }
    const uint32_t scanStart = MarkPosition;
    MoveTo(MemberHandle, scanStart);
    for (;;) {
        uint8_t byte = 0;
        r = DosRead(MemberHandle, &byte, 1);
        if (r.carry) {
            ReportError(r.value);
            return false;
        }
        if (r.value == 0) return false;
        if (byte != MemberMarker) continue;

        MarkPosition = CurrentPosition(MemberHandle);
        ResetMemberHeader();
        CurrentHeader.marker = MemberMarker;
        r = DosRead(MemberHandle, reinterpret_cast<uint8_t*>(&CurrentHeader) + 1,
                    sizeof(MemberHeader) - 1);
        if (r.carry) {
            ReportError(r.value);
            return false;
        }
        if (!HeaderIsValid(CurrentHeader)) {
            // Candidates may overlap: the scan goes on from the byte behind
            // the rejected 0x1A.
            MoveTo(MemberHandle, MarkPosition);
            continue;
        }
        if (!QuietScan) {
            PrintString("Skipped ");
            PrintDecimal(MarkPosition - scanStart);
            PrintLine(" bytes.");
        }
        return IsMember();
    }
}

// The position behind the current member's data, false when it would lie
// past 4 GB: wrapped, it would lead the walk back to an earlier header and
// round again for ever.
static bool NextHeaderAt(uint32_t dataStart, uint32_t* next) {
    *next = dataStart + CurrentHeader.compressedSize;
    return *next >= dataStart;
}

void ScanToArchiveEnd() {
    QuietScan = 1;
    uint32_t next = 0;
    while (ReadMemberHeader() && NextHeaderAt(MarkPosition + (sizeof(MemberHeader) - 1), &next))
        MoveTo(MemberHandle, next);
    QuietScan = 0;
    RecordHandle = MemberHandle;
    MoveTo(RecordHandle, MarkPosition + 1);
    CurrentFileNumber = 0;
    ReadRecordHeader();
    ApplyRecords();
}

// The DOS build (SFX_WALK_EXTRACTS_ONLY) only extracts: nothing there can
// ask for a list or a test, and its image is kept small.
void WalkMembers(const char* destDir) {
    uint32_t nextHeader = ArchiveStartOffset();
#ifndef SFX_WALK_EXTRACTS_ONLY
    if (WalkAction == WalkLists) PrintListHeading();
#endif
#ifdef SFX_EXTENSION_RECORDS
    // An archive made of a tree comes back as a tree, unless told not to.
    if (CurrentArchive && (CurrentArchive->flags & ArchiveFlagTree)) UsePaths = 1;
    if (JunkPaths) UsePaths = 0;
    StartExtracting();
#ifndef SFX_WITHOUT_TREE_ENTRIES
    // The files hard links name, before any is written.
    LearnLinkedFiles(destDir);
#endif
#endif
#ifdef SFX_METHOD14
    ForgetGroup();
#endif
    for (;;) {
        MoveTo(MemberHandle, nextHeader);
        if (!ReadMemberHeader()) break;
        PathBuffer[0] = 0;
        ApplyRecords();
        const bool goesOn = NextHeaderAt(CurrentPosition(MemberHandle), &nextHeader);
#ifndef SFX_WALK_EXTRACTS_ONLY
        if (WalkAction == WalkLists) ListMember();
        else if (WalkAction == WalkTests) TestMember();
        else
#endif
            ExtractMember(destDir);
        if (!goesOn) {
            // Nothing can stand behind it: the file ends inside its data.
            PrintLine("Warning!  Encountered bad archive header!");
            RaiseExitCode(1);
            break;
        }
        if (ExitCode >= 2) break;
    }
#ifdef SFX_EXTENSION_RECORDS
    FinishExtracting();
    if (ExitCode < 2) CheckLeftoverExtensions();
#ifndef SFX_WITHOUT_TREE_ENTRIES
#ifndef SFX_WALK_EXTRACTS_ONLY
    if (WalkAction == WalkExtracts)
#endif
        if (ExitCode < 2) MakeTreeEntries(destDir);
#endif
#endif
#ifndef SFX_WALK_EXTRACTS_ONLY
    if (WalkAction == WalkLists) PrintListTotals();
#if defined(SFX_EXTENSION_RECORDS) && !defined(SFX_WITHOUT_TREE_ENTRIES)
    if (WalkAction != WalkExtracts && ExitCode < 2) ShowTreeEntries(destDir, WalkAction == WalkLists);
#endif
#endif
}
