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

char OutputPath[OutputPathSize];
uint16_t OutputHandle;

// The folders of a path, one prefix after the other, as they are created.
static char FolderPrefix[OutputPathSize];
static char TemporaryPath[OutputPathSize];
static char MemberName[NameFieldSize + 1];
static uint8_t SearchArea[43];
// Where the joined stored path and name begin in OutputPath: what a refusal
// shows.
static uint16_t JoinedStart;

#ifdef SFX_EXTENSION_RECORDS
// Which member belongs to which file when a file comes in parts.
static FileJoin Join;
// The paths below the destination hold a long name (DosUseLongNames on).
static uint8_t LongNameInUse;
static const char* ShownDestination = "";

// The file that a started member opened and its next parts continue: its
// handle stays in OutputHandle, its path in OutputPath (or TemporaryPath
// while it is to replace an old file), up to its last part.
struct OpenFile {
    uint8_t open;
    uint8_t replacing;
    uint8_t hasTime;
    uint32_t secondsLow;
    int32_t secondsHigh;
    uint32_t nanoseconds;
};
static OpenFile Joined;

static void UseLongNames(uint8_t on) {
    LongNameInUse = on;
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
    if (!LongNameInUse || (path != OutputPath && path != TemporaryPath)) {
        PrintShown(path);
        return;
    }
    PrintShown(ShownDestination);
    ShowLongTail(path + JoinedStart);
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
    DosSetTransferAddress(SearchArea);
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
    if (LongNameInUse) ShowLongTail(joined);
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
        RefuseUnsafe(OutputPath + JoinedStart);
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
        FolderPrefix[i] = path[i];
        if (path[i] == '\\') {
            FolderPrefix[i] = 0;
            DosCreateDirectory(FolderPrefix);
            FolderPrefix[i] = '\\';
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
    for (; OutputPath[pathLength]; ++pathLength)
        if (OutputPath[pathLength] == '\\' || OutputPath[pathLength] == ':')
            dirLength = static_cast<uint16_t>(pathLength + 1);
    uint8_t candidates = 100;
#ifdef SFX_EXTENSION_RECORDS
    uint16_t room = NameFieldSize - 1;
    const uint16_t below = dirLength > JoinedStart ? static_cast<uint16_t>(dirLength - JoinedStart) : 0;
    if (below + room > ExtensionNameMax) room = static_cast<uint16_t>(pathLength - dirLength);
    if (room < 2) candidates = 10;
#endif
    for (uint8_t n = 0; n < candidates; ++n) {
        uint16_t length = 0;
        for (uint16_t i = 0; i < dirLength; ++i) TemporaryPath[length++] = OutputPath[i];
        TemporaryPath[length] = 0;
        char name[] = "SFXTMP00.$$$";
        name[6] = static_cast<char>('0' + n / 10);
        name[7] = static_cast<char>('0' + n % 10);
#ifdef SFX_EXTENSION_RECORDS
        if (room < NameFieldSize - 1) ShortenScratchName(name, room);
#endif
        Append(TemporaryPath, &length, name);
        if (!FileExists(TemporaryPath)) return true;
    }
    return false;
}

bool CheckMemberMethod() {
    const uint8_t method = CurrentHeader.method;
    if (method == MethodStored || method == Method10 || method == Method11) return true;
#ifdef SFX_METHOD14
    if (method == MethodLzma) return true;
#endif
    PrintString("compression type ");
    PrintDecimal(method);
    PrintLine(" not supported.");
    RaiseExitCode(1);
    return false;
}

void CopyMemberName(char* name) {
    // A name field without its NUL is taken whole, and nothing behind it.
    for (uint16_t i = 0; i < NameFieldSize; ++i) name[i] = CurrentHeader.name[i];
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
static uint16_t CreateMode = 0666;

// The long name in place of the stored path and 8.3 name: the whole name
// with /P, else its last component. False when it was refused.
static bool PlaceLongName(const MemberExtension& e, uint16_t* length) {
    uint16_t start = 0;
    if (!PickLongName(e.name, e.nameLength, UsePaths, &start)) {
        RefuseLongName(e.name, e.nameLength);
        return false;
    }
    const uint8_t* name = e.name + start;
    const uint16_t count = static_cast<uint16_t>(e.nameLength - start);
    for (uint16_t i = 0; i < count; ++i) OutputPath[(*length)++] = name[i] == '/' ? '\\' : static_cast<char>(name[i]);
    OutputPath[*length] = 0;
    UseLongNames(1);
    return true;
}
#endif

// The member's file, created with the mode of its record where it has one.
static int16_t CreateMemberFile(const char* path) {
#ifdef SFX_EXTENSION_RECORDS
    DosSetCreateMode(CreateMode);
    const int16_t handle = CreateOutputFile(path, OutputPath);
    DosSetCreateMode(0666);
    return handle;
#else
    return CreateOutputFile(path, OutputPath);
#endif
}

// --test walks the members through the same rules as extraction: names,
// parts and checks alike, with nothing opened, asked or written. The DOS
// image only extracts.
#ifdef SFX_WALK_EXTRACTS_ONLY
static bool OnlyTesting() { return false; }
static const char* ActionWord() { return "Expanding "; }
#else
static bool OnlyTesting() { return DiscardOutput != 0; }
static const char* ActionWord() { return DiscardOutput ? "Testing " : "Expanding "; }
#endif

#ifdef SFX_EXTENSION_RECORDS
// The member being expanded in a quiet run, not yet named.
static uint8_t HeldName;

void ShowHeldName() {
    if (!HeldName) return;
    HeldName = 0;
    PrintString(ActionWord());
    ShowPath(OutputPath);
    PrintString(" ");
}
#endif

// "Expanding NAME" in front of the bar; held back in a quiet run until an
// error of the member's needs it.
static void ShowMemberName() {
#ifdef SFX_EXTENSION_RECORDS
    HeldName = QuietRun;
    if (QuietRun) return;
#endif
    PrintString(ActionWord());
    ShowPath(OutputPath);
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
        DosSeek(OutputHandle, DosSeekFromStart, 0, &at);
        DosWrite(OutputHandle, OutputPath, 0);
    }
#ifdef SFX_INSTALLER
    if (result) NoteFileVerified(OutputHandle);
#endif
#ifdef SFX_NOTES_LINKED_FILES
    // A file this run completed, which hard links may name.
    if (result) NoteLinkedFile(OutputPath + JoinedStart, OutputHandle);
#endif
#ifdef SFX_EXTENSION_RECORDS
    if (Joined.hasTime)
        DosSetFileTimeExact(OutputHandle, Joined.secondsLow, Joined.secondsHigh, Joined.nanoseconds);
    else
#endif
        DosSetFileDateTime(OutputHandle, CurrentHeader.fileDate, CurrentHeader.fileTime);
    DosClose(OutputHandle);

    if (!exists) {
        if (!result) DosDelete(OutputPath);
#ifdef SFX_INSTALLER
        else NoteFileWritten(OutputPath, JoinedStart);
#endif
        return;
    }
    if (!result) {
        DosDelete(TemporaryPath);
        return;
    }
#ifdef SFX_EXTENSION_RECORDS
    const DosResult renamed = DosReplaceFile(TemporaryPath, OutputPath);
#else
    DosDelete(OutputPath);
    const DosResult renamed = DosRename(TemporaryPath, OutputPath);
#endif
    if (renamed.carry) {
        // The verified data stays in the scratch file; say where it is.
        ReportError(renamed.value);
        PrintString("Kept as ");
        ShowPath(TemporaryPath);
        PrintString(LineEnd);
    }
#ifdef SFX_INSTALLER
    else NoteFileWritten(OutputPath, JoinedStart);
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
    OutputPath[0] = 0;
    Append(OutputPath, &length, destDir);
    JoinedStart = length;
#ifdef SFX_EXTENSION_RECORDS
    ShownDestination = destDir;
    UseLongNames(0);
    WholeCheck.active = 0;
    Joined.hasTime = 0;
    CreateMode = 0666;
    if (ext && (ext->has & HasName)) {
        if (!PlaceLongName(*ext, &length)) return;
    } else
#endif
    {
        CopyMemberName(MemberName);
        const char* storedPath = UsePaths ? PathBuffer : "";
        Append(OutputPath, &length, storedPath);
        Append(OutputPath, &length, MemberName);
        if (!MemberPathIsSafe(storedPath, MemberName)) {
            RefuseUnsafe(OutputPath + JoinedStart);
            return;
        }
    }
#ifdef SFX_EXTENSION_RECORDS
    if (ext) {
        if (ext->has & HasMode) CreateMode = ext->mode;
        if (ext->has & HasTime) {
            Joined.hasTime = 1;
            Joined.secondsLow = ext->secondsLow;
            Joined.secondsHigh = ext->secondsHigh;
            Joined.nanoseconds = ext->nanoseconds;
        }
        if (ext->has & HasWhole) {
            WholeCheck.active = 1;
            WholeCheck.last = starts ? 0 : 1;
            WholeCheck.crc = 0;
            WholeCheck.expected = ext->wholeCrc32;
        }
    }
#endif

#ifdef SFX_WALK_EXTRACTS_ONLY
    const bool exists = FileExists(OutputPath);
#else
    const bool exists = !OnlyTesting() && FileExists(OutputPath);
#endif
    if (exists && !OverwriteAll) {
#ifdef SFX_EXTENSION_RECORDS
        // No to all, answered before: the old file stays, unasked.
        if (SkipAllExisting) return;
#endif
        ShowPath(OutputPath);
        PrintString(" exists.  Overwrite it?");
#if defined(SFX_EXTENSION_RECORDS) && !defined(SFX_WINDOWS_GUI)
        // The windowed stub asks in a dialog of its own, [Y/N] as DOS does.
        if (!AskOverwrite()) {
#else
        if (!AskYesNo()) {
#endif
#ifdef SFX_EXTENSION_RECORDS
            if (InputEnded) {
                StartInputEndedLine();
                ShowPath(OutputPath);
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
        DosResult probe = DosOpenToReplace(OutputPath);
#else
        DosResult probe = DosOpenFile(OutputPath, DosOpenWrite);
#endif
        if (CreateResult(probe, OutputPath) < 0) return;
        DosClose(probe.value);
        if (!ChooseTemporaryPath()) {
            CheckOpenResult(1, DosErrorAccessDenied, OutputPath);
            return;
        }
        handle = CreateMemberFile(TemporaryPath);
    } else {
        handle = CreateMemberFile(OutputPath);
    }
    if (handle < 0) return;

    OutputHandle = static_cast<uint16_t>(handle);
    ShowMemberName();
    const uint8_t result = ExpandMember();
#ifdef SFX_EXTENSION_RECORDS
    if (starts && result) {
        Joined.open = 1;
        Joined.replacing = exists ? 1 : 0;
        return;
    }
#endif
    FinishFile(result, exists);
}

#ifdef SFX_EXTENSION_RECORDS
// The open file given up: removed, and with cutShort (its parts stopped
// early or lied) reported as damaged.
static void DropJoined(bool cutShort) {
    Joined.open = 0;
    if (cutShort) {
        HeldName = QuietRun;
        ShowHeldName();
        StartErrorLine();
        PrintLine("CRC mismatch, file damaged.");
        RaiseExitCode(1);
    }
    FinishFile(0, Joined.replacing);
}

// A part that continues the open file, into its handle; last: the file is
// whole behind it, its CRC-32 is checked and it is finished.
static void ContinueFile(bool last) {
    WholeCheck.active = 1;
    WholeCheck.last = last ? 1 : 0;
    if (!CheckMemberMethod()) {
        DropJoined(false);
        JoinAbandon(&Join);
        return;
    }
    ShowMemberName();
    const uint8_t result = ExpandMember();
    if (result && !last) return;
    Joined.open = 0;
    if (!result) JoinAbandon(&Join);
    FinishFile(result, Joined.replacing);
}

void StartExtracting() {
    JoinReset(&Join);
    Joined.open = 0;
}

void FinishExtracting() {
    if (Joined.open) DropJoined(true);
    JoinReset(&Join);
    WholeCheck.active = 0;
    UseLongNames(0);
}

void ExtractMember(const char* destDir) {
    const MemberExtension* ext = CurrentExtension;
    bool cutShort = false;
    const JoinStep step = JoinNextMember(&Join, ext, CurrentHeader.expandedSize, &cutShort);
    if (CurrentExtensionDamaged) JoinRecordDamaged(&Join);
    if (cutShort && Joined.open) DropJoined(true);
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
    if (step == JoinStarts && !Joined.open) JoinAbandon(&Join);
}
#endif
