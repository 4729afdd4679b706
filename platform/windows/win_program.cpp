// The installer's services on Windows (platform/program_services.h): the
// program the archive names, started by WinRunProgram in the destination
// with SFX_ARCHIVE and SFX_DEST set, and the temporary folder: a new
// folder under the user's temporary folder (GetTempPathW, which is the
// user's own), the current one for the run, removed afterwards without
// following a reparse point (a link or junction is removed itself, never
// entered, so nothing mounted or linked inside is touched).
#include <windows.h>

#ifdef SFX_INSTALLER

#include "platform/dos_services.h"
#include "platform/program_services.h"
#include "platform/windows/win_arguments.h"
#include "platform/windows/win_paths.h"
#include "platform/windows/win_platform.h"
#include "platform/windows/win_process.h"

namespace {

bool NoRun;
bool Keep;
const wchar_t* UserWords;

bool Noted;
BY_HANDLE_FILE_INFORMATION NotedFile;

bool Ran;
uint32_t RanStatus;

bool Made;
wchar_t Folder[WinPathMax];  // \\?\ and the folder's full name
uint32_t FolderLength;
wchar_t Base[WinPathMax];
char FolderText[3 * WinPathMax];

bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

// The folder at Folder[0..n) and everything in it; true when all went.
bool RemoveTree(uint32_t n) {
    bool ok = true;
    if (n + 3 >= WinPathMax) return false;
    Folder[n] = L'\\';
    Folder[n + 1] = L'*';
    Folder[n + 2] = 0;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(Folder, &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const wchar_t* name = found.cFileName;
            if (name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0))) continue;
            uint32_t m = n + 1;
            for (uint32_t i = 0; name[i] && m + 1 < WinPathMax; ++i) Folder[m++] = name[i];
            Folder[m] = 0;
            const DWORD a = found.dwFileAttributes;
            if (a & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(Folder, a & ~DWORD{FILE_ATTRIBUTE_READONLY});
            if (a & FILE_ATTRIBUTE_REPARSE_POINT)
                ok = ((a & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(Folder) : DeleteFileW(Folder)) && ok;
            else if (a & FILE_ATTRIBUTE_DIRECTORY)
                ok = RemoveTree(m) && ok;
            else
                ok = DeleteFileW(Folder) && ok;
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    Folder[n] = 0;
    return RemoveDirectoryW(Folder) && ok;
}

void ShowWide(const wchar_t* text, uint32_t length) {
    static char utf8[3 * 512 + 4];
    while (length) {
        const uint32_t piece = length > 512 ? 512 : length;
        const int n = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(piece), utf8, sizeof utf8, nullptr, nullptr);
        if (n > 0) DosDisplayUtf8(reinterpret_cast<const uint8_t*>(utf8), static_cast<uint16_t>(n));
        text += piece;
        length -= piece;
    }
}

}  // namespace

void WinSetProgramChoices(bool noRun, bool keep, const wchar_t* words) {
    NoRun = noRun;
    Keep = keep;
    UserWords = words;
}

uint32_t WinExitCodeFor(uint8_t code) { return Ran && (RanStatus & 0xFF) == code ? RanStatus : code; }

void DosNoteProgramFile(uint16_t handle) {
    void* file = WinHandleOf(handle);
    Noted = file && GetFileInformationByHandle(file, &NotedFile);
}

uint8_t DosProgramWanted() { return NoRun ? 0 : 1; }

uint8_t DosProgramWordsGiven() {
    const wchar_t* p = UserWords;
    while (p && (*p == L' ' || *p == L'\t')) ++p;
    return p && *p ? 1 : 0;
}

ProgramStart DosRunProgram(const char* path, const char* below, const uint8_t* words, uint16_t length,
                           uint8_t* status) {
    *status = 0;
    // The program may move or remove the folders it was unpacked into.
    WinForgetFolders();
    static WinTarget target;
    WinUseLongNames(true);
    const uint32_t resolved = WinResolvePath(path, target);
    WinUseLongNames(false);
    if (resolved) return resolved == ERROR_FILE_NOT_FOUND || resolved == ERROR_PATH_NOT_FOUND ? ProgramNotThere
                                                                                             : ProgramNotOurs;
    HANDLE file = CreateFileW(target.name, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    BY_HANDLE_FILE_INFORMATION info;
    const DWORD why = GetLastError();
    const bool there = file != INVALID_HANDLE_VALUE;
    const bool ours = there && GetFileInformationByHandle(file, &info) && Noted && SameFile(info, NotedFile) &&
                      !(info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY));
    if (there) CloseHandle(file);
    static wchar_t program[WinPathMax];
    const DWORD full = ours ? GetFullPathNameW(target.name, WinPathMax, program, nullptr) : 0;
    WinReleaseTarget(target);
    if (!there) return why == ERROR_FILE_NOT_FOUND || why == ERROR_PATH_NOT_FOUND ? ProgramNotThere : ProgramNotOurs;
    if (!ours) return ProgramNotOurs;
    if (full == 0 || full >= WinPathMax) return ProgramTooLong;

    // The destination: the part of path in front of below.
    static char prefix[WinPathMax];
    uint32_t total = 0, tail = 0;
    while (path[total]) ++total;
    while (below[tail]) ++tail;
    if (total - tail >= WinPathMax) return ProgramTooLong;
    for (uint32_t i = 0; i < total - tail; ++i) prefix[i] = path[i];
    prefix[total - tail] = 0;
    static wchar_t wide[WinPathMax];
    static wchar_t folder[WinPathMax];
    if (WinWidePath(prefix, wide) != 0) return ProgramTooLong;
    const DWORD f = GetFullPathNameW(wide[0] ? wide : L".", WinPathMax, folder, nullptr);
    if (f == 0 || f >= WinPathMax) return ProgramTooLong;
    // C:\OUT, as the working folder reads; C:\ stays.
    if (f > 3 && folder[f - 1] == L'\\') folder[f - 1] = 0;
    static wchar_t own[WinPathMax];
    const DWORD o = GetModuleFileNameW(nullptr, own, WinPathMax);
    if (o == 0 || o >= WinPathMax) return ProgramTooLong;
    SetEnvironmentVariableW(L"SFX_ARCHIVE", own);
    SetEnvironmentVariableW(L"SFX_DEST", folder);

    uint32_t code = 0;
    WinHandConsoleOver();
    const ProgramStart start = WinRunProgram(program, folder, words, length, 1, UserWords, &code);
    if (start != ProgramRan) return start;
    Ran = true;
    RanStatus = code;
    // The exit code is 32 bits: the driver keeps its low byte, the process
    // ends with the whole of it (WinExitCodeFor).
    *status = static_cast<uint8_t>(code);
    return ProgramRan;
}

void DosShowProgram(const char* below, const uint8_t* words, uint16_t length) {
    static char shown[3 * 32768];
    uint16_t n = 0;
    while (below[n]) ++n;
    uint32_t q = WinQuoteWord(below, n, shown, sizeof shown);
    if (q && WinJoinWords(words, length, 1, false, shown + q, sizeof shown - q)) {
        while (shown[q]) ++q;
        for (uint32_t at = 0; at < q; at += 512)
            DosDisplayUtf8(reinterpret_cast<const uint8_t*>(shown + at), static_cast<uint16_t>(q - at > 512 ? 512 : q - at));
    }
    if (UserWords && UserWords[0]) {
        DosDisplayChar(' ');
        uint32_t u = 0;
        while (UserWords[u]) ++u;
        ShowWide(UserWords, u);
    }
}

uint8_t DosMakeTemporaryFolder(uint16_t* error) {
    const DWORD b = GetTempPathW(WinPathMax - 32, Base);
    if (b == 0 || b >= WinPathMax - 32) {
        *error = DosErrorPathNotFound;
        return 0;
    }
    LARGE_INTEGER tick;
    QueryPerformanceCounter(&tick);
    uint32_t x = static_cast<uint32_t>(tick.QuadPart) ^ (GetCurrentProcessId() << 16) ^ GetTickCount();
    const wchar_t prefix[] = L"\\\\?\\";
    for (int attempt = 0; attempt < 64; ++attempt) {
        uint32_t n = 0;
        for (uint32_t i = 0; prefix[i]; ++i) Folder[n++] = prefix[i];
        for (uint32_t i = 0; Base[i]; ++i) Folder[n++] = Base[i];
        if (Folder[n - 1] != L'\\') Folder[n++] = L'\\';
        const wchar_t* stem = L"sfx-";
        for (uint32_t i = 0; stem[i]; ++i) Folder[n++] = stem[i];
        for (int k = 0; k < 10; ++k) {
            x = x * 1103515245u + 12345u;
            const uint32_t v = (x >> 16) % 36;
            Folder[n++] = static_cast<wchar_t>(v < 10 ? L'0' + v : L'a' + v - 10);
        }
        Folder[n] = 0;
        if (CreateDirectoryW(Folder, nullptr)) {
            FolderLength = n;
            WinForgetFolders();
            Made = SetCurrentDirectoryW(Folder + 4) != 0;
            if (!Made) {
                RemoveDirectoryW(Folder);
                break;
            }
            const int t = WideCharToMultiByte(CP_UTF8, 0, Folder + 4, static_cast<int>(n - 4), FolderText,
                                              sizeof FolderText - 1, nullptr, nullptr);
            FolderText[t > 0 ? t : 0] = 0;
            return 1;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    *error = DosErrorAccessDenied;
    const int t = WideCharToMultiByte(CP_UTF8, 0, Base, -1, FolderText, sizeof FolderText, nullptr, nullptr);
    if (t <= 0) FolderText[0] = 0;
    return 0;
}

const char* DosTemporaryFolder() { return FolderText; }

uint8_t DosKeepTemporaryFolder() { return Keep ? 1 : 0; }

bool WinRemoveTemporaryFolder() {
    if (!Made || Keep) return true;
    Made = false;
    // A folder that is current cannot be removed, nor one held open.
    WinForgetFolders();
    SetCurrentDirectoryW(Base);
    return RemoveTree(FolderLength);
}

uint8_t DosRemoveTemporaryFolder() { return WinRemoveTemporaryFolder() ? 1 : 0; }
#endif
