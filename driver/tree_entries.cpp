/*
 * Carries out the archive's folder, symlink and hard link records, which stand in one unbroken run
 * from Driver.FirstEntryRecord. Each caller walks that run from its start with a position of its
 * own, and each record read overwrites the single shared Driver.entries.Entry, so one entry must
 * be finished before the next is read. Names are first placed below the destination and judged,
 * then listed, tested or made. A hard link needs two earlier steps: its target is learned as
 * wanted before the member walk, and the file's identity is noted when that file is completed;
 * without an identity the link is refused.
 */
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

// MakeTreeEntries runs the first three in this order. Links need their folders, and folder times
// and modes come last because making a link in a folder changes its time, and a read-only mode
// could keep the link out. JudgeOnly stands behind SetFolders so that the loop never reaches it;
// it makes nothing.
enum Step : uint8_t { MakeFolders, MakeLinks, SetFolders, JudgeOnly };

// The entry record at *at, read and judged; false when the entries have
// ended (another record, the end of the list, the end of the file).
// damaged: ours, but not to be trusted.
bool ReadEntry(uint32_t* at, bool* damaged) {
    // The seek is absolute, so a walk can start again at will, but it leaves RecordHandle wherever
    // the last entry was. Reading that relies on the handle's place must be over before this is
    // called, or use another handle as LearnLinkedFiles does.
    for (;;) {
        uint32_t reached = 0;
        DosSeek(Driver.RecordHandle, DosSeekFromStart, *at, &reached);
        ExtRecordHeader h;
        DosResult r = DosRead(Driver.RecordHandle, &h, sizeof h);
        if (r.carry || r.value < sizeof h || h.marker != RecordMarker || h.type != RecordExtension ||
            h.fileNumber != 0)
            return false;
        const uint32_t next = *at + sizeof h + h.length;
        // A length that wraps the 32-bit position would send the walk backwards, perhaps for ever:
        // 0xFFFFFFF0 plus 0x20 gives 0x10, which is less than the start, so the entries end there.
        if (next < *at) return false;
        *at = next;
        // The position has already moved on, so a record too long for the limit is passed over
        // unread, and the read below never asks for more than ExtensionRecordMax bytes.
        if (h.length > ExtensionRecordMax) continue;
        r = DosRead(Driver.RecordHandle, Driver.entries.EntryData, static_cast<uint16_t>(h.length));
        if (r.carry || r.value != h.length) return false;
        const ExtensionVerdict v = ParseEntry(Driver.entries.EntryData, h.length, &Driver.entries.Entry);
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
    // Without paths only what follows the last slash is kept: for "docs/a.txt", length 10, the
    // scan stops at i = 5, leaving length 5 and "a.txt".
    if (!whole)
        for (uint16_t i = length; i > 0; --i)
            if (name[i - 1] == '/') {
                length = static_cast<uint16_t>(length - i);
                name += i;
                break;
            }
    *placed = name;
    *placedLength = length;
    // The placed name is handed out before this verdict, so callers can still print it when it is
    // refused.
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
    const MemberExtension& entry = Driver.entries.Entry;
    PrintString(word);
    PrintLongName(name, length);
    PrintString(between);
    PrintLongName(entry.target, entry.targetLength);
    PrintString(LineEnd);
}

// Every folder of the path, from the destination down (as a member's file
// makes its folders); false when a link stands in the way.
bool MakeFolder(const char* destDir) {
    // Folders come behind the ones above them: the folder alone is made
    // (a walk from the top for each would cost the square of the depth).
    const DosResult whole = DosCreateDirectory(Driver.OutputPath);
    // Success ends it here, and so does each failure but a missing parent. Only a link in the way
    // gives false; a folder that already exists counts as made.
    if (!whole.carry || whole.value != DosErrorPathNotFound) return !whole.carry || whole.value != DosErrorLinkInPath;
    uint16_t start = 0;
    while (destDir[start]) ++start;
    // Cuts the path at each separator past destDir and makes that much. With destDir "C:\OUT\" and
    // OutputPath "C:\OUT\a\b" it makes "C:\OUT\a", then the whole. The cut character is put back
    // before the result is looked at, so OutputPath is whole on every return.
    for (uint16_t i = start;; ++i) {
        const char c = Driver.OutputPath[i];
        if (c != '\\' && c != 0) continue;
        Driver.OutputPath[i] = 0;
        const DosResult r = DosCreateDirectory(Driver.OutputPath);
        Driver.OutputPath[i] = c;
        if (r.carry && r.value == DosErrorLinkInPath) return false;
        if (c == 0) return true;
    }
}

// For a hard link LinkedIdentity must not be null; Apply turns such an entry away before it gets
// here.
DosResult MakeOne(uint8_t replace) {
    const MemberExtension& entry = Driver.entries.Entry;
    if (entry.kind == EntrySymlink)
        return DosMakeLink(Driver.OutputPath, Driver.entries.TargetText, replace, (entry.has & HasTime) ? 1 : 0,
                           entry.secondsLow, entry.secondsHigh, entry.nanoseconds);
    return DosMakeHardLink(Driver.entries.FilePath, Driver.OutputPath, replace, *Driver.entries.LinkedIdentity);
}

// The folders above OutputPath's last name, as a member's file makes them.
void MakeFoldersAbove(const char* destDir) {
    uint16_t start = 0;
    while (destDir[start]) ++start;
    uint16_t last = 0;
    for (uint16_t i = start; Driver.OutputPath[i]; ++i)
        if (Driver.OutputPath[i] == '\\') last = i;
    // No separator below destDir means there is no folder to make. Otherwise the path is cut at
    // the last one for the call and mended after it; MakeFolder's answer is dropped, since
    // MakeLink tries the link again and judges that result.
    if (last == 0) return;
    Driver.OutputPath[last] = 0;
    MakeFolder(destDir);
    Driver.OutputPath[last] = '\\';
}

void MakeLink(const char* destDir, const uint8_t* name, uint16_t length) {
    const MemberExtension& entry = Driver.entries.Entry;
    const bool symbolic = entry.kind == EntrySymlink;
    const char* between = symbolic ? " -> " : " to ";
    DosResult r;
    // Runs at most twice. The first try replaces only under OverwriteAll; if something exists and
    // the user agrees, the second try has replace set, and then any result ends the loop. A No
    // leaves the exit code as it was.
    for (uint8_t replace = Driver.OverwriteAll;; replace = 1) {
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
        // The loop lets this error through only with replace set, so what stands there could not
        // be replaced.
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
    const MemberExtension& entry = Driver.entries.Entry;
    const bool whole = Driver.UsePaths != 0;
    const uint8_t* name;
    uint16_t length;
    if (entry.kind == EntryFolder) {
        // Without paths everything lands directly in the destination, so folder entries have no
        // use.
        if (!whole) return;
        if (!Place(destDir, entry.name, entry.nameLength, true, Driver.OutputPath, &name, &length)) {
            // SetFolders meets the same bad name again and stays silent, so that it is reported
            // once.
            if (step == MakeFolders || step == JudgeOnly) RefusePath(name, length);
            return;
        }
        if (step == JudgeOnly) return;
        if (step == MakeFolders) {
            if (!MakeFolder(destDir)) RefusePath(name, length);
        } else if (step == SetFolders) {
            uint8_t which = 0;
            if (entry.has & HasMode) which |= FolderMode;
            if (entry.has & HasTime) which |= FolderTime;
            DosSetFolderDetails(Driver.OutputPath, which, entry.mode, entry.secondsLow, entry.secondsHigh,
                                entry.nanoseconds);
        }
        return;
    }
    if (step != MakeLinks && step != JudgeOnly) return;
    if (!Place(destDir, entry.name, entry.nameLength, whole, Driver.OutputPath, &name, &length)) {
        RefusePath(name, length);
        return;
    }
    bool safe;
    if (entry.kind == EntrySymlink) {
        // Judged from the name as placed, not as stored: without paths "a/b" becomes "b", and a
        // target "../c" then leads out of the destination.
        safe = LinkTargetIsSafe(name, length, entry.target, entry.targetLength);
        char* text = Driver.entries.TargetText;
        for (uint16_t i = 0; i < entry.targetLength; ++i) text[i] = static_cast<char>(entry.target[i]);
        text[entry.targetLength] = 0;
    } else {
        const uint8_t* file;
        uint16_t fileLength;
        // The target is cut down by the same rule as the entry's name, and the identity is looked
        // up under that placed name, the same one LearnLinkedFiles registered. Both must keep
        // using Place with the same setting of UsePaths.
        safe = Place(destDir, entry.target, entry.targetLength, whole, Driver.entries.FilePath, &file, &fileLength);
        // Only to a file this run completed (--test completes none).
        Driver.entries.LinkedIdentity = LinkedFileIdentity(&Driver.entries.Linked, file, fileLength);
        if (safe && step != JudgeOnly && !Driver.entries.LinkedIdentity) {
            ShowLink("Unsafe link refused: ", name, length, " to ");
            RaiseExitCode(1);
            return;
        }
    }
    if (!safe) {
        ShowLink("Unsafe link refused: ", name, length, entry.kind == EntrySymlink ? " -> " : " to ");
        RaiseExitCode(1);
        return;
    }
    if (step == JudgeOnly) {
        ShowLink("Testing ", name, length, entry.kind == EntrySymlink ? " -> " : " to ");
        return;
    }
    MakeLink(destDir, name, length);
}

// A line of --list, as sfxtool list shows the entry; unsafe as extraction
// judges it where it would be placed.
void ListEntry(const char* destDir) {
    const MemberExtension& entry = Driver.entries.Entry;
    const uint8_t kind = entry.kind;
    PrintString(kind == EntryFolder ? "       folder   " : kind == EntrySymlink ? "       symlink  " : "       hardlink ");
    PrintLongName(entry.name, entry.nameLength);
    if (kind != EntryFolder) {
        PrintString(kind == EntrySymlink ? " -> " : " => ");
        PrintLongName(entry.target, entry.targetLength);
    }
    const uint8_t* name;
    uint16_t length;
    // Folders are judged by their full name even without paths, as they are never placed by last
    // component. An unsafe entry is only marked in the listing; the exit code is not raised for
    // it.
    const bool whole = kind == EntryFolder || Driver.UsePaths != 0;
    bool safe = Place(destDir, entry.name, entry.nameLength, whole, Driver.OutputPath, &name, &length);
    if (safe && kind == EntrySymlink) safe = LinkTargetIsSafe(name, length, entry.target, entry.targetLength);
    if (safe && kind == EntryHardLink)
        safe = Place(destDir, entry.target, entry.targetLength, whole, Driver.entries.FilePath, &name, &length);
    if (!safe) PrintString(" (unsafe: refused)");
    PrintString(LineEnd);
}

}  // namespace

void ShowTreeEntries(const char* destDir, bool listing) {
    uint32_t at = Driver.FirstEntryRecord;
    bool damaged = false;
    while (at && ReadEntry(&at, &damaged) && Driver.ExitCode < 2) {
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
    EntriesState& e = Driver.entries;
    // Reset before the early return, so NoteLinkedFile meets a fresh table even when the archive
    // has no entries.
    LinkedFilesReset(&e.Linked, e.LinkedSlots, LinkedFileSlots);
    if (!Driver.FirstEntryRecord) return;
    // Read through the walk's handle, which the walk moves to its first
    // header next: the records are read on from where they stand.
    const uint16_t records = Driver.RecordHandle;
    Driver.RecordHandle = Driver.MemberHandle;
    uint32_t at = Driver.FirstEntryRecord;
    bool damaged = false;
    while (ReadEntry(&at, &damaged)) {
        if (damaged || e.Entry.kind != EntryHardLink) continue;
        const uint8_t* file;
        uint16_t length;
        if (Place(destDir, e.Entry.target, e.Entry.targetLength, Driver.UsePaths != 0, e.FilePath, &file, &length))
            LinkedFilesWant(&e.Linked, file, length);
    }
    // ReadEntry works through Driver.RecordHandle, hence the exchange. The loop has no return in
    // it; one added there would leave the records on the walk's handle.
    Driver.RecordHandle = records;
}

// Does nothing while no wanted file is held in the table. A file whose identity cannot be had is
// not noted, and a hard link to it is later refused.
void NoteLinkedFile(const char* below, uint16_t handle) {
    FileIdentity identity;
    if (!Driver.entries.Linked.taken || DosFileIdentity(handle, &identity).carry) return;
    uint16_t n = 0;
    while (below[n]) ++n;
    LinkedFilesNoteCompleted(&Driver.entries.Linked, reinterpret_cast<const uint8_t*>(below), n, identity);
}

void MakeTreeEntries(const char* destDir) {
    if (!Driver.FirstEntryRecord) return;
    // Switched off again at the end; nothing between the two calls may return early.
    DosUseLongNames(1);
    for (uint8_t step = MakeFolders; step <= SetFolders && Driver.ExitCode < 2; ++step) {
        uint32_t at = Driver.FirstEntryRecord;
        bool damaged = false;
        // The code is tested after the read, so once it reaches 2 the entry just read is not
        // applied and the remaining steps are dropped. Code 1, from a refused entry, lets the
        // others go on.
        while (ReadEntry(&at, &damaged) && Driver.ExitCode < 2) {
            if (damaged) {
                if (step == MakeFolders) RaiseExitCode(1);
                continue;
            }
            Apply(static_cast<Step>(step), destDir);
        }
    }
    DosUseLongNames(0);
}
