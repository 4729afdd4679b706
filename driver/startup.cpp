#include "driver/startup.h"

#include "format/stub_fields.h"
#include "decoders/work_area.h"
#include "driver/archive_check.h"
#include "driver/console.h"
#include "driver/driver_state.h"
#include "driver/expand_member.h"
#include "driver/installer.h"
#include "driver/member_walk.h"
#include "platform/dos_services.h"

DriverState Driver;

constexpr uint16_t ProgramParagraphs = 0x400;
constexpr uint16_t KeptFreeParagraphs = 0x177;   // 6,000 bytes stay free
constexpr uint16_t LargestBufferParagraphs = 0xFE0;
constexpr uint16_t TailLimit = 127;               // 7Fh bytes from 81h to the end of the prefix

uint8_t ScanCommandTail(const uint8_t* tail, char* destDir) {
    uint16_t i = 0;
    uint16_t length = 0;
    uint8_t tooLong = 0;
    for (;;) {
        if (i >= TailLimit) break;
        uint8_t c = tail[i];
        if (c == 0x0D) break;
        if (c <= 0x20) {
            ++i;
            continue;
        }
        if (c == '/') {
            ++i;
            if (i >= TailLimit) break;
            uint8_t s = tail[i];
            if (s == 0x0D) break;
            if (s == 0x20) continue;
            if (s >= 0x61) s = static_cast<uint8_t>(s - 0x20);
            if (s == 'W') Driver.OverwriteAll = 1;
            if (s == 'P') Driver.UsePaths = 1;
            if (s == 'N') Driver.NoPause = 1;
#ifdef SFX_EXTENSION_RECORDS
            if (s == 'J') Driver.JunkPaths = 1;
#endif
            ++i;
            // Only a blank ends a switch word; a tab or another slash does not.
            while (i < TailLimit && tail[i] != 0x20 && tail[i] != 0x0D) ++i;
            continue;
        }
        // A directory word; a later one replaces an earlier one entirely.
        length = 0;
        tooLong = 0;
        uint8_t last = 0;
        while (i < TailLimit && tail[i] > 0x20) {
            last = tail[i];
            if (length < DestDirSize - 1) destDir[length++] = static_cast<char>(last);
            else tooLong = 1;
            ++i;
        }
        if (last != '\\' && last != ':') {
            if (length < DestDirSize - 1) destDir[length++] = '\\';
            else tooLong = 1;
        }
    }
    if (tooLong) length = 0;
    destDir[length] = 0;
    return tooLong;
}

uint16_t AllocateBuffer(uint16_t divisor, uint16_t* segment) {
    uint16_t largest = 0;
    DosAllocate(0xFFFF, &largest);
    uint16_t q = static_cast<uint16_t>(largest / divisor);
    if (q < KeptFreeParagraphs) {
        ReportNoMemory();
        return 0;
    }
    q = static_cast<uint16_t>(q - KeptFreeParagraphs);
    q &= 0xFFE0;
    if (q < 0x3E) {
        ReportNoMemory();
        return 0;
    }
    if (q > LargestBufferParagraphs) q = LargestBufferParagraphs;
    // The block is smaller than the largest free one, but a refusal must
    // not be taken for a segment.
    DosResult r = DosAllocate(q, &largest);
    if (r.carry) {
        ReportNoMemory();
        return 0;
    }
    *segment = r.value;
    return static_cast<uint16_t>(q * 16);
}

const char* FindOwnPath() {
    if (DosGetVersion() < 3) return OwnFileName();
    const uint8_t* p = DosEnvironment();
    while (*p) {
        while (*p) ++p;
        ++p;
    }
    ++p;     // the empty string that ends the variables
    p += 2;  // the count word
    return reinterpret_cast<const char*>(p);
}

int16_t OpenForReading(const char* path) {
    DosResult r = DosOpenFile(path, DosOpenRead);
    return CheckOpenResult(r.carry, r.value, path);
}

void ExtractArchive(const char* destDir) {
    uint16_t largest = 0;
    DosResult work = DosAllocate(static_cast<uint16_t>((WorkAreaSize() + 15u) / 16u), &largest);
    if (work.carry) {
        ReportNoMemory();
        return;
    }
    // The decoders address WorkArea directly; the buffers may lie anywhere.
    Driver.WorkArea = static_cast<uint8_t*>(DosBlockAddress(work.value));
    if (!Driver.WorkArea) {
        ReportNoMemory();
        return;
    }
    uint16_t segment = 0;
    Driver.InputBufferSize = AllocateBuffer(2, &segment);
    if (Driver.InputBufferSize == 0) return;
    Driver.InputBuffer = DosBufferAddress(segment);
    Driver.OutputBufferSize = AllocateBuffer(1, &segment);
    if (Driver.OutputBufferSize == 0) return;
    Driver.OutputBuffer = DosBufferAddress(segment);

    const char* path = FindOwnPath();
    int16_t first = OpenForReading(path);
    if (first < 0) return;
    Driver.MemberHandle = static_cast<uint16_t>(first);
    // An image whose fields were never filled in carries no archive: run
    // bare, the stub says so rather than end as if all were well.
    const uint32_t start = ArchiveStartOffset();
    if (start == 0) {
        PrintLine("No archive found behind this program");
        RaiseExitCode(1);
        return;
    }
#ifdef SFX_EXTENSION_RECORDS
    if (!Driver.SalvageArchive && !ArchiveIsWhole(Driver.MemberHandle, start)) return;
#endif
    uint32_t position = 0;
    DosSeek(Driver.MemberHandle, DosSeekFromStart, start, &position);
    ScanToArchiveEnd();
#ifdef SFX_INSTALLER
    if (!PrepareInstall(destDir)) return;
#endif

    int16_t second = OpenForReading(path);
    if (second < 0) return;
    Driver.MemberHandle = static_cast<uint16_t>(second);
    WalkMembers(destDir);
}

[[noreturn]] void Start() {
    char destDir[DestDirSize];
    // Nothing a run before this one in the process left (the switches, the
    // exit code, the archive record, the open solid group, the installer's
    // counts, ...) reaches this one: the switch flags and ExitCode are 0.
    ClearRun();
    const uint8_t tooLong = ScanCommandTail(DosCommandTail(), destDir);
    DosResizeBlock(DosGetPsp(), ProgramParagraphs);
    if (tooLong) {
        // Cutting the word would put the files somewhere the user did not name.
        PrintLine("Destination directory name longer than 79 characters");
        RaiseExitCode(1);
    } else {
        DosConfineBelow(destDir);
        ExtractArchive(destDir);
#ifdef SFX_INSTALLER
        FinishInstall();
#endif
    }
    DosTerminate(Driver.ExitCode);
}
