#include "driver/extract_member.h"

#include "archive/member_path.h"
#include "driver/console.h"
#include "driver/driver_state.h"
#include "driver/expand_member.h"
#include "platform/dos_services.h"

char OutputPath[OutputPathSize];
uint16_t OutputHandle;

static char ScratchPath[OutputPathSize];
static char TemporaryPath[OutputPathSize];
static char MemberName[NameFieldSize + 1];
static uint8_t SearchArea[43];
// Where the joined stored path and name begin in OutputPath: what a refusal
// shows.
static uint16_t JoinedStart;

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
    PrintString("Unsafe path refused: ");
    PrintShown(joined);
    PrintString(LineEnd);
    RaiseExitCode(1);
}

// A create that failed because a link stands where a folder must be is a
// refusal of the member, whatever the other codes would have said.
static int16_t CreateResult(const DosResult& r, const char* shownPath) {
    if (r.carry && r.value == DosErrorLinkInPath) {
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
        ScratchPath[i] = path[i];
        if (path[i] == '\\') {
            ScratchPath[i] = 0;
            DosCreateDirectory(ScratchPath);
            ScratchPath[i] = '\\';
        }
    }
    r = DosCreateFile(path, DosAttributeNormal);
    return CreateResult(r, shownPath);
}

// A name for the scratch file in the directory of OutputPath that no file
// holds yet; false when none of the candidates is free.
static bool ChooseTemporaryPath() {
    uint16_t dirLength = 0;
    for (uint16_t i = 0; OutputPath[i]; ++i)
        if (OutputPath[i] == '\\' || OutputPath[i] == ':') dirLength = static_cast<uint16_t>(i + 1);
    for (uint8_t n = 0; n < 100; ++n) {
        uint16_t length = 0;
        for (uint16_t i = 0; i < dirLength; ++i) TemporaryPath[length++] = OutputPath[i];
        TemporaryPath[length] = 0;
        char name[] = "SFXTMP00.$$$";
        name[6] = static_cast<char>('0' + n / 10);
        name[7] = static_cast<char>('0' + n % 10);
        Append(TemporaryPath, &length, name);
        if (!FileExists(TemporaryPath)) return true;
    }
    return false;
}

bool CheckMemberMethod() {
    const uint8_t method = CurrentHeader.method;
    if (method == MethodStored || method == MethodDictionary || method == MethodWindow) return true;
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

void ExtractMember(const char* destDir) {
    if (!CheckMemberMethod()) return;
    CopyMemberName(MemberName);
    const char* storedPath = UsePaths ? PathBuffer : "";
    uint16_t length = 0;
    OutputPath[0] = 0;
    Append(OutputPath, &length, destDir);
    JoinedStart = length;
    Append(OutputPath, &length, storedPath);
    Append(OutputPath, &length, MemberName);
    if (!MemberPathIsSafe(storedPath, MemberName)) {
        RefuseUnsafe(OutputPath + JoinedStart);
        return;
    }

    const bool exists = FileExists(OutputPath);
    if (exists && !OverwriteAll) {
        PrintShown(OutputPath);
        PrintString(" exists.  Overwrite it?");
        if (!AskYesNo()) return;
    }

    int16_t handle;
    if (exists) {
        // The old file must be one that may be replaced before anything is
        // expanded beside it.
        DosResult probe = DosOpenFile(OutputPath, DosOpenWrite);
        if (CreateResult(probe, OutputPath) < 0) return;
        DosClose(probe.value);
        if (!ChooseTemporaryPath()) {
            CheckOpenResult(1, DosErrorAccessDenied, OutputPath);
            return;
        }
        handle = CreateOutputFile(TemporaryPath, OutputPath);
    } else {
        handle = CreateOutputFile(OutputPath, OutputPath);
    }
    if (handle < 0) return;

    OutputHandle = static_cast<uint16_t>(handle);
    PrintString("Expanding ");
    PrintShown(OutputPath);
    const uint8_t result = ExpandMember();
    if (!result) {
        // Cut the file to nothing before it is closed: should the delete
        // below be refused, no unverified byte stays behind.
        uint32_t at = 0;
        DosSeek(OutputHandle, DosSeekFromStart, 0, &at);
        DosWrite(OutputHandle, OutputPath, 0);
    }
    DosSetFileDateTime(OutputHandle, CurrentHeader.fileDate, CurrentHeader.fileTime);
    DosClose(OutputHandle);

    if (!exists) {
        if (!result) DosDelete(OutputPath);
        return;
    }
    if (!result) {
        DosDelete(TemporaryPath);
        return;
    }
    DosDelete(OutputPath);
    const DosResult renamed = DosRename(TemporaryPath, OutputPath);
    if (renamed.carry) {
        // The verified data stays in the scratch file; say where it is.
        ReportError(renamed.value);
        PrintString("Kept as ");
        PrintShown(TemporaryPath);
        PrintString(LineEnd);
    }
}
