#include "driver/extract_member.h"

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

// Appends text at *length, keeping room for the NUL; the buffers are sized for
// the longest composition, so nothing is ever cut in practice.
static void Append(char* buffer, uint16_t* length, const char* text) {
    while (*text && *length < OutputPathSize - 1) buffer[(*length)++] = *text++;
    buffer[*length] = 0;
}

bool ArchivePathIsSafe(const char* path) {
    if (path[0] == '\\' || path[0] == '/') return false;
    uint16_t componentLength = 0;
    uint8_t dots = 0;
    for (const char* p = path;; ++p) {
        const uint8_t c = static_cast<uint8_t>(*p);
        if (c == 0 || c == '\\') {
            if (componentLength == 2 && dots == 2) return false;
            if (c == 0) return true;
            componentLength = 0;
            dots = 0;
            continue;
        }
        if (c < 0x20 || c == 0x7F || c == '/' || c == ':') return false;
        ++componentLength;
        if (c == '.') ++dots;
    }
}

// A search that DOS refused reads the same as one that found nothing, so a
// file that opens counts as there as well: a member is then never created
// over an old file that the search missed. A directory does not open.
static bool FileExists(const char* path) {
    void* saved = DosGetTransferAddress();
    DosSetTransferAddress(SearchArea);
    const DosResult r = DosFindFirst(path, 7);
    DosSetTransferAddress(saved);
    if (!r.carry) return true;
    const DosResult probe = DosOpenFile(path, 0);
    if (probe.carry) return false;
    DosClose(probe.value);
    return true;
}

int16_t CreateOutputFile(const char* path, const char* shownPath) {
    DosResult r = DosCreateFile(path, 0);
    if (!r.carry) return static_cast<int16_t>(r.value);
    if (r.value != DosErrorPathNotFound) return CheckOpenResult(1, r.value, shownPath);
    uint16_t i = 0;
    for (; path[i]; ++i) {
        ScratchPath[i] = path[i];
        if (path[i] == '\\') {
            ScratchPath[i] = 0;
            DosCreateDirectory(ScratchPath);
            ScratchPath[i] = '\\';
        }
    }
    r = DosCreateFile(path, 0);
    return CheckOpenResult(r.carry, r.value, shownPath);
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

static void RefuseUnsafe(const char* storedPath) {
    PrintString("Unsafe path refused: ");
    PrintShown(storedPath);
    PrintShown(MemberName);
    PrintString(LineEnd);
    RaiseExitCode(1);
}

void ExtractMember(const char* destDir) {
    const uint8_t method = CurrentHeader.method;
    if (method != MethodStored && method != MethodDictionary && method != MethodWindow) {
        PrintString("compression type ");
        PrintDecimal(method);
        PrintLine(" not supported.");
        return;
    }
    // A name field without its NUL is taken whole, and nothing behind it.
    for (uint16_t i = 0; i < NameFieldSize; ++i) MemberName[i] = CurrentHeader.name[i];
    MemberName[NameFieldSize] = 0;
    const char* storedPath = UsePaths ? PathBuffer : "";
    if (!ArchivePathIsSafe(MemberName) || !ArchivePathIsSafe(storedPath)) {
        RefuseUnsafe(storedPath);
        return;
    }

    uint16_t length = 0;
    OutputPath[0] = 0;
    Append(OutputPath, &length, destDir);
    Append(OutputPath, &length, storedPath);
    Append(OutputPath, &length, MemberName);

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
        DosResult probe = DosOpenFile(OutputPath, 1);
        if (CheckOpenResult(probe.carry, probe.value, OutputPath) < 0) return;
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
