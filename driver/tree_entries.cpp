#include "driver/tree_entries.h"

#include "format/extension_record.h"
#include "format/link_rule.h"
#include "format/member_path.h"
#include "driver/console.h"
#include "driver/driver_state.h"
#include "driver/extract_member.h"
#include "driver/records.h"
#include "platform/dos_services.h"

namespace {

enum Step : uint8_t { MakeFolders, MakeLinks, SetFolders, JudgeOnly };

uint8_t EntryData[ExtensionRecordMax];
MemberExtension Entry;
// The place of a hard link's file, beside OutputPath.
char FilePath[OutputPathSize];
// A symbolic link's target, NUL-terminated for the system.
char TargetText[ExtensionNameMax + 1];
// The files hard links name, with the identities of those completed.
LinkedFileSlot LinkedSlots[LinkedFileSlots];
LinkedFiles Linked;
// The identity a hard link's file must have, while it is made.
const FileIdentity* LinkedIdentity;

// The entry record at *at, read and judged; false when the entries have
// ended (another record, the end of the list, the end of the file).
// damaged: ours, but not to be trusted.
bool ReadEntry(uint32_t* at, bool* damaged) {
    for (;;) {
        uint32_t reached = 0;
        DosSeek(RecordHandle, DosSeekFromStart, *at, &reached);
        ExtRecordHeader h;
        DosResult r = DosRead(RecordHandle, &h, sizeof h);
        if (r.carry || r.value < sizeof h || h.marker != RecordMarker || h.type != RecordExtension ||
            h.fileNumber != 0)
            return false;
        const uint32_t next = *at + sizeof h + h.length;
        if (next < *at) return false;
        *at = next;
        if (h.length > ExtensionRecordMax) continue;
        r = DosRead(RecordHandle, EntryData, static_cast<uint16_t>(h.length));
        if (r.carry || r.value != h.length) return false;
        const ExtensionVerdict v = ParseEntry(EntryData, h.length, &Entry);
        if (v == ExtensionForeign) continue;  // another record of the archive's own
        *damaged = v == ExtensionDamaged;
        return true;
    }
}

// destDir and name (its last component without paths) in out, '/' as '\';
// false when the name is refused. *placed and *placedLength: the name as
// placed.
bool Place(const char* destDir, const uint8_t* name, uint16_t length, bool whole, char* out, const uint8_t** placed,
           uint16_t* placedLength) {
    if (!whole)
        for (uint16_t i = length; i > 0; --i)
            if (name[i - 1] == '/') {
                length = static_cast<uint16_t>(length - i);
                name += i;
                break;
            }
    *placed = name;
    *placedLength = length;
    if (!LongNameIsSafe(name, length)) return false;
    uint16_t n = 0;
    while (destDir[n]) {
        out[n] = destDir[n];
        ++n;
    }
    for (uint16_t i = 0; i < length; ++i) out[n++] = name[i] == '/' ? '\\' : static_cast<char>(name[i]);
    out[n] = 0;
    return true;
}

void RefusePath(const uint8_t* name, uint16_t length) {
    StartErrorLine();
    PrintString("Unsafe path refused: ");
    PrintLongName(name, length);
    PrintString(LineEnd);
    RaiseExitCode(1);
}

void ShowLink(const char* word, const uint8_t* name, uint16_t length, const char* between) {
    PrintString(word);
    PrintLongName(name, length);
    PrintString(between);
    PrintLongName(Entry.target, Entry.targetLength);
    PrintString(LineEnd);
}

// Every folder of the path, from the destination down (as a member's file
// makes its folders); false when a link stands in the way.
bool MakeFolder(const char* destDir) {
    uint16_t start = 0;
    while (destDir[start]) ++start;
    for (uint16_t i = start;; ++i) {
        const char c = OutputPath[i];
        if (c != '\\' && c != 0) continue;
        OutputPath[i] = 0;
        const DosResult r = DosCreateDirectory(OutputPath);
        OutputPath[i] = c;
        if (r.carry && r.value == DosErrorLinkInPath) return false;
        if (c == 0) return true;
    }
}

DosResult MakeOne(uint8_t replace) {
    if (Entry.kind == EntrySymlink)
        return DosMakeLink(OutputPath, TargetText, replace, (Entry.has & HasTime) ? 1 : 0, Entry.secondsLow,
                           Entry.secondsHigh, Entry.nanoseconds);
    return DosMakeHardLink(FilePath, OutputPath, replace, *LinkedIdentity);
}

// The folders above OutputPath's last name, as a member's file makes them.
void MakeFoldersAbove(const char* destDir) {
    uint16_t start = 0;
    while (destDir[start]) ++start;
    uint16_t last = 0;
    for (uint16_t i = start; OutputPath[i]; ++i)
        if (OutputPath[i] == '\\') last = i;
    if (last == 0) return;
    OutputPath[last] = 0;
    MakeFolder(destDir);
    OutputPath[last] = '\\';
}

void MakeLink(const char* destDir, const uint8_t* name, uint16_t length) {
    const bool symbolic = Entry.kind == EntrySymlink;
    const char* between = symbolic ? " -> " : " to ";
    DosResult r;
    for (uint8_t replace = OverwriteAll;; replace = 1) {
        r = MakeOne(replace);
        if (r.carry && r.value == DosErrorPathNotFound) {
            MakeFoldersAbove(destDir);
            r = MakeOne(replace);
        }
        if (!r.carry || r.value != DosErrorFileExists || replace) break;
        PrintLongName(name, length);
        PrintString(" exists.  Overwrite it?");
        if (!AskYesNo()) return;
    }
    if (!r.carry) {
        ShowLink("Linking ", name, length, between);
        return;
    }
    if (r.value == DosErrorLinkInPath || r.value == DosErrorNameRefused) {
        RefusePath(name, length);
        return;
    }
    if (r.value == DosErrorNotOurs) {
        ShowLink("Unsafe link refused: ", name, length, between);
    } else if (r.value == DosErrorNoLinks) {
        ShowLink("Link not made (the system makes none for this user): ", name, length, between);
    } else if (r.value == DosErrorFileExists) {
        ShowLink("Link not made (a folder stands there): ", name, length, between);
    } else if (!symbolic && (r.value == DosErrorFileNotFound || r.value == DosErrorPathNotFound)) {
        ShowLink("Link not made (no such file): ", name, length, between);
    } else {
        ReportError(r.value);
        return;
    }
    RaiseExitCode(1);
}

void Apply(Step step, const char* destDir) {
    const bool whole = UsePaths != 0;
    const uint8_t* name;
    uint16_t length;
    if (Entry.kind == EntryFolder) {
        if (!whole) return;
        if (!Place(destDir, Entry.name, Entry.nameLength, true, OutputPath, &name, &length)) {
            if (step == MakeFolders || step == JudgeOnly) RefusePath(name, length);
            return;
        }
        if (step == JudgeOnly) return;
        if (step == MakeFolders) {
            if (!MakeFolder(destDir)) RefusePath(name, length);
        } else if (step == SetFolders) {
            uint8_t which = 0;
            if (Entry.has & HasMode) which |= FolderMode;
            if (Entry.has & HasTime) which |= FolderTime;
            DosSetFolderDetails(OutputPath, which, Entry.mode, Entry.secondsLow, Entry.secondsHigh,
                                Entry.nanoseconds);
        }
        return;
    }
    if (step != MakeLinks && step != JudgeOnly) return;
    if (!Place(destDir, Entry.name, Entry.nameLength, whole, OutputPath, &name, &length)) {
        RefusePath(name, length);
        return;
    }
    bool safe;
    if (Entry.kind == EntrySymlink) {
        safe = LinkTargetIsSafe(name, length, Entry.target, Entry.targetLength);
        for (uint16_t i = 0; i < Entry.targetLength; ++i) TargetText[i] = static_cast<char>(Entry.target[i]);
        TargetText[Entry.targetLength] = 0;
    } else {
        const uint8_t* file;
        uint16_t fileLength;
        safe = Place(destDir, Entry.target, Entry.targetLength, whole, FilePath, &file, &fileLength);
        // Only to a file this run completed (--test completes none).
        LinkedIdentity = LinkedFileIdentity(&Linked, file, fileLength);
        if (safe && step != JudgeOnly && !LinkedIdentity) {
            ShowLink("Unsafe link refused: ", name, length, " to ");
            RaiseExitCode(1);
            return;
        }
    }
    if (!safe) {
        ShowLink("Unsafe link refused: ", name, length, Entry.kind == EntrySymlink ? " -> " : " to ");
        RaiseExitCode(1);
        return;
    }
    if (step == JudgeOnly) {
        ShowLink("Testing ", name, length, Entry.kind == EntrySymlink ? " -> " : " to ");
        return;
    }
    MakeLink(destDir, name, length);
}

// A line of --list, as sfxtool list shows the entry; unsafe as extraction
// judges it where it would be placed.
void ListEntry(const char* destDir) {
    const uint8_t kind = Entry.kind;
    PrintString(kind == EntryFolder ? "       folder   " : kind == EntrySymlink ? "       symlink  " : "       hardlink ");
    PrintLongName(Entry.name, Entry.nameLength);
    if (kind != EntryFolder) {
        PrintString(kind == EntrySymlink ? " -> " : " => ");
        PrintLongName(Entry.target, Entry.targetLength);
    }
    const uint8_t* name;
    uint16_t length;
    const bool whole = kind == EntryFolder || UsePaths != 0;
    bool safe = Place(destDir, Entry.name, Entry.nameLength, whole, OutputPath, &name, &length);
    if (safe && kind == EntrySymlink) safe = LinkTargetIsSafe(name, length, Entry.target, Entry.targetLength);
    if (safe && kind == EntryHardLink) safe = Place(destDir, Entry.target, Entry.targetLength, whole, FilePath, &name, &length);
    if (!safe) PrintString(" (unsafe: refused)");
    PrintString(LineEnd);
}

}  // namespace

void ShowTreeEntries(const char* destDir, bool listing) {
    uint32_t at = FirstEntryRecord;
    bool damaged = false;
    while (at && ReadEntry(&at, &damaged) && ExitCode < 2) {
        if (damaged) {
            if (listing) PrintLine("       damaged folder or link record: passed over");
            RaiseExitCode(1);
        } else if (listing) {
            ListEntry(destDir);
        } else {
            Apply(JudgeOnly, destDir);
        }
    }
}

void LearnLinkedFiles(const char* destDir) {
    LinkedFilesReset(&Linked, LinkedSlots, LinkedFileSlots);
    if (!FirstEntryRecord) return;
    // Read through the walk's handle, which the walk moves to its first
    // header next: the records are read on from where they stand.
    const uint16_t records = RecordHandle;
    RecordHandle = MemberHandle;
    uint32_t at = FirstEntryRecord;
    bool damaged = false;
    while (ReadEntry(&at, &damaged)) {
        if (damaged || Entry.kind != EntryHardLink) continue;
        const uint8_t* file;
        uint16_t length;
        if (Place(destDir, Entry.target, Entry.targetLength, UsePaths != 0, FilePath, &file, &length))
            LinkedFilesWant(&Linked, file, length);
    }
    RecordHandle = records;
}

void NoteLinkedFile(const char* below, uint16_t handle) {
    FileIdentity identity;
    if (!Linked.taken || DosFileIdentity(handle, &identity).carry) return;
    uint16_t n = 0;
    while (below[n]) ++n;
    LinkedFilesNoteCompleted(&Linked, reinterpret_cast<const uint8_t*>(below), n, identity);
}

void MakeTreeEntries(const char* destDir) {
    if (!FirstEntryRecord) return;
    DosUseLongNames(1);
    for (uint8_t step = MakeFolders; step <= SetFolders && ExitCode < 2; ++step) {
        uint32_t at = FirstEntryRecord;
        bool damaged = false;
        while (ReadEntry(&at, &damaged) && ExitCode < 2) {
            if (damaged) {
                if (step == MakeFolders) RaiseExitCode(1);
                continue;
            }
            Apply(static_cast<Step>(step), destDir);
        }
    }
    DosUseLongNames(0);
}
