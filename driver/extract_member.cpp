#include "driver/extract_member.h"

#include "format/member_path.h"
#include "driver/console.h"
#include "driver/driver_state.h"
#include "driver/expand_member.h"
#include "platform/dos_services.h"
#ifdef SFX_EXTENSION_RECORDS
#include "format/file_join.h"
#include "driver/installer.h"
#include "driver/records.h"
#endif
#if defined(SFX_EXTENSION_RECORDS) && !defined(SFX_WITHOUT_TREE_ENTRIES)
#include "driver/tree_entries.h"
#define SFX_NOTES_LINKED_FILES
#endif

#ifdef SFX_EXTENSION_RECORDS
static void UseLongNames(uint8_t on) {
    Driver.extract.LongNameInUse = on;
    DosUseLongNames(on);
}

// The long name at tail, with the backslashes it was given for the system
// shown as the slashes it was stored with; pieces never split a character.
static void ShowLongTail(const char* tail) {
    uint8_t piece[128];
    uint16_t n = 0;
    for (const char* p = tail;; ++p) {
        const uint8_t c = static_cast<uint8_t>(*p);
        if (c == 0 || (n >= sizeof piece - 4 && (c & 0xC0) != 0x80)) {
            PrintLongName(piece, n);
            n = 0;
            if (c == 0) break;
        }
        piece[n++] = c == '\\' ? '/' : c;
    }
}

void PrintPath(const char* path) {
    if (!Driver.extract.LongNameInUse || (path != Driver.OutputPath && path != Driver.extract.TemporaryPath)) {
        PrintShown(path);
        return;
    }
    PrintShown(Driver.extract.ShownDestination);
    ShowLongTail(path + Driver.extract.JoinedStart);
}

void RefuseLongName(const uint8_t* name, uint16_t length) {
    StartErrorLine();
    PrintString("Unsafe path refused: ");
    PrintLongName(name, length);
    PrintString(LineEnd);
    RaiseExitCode(1);
}
#endif

// Appends text at *length, keeping room for the NUL; the buffers are sized for
// the longest composition, so nothing is ever cut in practice.
static void Append(char* buffer, uint16_t* length, const char* text) {
    while (*text && *length < OutputPathSize - 1) buffer[(*length)++] = *text++;
    buffer[*length] = 0;
}

// A search that DOS refused reads the same as one that found nothing, so a
// file that opens counts as there as well: a member is then never created
// over an old file that the search missed. A directory does not open.
static bool FileExists(const char* path) {
    void* saved = DosGetTransferAddress();
    DosSetTransferAddress(Driver.extract.SearchArea);
    const DosResult r = DosFindFirst(path, DosAttributeReadOnly | DosAttributeHidden | DosAttributeSystem);
    DosSetTransferAddress(saved);
    if (!r.carry) return true;
    const DosResult probe = DosOpenFile(path, DosOpenRead);
    if (probe.carry) return false;
    DosClose(probe.value);
    return true;
}

static void RefuseUnsafe(const char* joined) {
    StartErrorLine();
    PrintString("Unsafe path refused: ");
#ifdef SFX_EXTENSION_RECORDS
    if (Driver.extract.LongNameInUse) ShowLongTail(joined);
    else
#endif
        PrintShown(joined);
    PrintString(LineEnd);
    RaiseExitCode(1);
}

// A create that failed because a link stands where a folder must be is a
// refusal of the member, whatever the other codes would have said.
static int16_t CreateResult(const DosResult& r, const char* shownPath) {
#ifdef SFX_EXTENSION_RECORDS
    if (r.carry && (r.value == DosErrorLinkInPath || r.value == DosErrorNameRefused)) {
#else
    if (r.carry && r.value == DosErrorLinkInPath) {
#endif
        RefuseUnsafe(Driver.OutputPath + Driver.extract.JoinedStart);
        return -1;
    }
    return CheckOpenResult(r.carry, r.value, shownPath);
}

int16_t CreateOutputFile(const char* path, const char* shownPath) {
    DosResult r = DosCreateFile(path, DosAttributeNormal);
    if (!r.carry) return static_cast<int16_t>(r.value);
    if (r.value != DosErrorPathNotFound) return CreateResult(r, shownPath);
    uint16_t i = 0;
    for (; path[i]; ++i) {
        Driver.extract.FolderPrefix[i] = path[i];
        if (path[i] == '\\') {
            Driver.extract.FolderPrefix[i] = 0;
            DosCreateDirectory(Driver.extract.FolderPrefix);
            Driver.extract.FolderPrefix[i] = '\\';
        }
    }
    r = DosCreateFile(path, DosAttributeNormal);
    return CreateResult(r, shownPath);
}

#ifdef SFX_EXTENSION_RECORDS
// Where a path below the destination holding the scratch name SFXTMPkk.$$$
// would be longer than any name may be, the scratch name is as long as the
// target's (room bytes, fewer than the name's 12): as much of SFXTMP as
// fits before the digits (one digit for a name of one byte), '$' behind them
// up to the length. A file at the longest path can then be replaced.
static void ShortenScratchName(char* name, uint16_t room) {
    const char first = name[6];
    const char second = name[7];
    const uint16_t digits = room >= 2 ? 2 : 1;
    uint16_t n = room - digits < 6 ? static_cast<uint16_t>(room - digits) : 6;
    if (digits == 2) name[n++] = first;
    name[n++] = second;
    while (n < room) name[n++] = '$';
    name[n] = 0;
}
#endif

// A name for the scratch file in the directory of OutputPath that no file
// holds yet; false when none of the candidates is free.
static bool ChooseTemporaryPath() {
    uint16_t dirLength = 0;
    uint16_t pathLength = 0;
    for (; Driver.OutputPath[pathLength]; ++pathLength)
        if (Driver.OutputPath[pathLength] == '\\' || Driver.OutputPath[pathLength] == ':')
            dirLength = static_cast<uint16_t>(pathLength + 1);
    uint8_t candidates = 100;
#ifdef SFX_EXTENSION_RECORDS
    uint16_t room = NameFieldSize - 1;
    const uint16_t joined = Driver.extract.JoinedStart;
    const uint16_t below = dirLength > joined ? static_cast<uint16_t>(dirLength - joined) : 0;
    if (below + room > ExtensionNameMax) room = static_cast<uint16_t>(pathLength - dirLength);
    if (room < 2) candidates = 10;
#endif
    for (uint8_t n = 0; n < candidates; ++n) {
        uint16_t length = 0;
        for (uint16_t i = 0; i < dirLength; ++i) Driver.extract.TemporaryPath[length++] = Driver.OutputPath[i];
        Driver.extract.TemporaryPath[length] = 0;
        char name[] = "SFXTMP00.$$$";
        name[6] = static_cast<char>('0' + n / 10);
        name[7] = static_cast<char>('0' + n % 10);
#ifdef SFX_EXTENSION_RECORDS
        if (room < NameFieldSize - 1) ShortenScratchName(name, room);
#endif
        Append(Driver.extract.TemporaryPath, &length, name);
        if (!FileExists(Driver.extract.TemporaryPath)) return true;
    }
    return false;
}

bool CheckMemberMethod() {
    const uint8_t method = Driver.CurrentHeader.method;
    if (method == MethodStored || method == Method10 || method == Method11) return true;
#ifdef SFX_METHOD14
    if (method == Method14) return true;
#endif
    PrintString("compression type ");
    PrintDecimal(method);
    PrintLine(" not supported.");
    RaiseExitCode(1);
    return false;
}

void CopyMemberName(char* name) {
    // A name field without its NUL is taken whole, and nothing behind it.
    for (uint16_t i = 0; i < NameFieldSize; ++i) name[i] = Driver.CurrentHeader.name[i];
    name[NameFieldSize] = 0;
}

// Shows an output path as the member names it.
static void ShowPath(const char* path) {
#ifdef SFX_EXTENSION_RECORDS
    PrintPath(path);
#else
    PrintShown(path);
#endif
}

#ifdef SFX_EXTENSION_RECORDS
// The long name in place of the stored path and 8.3 name: the whole name
// with /P, else its last component. False when it was refused.
static bool PlaceLongName(const MemberExtension& e, uint16_t* length) {
    uint16_t start = 0;
    if (!PickLongName(e.name, e.nameLength, Driver.UsePaths, &start)) {
        RefuseLongName(e.name, e.nameLength);
        return false;
    }
    const uint8_t* name = e.name + start;
    const uint16_t count = static_cast<uint16_t>(e.nameLength - start);
    for (uint16_t i = 0; i < count; ++i)
        Driver.OutputPath[(*length)++] = name[i] == '/' ? '\\' : static_cast<char>(name[i]);
    Driver.OutputPath[*length] = 0;
    UseLongNames(1);
    return true;
}
#endif

// The member's file, created with the mode of its record where it has one.
static int16_t CreateMemberFile(const char* path) {
#ifdef SFX_EXTENSION_RECORDS
    DosSetCreateMode(Driver.extract.CreateMode);
    const int16_t handle = CreateOutputFile(path, Driver.OutputPath);
    DosSetCreateMode(0666);
    return handle;
#else
    return CreateOutputFile(path, Driver.OutputPath);
#endif
}

// --test walks the members through the same rules as extraction: names,
// parts and checks alike, with nothing opened, asked or written. The DOS
// image only extracts.
#ifdef SFX_WALK_EXTRACTS_ONLY
static bool OnlyTesting() { return false; }
static const char* ActionWord() { return "Expanding "; }
#else
static bool OnlyTesting() { return Driver.DiscardOutput != 0; }
static const char* ActionWord() { return Driver.DiscardOutput ? "Testing " : "Expanding "; }
#endif

#ifdef SFX_EXTENSION_RECORDS
void ShowHeldName() {
    if (!Driver.extract.HeldName) return;
    Driver.extract.HeldName = 0;
    PrintString(ActionWord());
    ShowPath(Driver.OutputPath);
    PrintString(" ");
}
#endif

// "Expanding NAME" in front of the bar; held back in a quiet run until an
// error of the member's needs it.
static void ShowMemberName() {
#ifdef SFX_EXTENSION_RECORDS
    Driver.extract.HeldName = Driver.QuietRun;
    if (Driver.QuietRun) return;
#endif
    PrintString(ActionWord());
    ShowPath(Driver.OutputPath);
}

// Ends the file behind OutputHandle: dated, closed, and then removed
// (result 0: nothing unverified stays) or, when it is to replace the old
// file at OutputPath (exists), given its name.
static void FinishFile(uint8_t result, bool exists) {
    if (OnlyTesting()) return;
    if (!result) {
        // Cut the file to nothing before it is closed: should the delete
        // below be refused, no unverified byte stays behind.
        uint32_t at = 0;
        DosSeek(Driver.OutputHandle, DosSeekFromStart, 0, &at);
        DosWrite(Driver.OutputHandle, Driver.OutputPath, 0);
    }
#ifdef SFX_INSTALLER
    if (result) NoteFileVerified(Driver.OutputHandle);
#endif
#ifdef SFX_NOTES_LINKED_FILES
    // A file this run completed, which hard links may name.
    if (result) NoteLinkedFile(Driver.OutputPath + Driver.extract.JoinedStart, Driver.OutputHandle);
#endif
#ifdef SFX_EXTENSION_RECORDS
    if (Driver.extract.Joined.hasTime)
        DosSetFileTimeExact(Driver.OutputHandle, Driver.extract.Joined.secondsLow, Driver.extract.Joined.secondsHigh,
                            Driver.extract.Joined.nanoseconds);
    else
#endif
        DosSetFileDateTime(Driver.OutputHandle, Driver.CurrentHeader.fileDate, Driver.CurrentHeader.fileTime);
    DosClose(Driver.OutputHandle);

    if (!exists) {
        if (!result) DosDelete(Driver.OutputPath);
#ifdef SFX_INSTALLER
        else NoteFileWritten(Driver.OutputPath, Driver.extract.JoinedStart);
#endif
        return;
    }
    if (!result) {
        DosDelete(Driver.extract.TemporaryPath);
        return;
    }
#ifdef SFX_EXTENSION_RECORDS
    const DosResult renamed = DosReplaceFile(Driver.extract.TemporaryPath, Driver.OutputPath);
#else
    DosDelete(Driver.OutputPath);
    const DosResult renamed = DosRename(Driver.extract.TemporaryPath, Driver.OutputPath);
#endif
    if (renamed.carry) {
        // The verified data stays in the scratch file; say where it is.
        ReportError(renamed.value);
        PrintString("Kept as ");
        ShowPath(Driver.extract.TemporaryPath);
        PrintString(LineEnd);
    }
#ifdef SFX_INSTALLER
    else NoteFileWritten(Driver.OutputPath, Driver.extract.JoinedStart);
#endif
}

#ifdef SFX_EXTENSION_RECORDS
// ext: the member's extension record, or null; starts: later members
// continue the file, which then stays open.
static void ExtractFile(const char* destDir, const MemberExtension* ext, bool starts) {
#else
void ExtractMember(const char* destDir) {
#endif
    if (!CheckMemberMethod()) return;
    uint16_t length = 0;
    Driver.OutputPath[0] = 0;
    Append(Driver.OutputPath, &length, destDir);
    Driver.extract.JoinedStart = length;
#ifdef SFX_EXTENSION_RECORDS
    Driver.extract.ShownDestination = destDir;
    UseLongNames(0);
    Driver.WholeCheck.active = 0;
    Driver.extract.Joined.hasTime = 0;
    Driver.extract.CreateMode = 0666;
    if (ext && (ext->has & HasName)) {
        if (!PlaceLongName(*ext, &length)) return;
    } else
#endif
    {
        CopyMemberName(Driver.extract.MemberName);
        const char* storedPath = Driver.UsePaths ? Driver.PathBuffer : "";
        Append(Driver.OutputPath, &length, storedPath);
        Append(Driver.OutputPath, &length, Driver.extract.MemberName);
        if (!MemberPathIsSafe(storedPath, Driver.extract.MemberName)) {
            RefuseUnsafe(Driver.OutputPath + Driver.extract.JoinedStart);
            return;
        }
    }
#ifdef SFX_EXTENSION_RECORDS
    if (ext) {
        if (ext->has & HasMode) Driver.extract.CreateMode = ext->mode;
        if (ext->has & HasTime) {
            Driver.extract.Joined.hasTime = 1;
            Driver.extract.Joined.secondsLow = ext->secondsLow;
            Driver.extract.Joined.secondsHigh = ext->secondsHigh;
            Driver.extract.Joined.nanoseconds = ext->nanoseconds;
        }
        if (ext->has & HasWhole) {
            Driver.WholeCheck.active = 1;
            Driver.WholeCheck.last = starts ? 0 : 1;
            Driver.WholeCheck.crc = 0;
            Driver.WholeCheck.expected = ext->wholeCrc32;
        }
    }
#endif

#ifdef SFX_WALK_EXTRACTS_ONLY
    const bool exists = FileExists(Driver.OutputPath);
#else
    const bool exists = !OnlyTesting() && FileExists(Driver.OutputPath);
#endif
    if (exists && !Driver.OverwriteAll) {
#ifdef SFX_EXTENSION_RECORDS
        // No to all, answered before: the old file stays, unasked.
        if (Driver.SkipAllExisting) return;
#endif
        ShowPath(Driver.OutputPath);
        PrintString(" exists.  Overwrite it?");
#if defined(SFX_EXTENSION_RECORDS) && !defined(SFX_WINDOWS_GUI)
        // The windowed stub asks in a dialog of its own, [Y/N] as DOS does.
        if (!AskOverwrite()) {
#else
        if (!AskYesNo()) {
#endif
#ifdef SFX_EXTENSION_RECORDS
            if (Driver.InputEnded) {
                StartInputEndedLine();
                ShowPath(Driver.OutputPath);
                EndInputEndedLine(" not overwritten; /W overwrites without asking");
            }
#endif
            return;
        }
    }

    int16_t handle;
#ifndef SFX_WALK_EXTRACTS_ONLY
    if (OnlyTesting()) {
        // Nothing is created: the expanded bytes are checked and dropped.
        handle = 0;
    } else
#endif
    if (exists) {
        // The old file must be one that may be replaced before anything is
        // expanded beside it.
#ifdef SFX_EXTENSION_RECORDS
        DosResult probe = DosOpenToReplace(Driver.OutputPath);
#else
        DosResult probe = DosOpenFile(Driver.OutputPath, DosOpenWrite);
#endif
        if (CreateResult(probe, Driver.OutputPath) < 0) return;
        DosClose(probe.value);
        if (!ChooseTemporaryPath()) {
            CheckOpenResult(1, DosErrorAccessDenied, Driver.OutputPath);
            return;
        }
        handle = CreateMemberFile(Driver.extract.TemporaryPath);
    } else {
        handle = CreateMemberFile(Driver.OutputPath);
    }
    if (handle < 0) return;

    Driver.OutputHandle = static_cast<uint16_t>(handle);
    ShowMemberName();
    const uint8_t result = ExpandMember();
#ifdef SFX_EXTENSION_RECORDS
    if (starts && result) {
        Driver.extract.Joined.open = 1;
        Driver.extract.Joined.replacing = exists ? 1 : 0;
        return;
    }
#endif
    FinishFile(result, exists);
}

#ifdef SFX_EXTENSION_RECORDS
// The open file given up: removed, and with cutShort (its parts stopped
// early or lied) reported as damaged.
static void DropJoined(bool cutShort) {
    Driver.extract.Joined.open = 0;
    if (cutShort) {
        Driver.extract.HeldName = Driver.QuietRun;
        ShowHeldName();
        StartErrorLine();
        PrintLine("CRC mismatch, file damaged.");
        RaiseExitCode(1);
    }
    FinishFile(0, Driver.extract.Joined.replacing);
}

// A part that continues the open file, into its handle; last: the file is
// whole behind it, its CRC-32 is checked and it is finished.
static void ContinueFile(bool last) {
    Driver.WholeCheck.active = 1;
    Driver.WholeCheck.last = last ? 1 : 0;
    if (!CheckMemberMethod()) {
        DropJoined(false);
        JoinAbandon(&Driver.extract.Join);
        return;
    }
    ShowMemberName();
    const uint8_t result = ExpandMember();
    if (result && !last) return;
    Driver.extract.Joined.open = 0;
    if (!result) JoinAbandon(&Driver.extract.Join);
    FinishFile(result, Driver.extract.Joined.replacing);
}

void StartExtracting() {
    JoinReset(&Driver.extract.Join);
    Driver.extract.Joined.open = 0;
}

void FinishExtracting() {
    if (Driver.extract.Joined.open) DropJoined(true);
    JoinReset(&Driver.extract.Join);
    Driver.WholeCheck.active = 0;
    UseLongNames(0);
}

void ExtractMember(const char* destDir) {
    const MemberExtension* ext = Driver.CurrentExtension;
    bool cutShort = false;
    const JoinStep step = JoinNextMember(&Driver.extract.Join, ext, Driver.CurrentHeader.expandedSize, &cutShort);
    if (Driver.CurrentExtensionDamaged) JoinRecordDamaged(&Driver.extract.Join);
    if (cutShort && Driver.extract.Joined.open) DropJoined(true);
    if (step == JoinDropped) return;
    if (step == JoinContinues || step == JoinEnds) {
        ContinueFile(step == JoinEnds);
        return;
    }
    if (step == JoinInconsistent) {
        // Under its 8.3 name, as a file of its own.
        RaiseExitCode(1);
        ext = nullptr;
    }
#ifdef SFX_INSTALLER
    NoteFileStarted(ext);
#endif
    ExtractFile(destDir, ext, step == JoinStarts);
    if (step == JoinStarts && !Driver.extract.Joined.open) JoinAbandon(&Driver.extract.Join);
}
#endif
