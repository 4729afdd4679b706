// The DOS services over kernel32. Files go through the wide-character calls
// with the names that win_paths makes; handles are DOS-style numbers from 5
// up in a table of 20. Reads of the program's own file are served from a
// small cache per handle, so that the byte-at-a-time scans over damaged
// stretches stay fast. The console takes code page 437 glyphs as UTF-16 when
// it is a console, UTF-8 when it is a pipe or a file.
#include <windows.h>

#include "format/cp437.h"
#include "format/shown_text.h"
#include "format/dos_date.h"
#include "platform/dos_services.h"
#include "platform/windows/win_memory.h"
#include "platform/windows/win_paths.h"
#include "platform/windows/win_platform.h"
#include "platform/windows/win_process.h"

namespace {

constexpr uint16_t FirstHandle = 5;
constexpr uint16_t HandleLimit = 20;
constexpr uint16_t CacheSize = 4096;

struct Handle {
    bool used;
    bool created;   // made by DosCreateFile and still open: removed at Ctrl-C
    bool readable;  // false for a reparse point opened as itself
    bool writable;
    HANDLE file;
    uint32_t position;
    uint32_t cacheStart;
    uint32_t cacheLength;
    uint8_t cache[CacheSize];
    wchar_t name[WinPathMax];
};

Handle Handles[HandleLimit];
// Held while a file is made or closed and while Ctrl-C cleans up, which
// runs on a thread of its own: no file is made behind the clean-up's back.
CRITICAL_SECTION Guard;

uint8_t CommandTail[128] = {0x0D};
uint8_t Environment[8 + WinPathMax];

uint8_t DefaultTransferArea[128];
void* TransferAddress = DefaultTransferArea;

#ifndef SFX_WINDOWS_GUI  // the windowed stubs have a console layer of their own
HANDLE Output;
bool OutputIsConsole;
wchar_t WideBuffer[1024];
uint16_t WideFill;
uint8_t ByteBuffer[4096];
uint16_t ByteFill;

HANDLE Input;
bool InputIsConsole;
bool KeyModeSet;
DWORD SavedKeyMode;
bool KeysEnded;
bool AnsweredNo;  // a question was answered N: the run declined something
bool OutputIsErrors;  // DosConsoleToErrors is on
bool CopyLine;        // DosConsoleCopyLine: up to the next LF
#endif

WinTarget Targets[2];  // the paths of one call (two for a rename)

DosResult Ok(uint16_t value) { return DosResult{value, 0}; }
DosResult Fail(uint16_t code) { return DosResult{code, 1}; }

#ifndef SFX_WINDOWS_GUI
wchar_t Glyph(uint8_t b) { return b < 0x80 ? static_cast<wchar_t>(b) : static_cast<wchar_t>(Cp437Glyphs[b - 0x80]); }

void FlushConsole() {
    DWORD n = 0;
    if (WideFill) WriteConsoleW(Output, WideBuffer, WideFill, &n, nullptr);
    WideFill = 0;
    for (uint16_t done = 0; done < ByteFill; done = static_cast<uint16_t>(done + n)) {
        // Output to a reader that has gone away is dropped.
        if (!WriteFile(Output, ByteBuffer + done, ByteFill - done, &n, nullptr) || n == 0) break;
    }
    ByteFill = 0;
}

void RestoreKeyMode() {
    if (KeyModeSet) SetConsoleMode(Input, SavedKeyMode);
    KeyModeSet = false;
}

// Waits for a key to go down; any other console event (the mouse, focus,
// a key let go) is passed over.
void AwaitKey() {
    FlushConsoleInputBuffer(Input);
    for (;;) {
        INPUT_RECORD r;
        DWORD n = 0;
        if (!ReadConsoleInputW(Input, &r, 1, &n) || n == 0) return;
        if (r.EventType == KEY_EVENT && r.Event.KeyEvent.bKeyDown) return;
    }
}
#endif

// A Win32 error to a DOS code. Codes 1 to 5 read "Could not open", the
// others reach the error table ("Disk Error").
uint16_t DosCode(uint32_t error, bool creating) {
    switch (error) {
        case WinLinkInPath: return DosErrorLinkInPath;
        case WinNameRefused: return DosErrorNameRefused;
        case ERROR_FILE_NOT_FOUND: return creating ? DosErrorPathNotFound : DosErrorFileNotFound;
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_DIRECTORY:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME: return DosErrorPathNotFound;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
        case ERROR_WRITE_PROTECT:
        case ERROR_CANT_ACCESS_FILE:
        case ERROR_CANT_RESOLVE_FILENAME: return DosErrorAccessDenied;
        case ERROR_TOO_MANY_OPEN_FILES: return DosErrorNoHandles;
        case ERROR_INVALID_HANDLE: return DosErrorInvalidHandle;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return DosErrorNoMemory;
        case ERROR_INVALID_DRIVE:
        case ERROR_NOT_READY: return DosErrorInvalidDrive;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return DosErrorDiskFull;
        default: return DosErrorGeneralFailure;
    }
}

Handle* Lookup(uint16_t handle) {
    if (handle < FirstHandle || handle >= HandleLimit || !Handles[handle].used) return nullptr;
    return &Handles[handle];
}

int16_t FreeSlot() {
    for (uint16_t h = FirstHandle; h < HandleLimit; ++h)
        if (!Handles[h].used) return static_cast<int16_t>(h);
    return -1;
}

// Resolves path into Targets[which]; 0 or the DOS code of the failure.
uint16_t Resolve(const char* path, uint16_t which, bool creating) {
    const uint32_t error = WinResolvePath(path, Targets[which]);
    return error ? DosCode(error, creating) : 0;
}

DWORD Attributes(const WinTarget& t) { return GetFileAttributesW(t.name); }

bool Has(DWORD attributes, DWORD flag) { return attributes != INVALID_FILE_ATTRIBUTES && (attributes & flag); }

DosResult Install(HANDLE file, bool created, bool readable, bool writable, const wchar_t* name) {
    const int16_t slot = FreeSlot();
    if (slot < 0) {
        CloseHandle(file);
        return Fail(DosErrorNoHandles);
    }
    Handle& h = Handles[slot];
    h.used = true;
    h.created = created;
    h.readable = readable;
    h.writable = writable;
    h.file = file;
    h.position = 0;
    h.cacheStart = 0;
    h.cacheLength = 0;
    uint16_t i = 0;
    for (; name[i]; ++i) h.name[i] = name[i];
    h.name[i] = 0;
    return Ok(static_cast<uint16_t>(slot));
}

// Reads at the handle's position into p, all of count unless the file ends;
// false on a read error.
bool ReadAt(Handle& h, uint8_t* p, uint32_t count, uint32_t* got) {
    *got = 0;
    if (!h.readable) return true;
    while (*got < count) {
        OVERLAPPED at = {};
        at.Offset = h.position + *got;
        DWORD n = 0;
        if (!ReadFile(h.file, p + *got, count - *got, &n, &at)) {
            if (GetLastError() == ERROR_HANDLE_EOF) break;
            return false;
        }
        if (n == 0) break;
        *got += n;
    }
    return true;
}

// Leaves the guard held: no file is made behind the caller's back until the
// process ends.
void RemoveFilesBeingWritten() {
    EnterCriticalSection(&Guard);
    for (uint16_t i = FirstHandle; i < HandleLimit; ++i) {
        if (Handles[i].used && Handles[i].created) {
            CloseHandle(Handles[i].file);
            DeleteFileW(Handles[i].name);
        }
    }
#ifdef SFX_INSTALLER
    WinRemoveTemporaryFolder();
#endif
}

#ifndef SFX_WINDOWS_GUI
BOOL WINAPI OnCtrl(DWORD) {
    // The program the stub runs has the console's Ctrl-C too: the stub
    // waits for it, and for what it started, before anything is removed.
#ifdef SFX_INSTALLER
    if (WinProgramRunning()) return TRUE;
#endif
    RemoveFilesBeingWritten();
    RestoreKeyMode();
    ExitProcess(STATUS_CONTROL_C_EXIT);
    return TRUE;
}
#endif

}  // namespace

// ---- set-up -------------------------------------------------------------

void WinSetCommandTail(const uint8_t* bytes, uint16_t count) {
    if (count > 126) count = 126;
    for (uint16_t i = 0; i < count; ++i) CommandTail[i] = bytes[i];
    CommandTail[count] = 0x0D;
}

void WinSetProgramPathFromModule() {
    static wchar_t wide[WinPathMax];
    const DWORD n = GetModuleFileNameW(nullptr, wide, WinPathMax);
    wide[n < WinPathMax ? n : WinPathMax - 1] = 0;
    // No variables: the empty string, the count word, the path.
    Environment[0] = 0;
    Environment[1] = 1;
    Environment[2] = 0;
    char* dos = reinterpret_cast<char*>(Environment + 3);
    uint16_t i = 0;
    for (; wide[i] && i + 1 < WinPathMax; ++i) {
        const wchar_t c = wide[i];
        int16_t b = c < 0x80 ? static_cast<int16_t>(c) : -1;
        if (c >= 0x80 && (c < 0xD800 || c > 0xDFFF)) b = Cp437FromCodePoint(c);
        dos[i] = b < 0 ? '?' : static_cast<char>(b);
    }
    dos[i] = 0;
    WinSetProgramPath(dos, wide);
}

void WinOpenConsole() {
    InitializeCriticalSection(&Guard);
#ifndef SFX_WINDOWS_GUI
    DWORD mode;
    Output = GetStdHandle(STD_OUTPUT_HANDLE);
    OutputIsConsole = Output && Output != INVALID_HANDLE_VALUE && GetConsoleMode(Output, &mode);
    Input = GetStdHandle(STD_INPUT_HANDLE);
    InputIsConsole = Input && Input != INVALID_HANDLE_VALUE && GetConsoleMode(Input, &mode);
#endif
    // A drive without a medium fails the call instead of asking in a window.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

#ifdef SFX_WINDOWS_GUI
void WinRemoveFilesBeingWritten() { RemoveFilesBeingWritten(); }

void WinCloseFiles() {
    for (uint16_t i = FirstHandle; i < HandleLimit; ++i)
        if (Handles[i].used) DosClose(i);
    // Nor a folder, while the window shows the outcome.
    WinForgetFolders();
}
#else
bool WinOutputIsConsole() { return OutputIsConsole; }

void WinPrintText(const char* text) {
    while (*text) DosDisplayChar(static_cast<uint8_t>(*text++));
    FlushConsole();
}

void WinInstallCtrlHandler() { SetConsoleCtrlHandler(OnCtrl, TRUE); }

void WinHoldConsole(uint8_t exitCode) {
    FlushConsole();
    if (exitCode == 0 && !AnsweredNo) return;
    if (!OutputIsConsole || !InputIsConsole) return;
    // A console that a shell or a script opened has the shell attached as
    // well; one that Windows opened for this program alone, started from
    // Explorer, lists this process only and closes with it.
    DWORD attached[2];
    if (GetConsoleProcessList(attached, 2) != 1) return;
    WinPrintText("Press any key to close this window.");
    if (!KeyModeSet && GetConsoleMode(Input, &SavedKeyMode)) KeyModeSet = true;
    SetConsoleMode(Input, ENABLE_PROCESSED_INPUT);
    AwaitKey();
    WinPrintText("\r\n");
    RestoreKeyMode();
}

// ---- console and keys ---------------------------------------------------

// A line of DosConsoleCopyLine's, to the error stream as well: only when
// standard output is no console and is not the error stream already.
// A file that is both (2>&1) gets the line once.
static void CopyToErrors(const uint8_t* bytes, DWORD n) {
    if (!CopyLine || OutputIsConsole || OutputIsErrors) return;
    const HANDLE errors = GetStdHandle(STD_ERROR_HANDLE);
    if (!errors || errors == INVALID_HANDLE_VALUE) return;
    BY_HANDLE_FILE_INFORMATION a, b;
    if (GetFileInformationByHandle(Output, &a) && GetFileInformationByHandle(errors, &b) &&
        a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
        a.nFileIndexLow == b.nFileIndexLow)
        return;
    DWORD written = 0;
    WriteFile(errors, bytes, n, &written, nullptr);
}

void DosDisplayChar(uint8_t c) {
    if (OutputIsConsole) {
        if (WideFill == sizeof WideBuffer / sizeof WideBuffer[0]) FlushConsole();
        WideBuffer[WideFill++] = Glyph(c);
    } else {
        if (ByteFill + 3 > static_cast<uint16_t>(sizeof ByteBuffer)) FlushConsole();
        const uint8_t n = Cp437ToUtf8(c, reinterpret_cast<char*>(ByteBuffer + ByteFill));
        CopyToErrors(ByteBuffer + ByteFill, n);
        ByteFill = static_cast<uint16_t>(ByteFill + n);
    }
    if (c == '\n') CopyLine = false;
    // Every line, bar cell and bar step must be visible when it is drawn.
    if (c == '\n' || c == 0x08 || c == 0xDB) FlushConsole();
}

int16_t DosReadKey() {
    FlushConsole();
    if (KeysEnded) return -1;
    int16_t key = -1;
    if (InputIsConsole) {
        // One key, without Enter and without the console's own echo; Ctrl-C
        // stays a signal.
        if (!KeyModeSet && GetConsoleMode(Input, &SavedKeyMode)) {
            KeyModeSet = true;
            SetConsoleMode(Input, ENABLE_PROCESSED_INPUT);
        }
        wchar_t c = 0;
        DWORD n = 0;
        if (ReadConsoleW(Input, &c, 1, &n, nullptr) && n == 1) {
            key = c < 0x80 ? static_cast<int16_t>(c) : -1;
            if (c >= 0x80 && (c < 0xD800 || c > 0xDFFF)) key = Cp437FromCodePoint(c);
            if (key < 0) key = '?';
        }
    } else {
        uint8_t b = 0;
        DWORD n = 0;
        if (Input && ReadFile(Input, &b, 1, &n, nullptr) && n == 1) key = b;
    }
    if (key < 0) {
        KeysEnded = true;
        return -1;
    }
    if (key == 'n' || key == 'N') AnsweredNo = true;
    // A control key typed at the console is echoed in caret form; keys from
    // a pipe echo as they are.
    if (InputIsConsole && (key < 0x20 || key == 0x7F)) {
        DosDisplayChar('^');
        DosDisplayChar(static_cast<uint8_t>(key ^ 0x40));
    } else {
        DosDisplayChar(static_cast<uint8_t>(key));
    }
    return key;
}

#endif

// ---- the rest of DOS ----------------------------------------------------

void* DosGetTransferAddress() { return TransferAddress; }
void DosSetTransferAddress(void* area) { TransferAddress = area; }

uint8_t DosGetVersion() { return 5; }

DosResult DosCreateDirectory(const char* path) {
    if (const uint16_t code = Resolve(path, 0, true)) return Fail(code);
    const bool made = CreateDirectoryW(Targets[0].name, nullptr);
    const DWORD why = GetLastError();
    WinReleaseTarget(Targets[0]);
    return made ? Ok(0) : Fail(DosCode(why, true));
}

DosResult DosCreateFile(const char* path, uint16_t) {
    if (const uint16_t code = Resolve(path, 0, true)) return Fail(code);
    WinTarget& t = Targets[0];
    // Only a plain file may be truncated: a folder, a reparse point or a
    // read-only file in the way is access denied. The create does not follow
    // a reparse point either, should one appear after the check.
    const DWORD attributes = Attributes(t);
    if (Has(attributes, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_READONLY)) {
        WinReleaseTarget(t);
        return Fail(DosErrorAccessDenied);
    }
    if (FreeSlot() < 0) {
        WinReleaseTarget(t);
        return Fail(DosErrorNoHandles);
    }
    EnterCriticalSection(&Guard);
    HANDLE file = CreateFileW(t.name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | (t.confined ? FILE_FLAG_OPEN_REPARSE_POINT : 0), nullptr);
    const DWORD why = GetLastError();
    DosResult r = file == INVALID_HANDLE_VALUE ? Fail(DosCode(why, true)) : Install(file, true, true, true, t.name);
    LeaveCriticalSection(&Guard);
    WinReleaseTarget(t);
    return r;
}

DosResult DosOpenFile(const char* path, uint8_t mode) {
    const uint8_t access = mode & 3;
    if (access > DosOpenReadWrite) return Fail(DosErrorInvalidAccess);
    if (const uint16_t code = Resolve(path, 0, false)) return Fail(code);
    WinTarget& t = Targets[0];
    const DWORD attributes = Attributes(t);
    // Below the destination a reparse point opens as itself: the handle
    // reads and writes nothing, but tells that the name is taken and may be
    // replaced.
    const bool asItself = t.confined && Has(attributes, FILE_ATTRIBUTE_REPARSE_POINT);
    if (!asItself && (Has(attributes, FILE_ATTRIBUTE_DIRECTORY) ||
                      (access != DosOpenRead && Has(attributes, FILE_ATTRIBUTE_READONLY)))) {
        WinReleaseTarget(t);
        return Fail(DosErrorAccessDenied);
    }
    DWORD wanted = access == DosOpenRead    ? GENERIC_READ
                   : access == DosOpenWrite ? GENERIC_WRITE
                                            : GENERIC_READ | GENERIC_WRITE;
    DWORD flags = FILE_ATTRIBUTE_NORMAL | (t.confined ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    if (asItself) {
        wanted = FILE_READ_ATTRIBUTES;
        flags |= FILE_FLAG_BACKUP_SEMANTICS;
    }
    HANDLE file = CreateFileW(t.name, wanted, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags,
                              nullptr);
    const DWORD why = GetLastError();
    WinReleaseTarget(t);
    if (file == INVALID_HANDLE_VALUE) return Fail(DosCode(why, false));
    return Install(file, false, !asItself && access != DosOpenWrite, !asItself && access != DosOpenRead, t.name);
}

DosResult DosClose(uint16_t handle) {
    Handle* h = Lookup(handle);
    if (!h) return Fail(DosErrorInvalidHandle);
    EnterCriticalSection(&Guard);
    CloseHandle(h->file);
    h->used = false;
    h->created = false;
    LeaveCriticalSection(&Guard);
    return Ok(0);
}

DosResult DosRead(uint16_t handle, void* buffer, uint16_t count) {
    Handle* h = Lookup(handle);
    if (!h) return Fail(DosErrorInvalidHandle);
    if (count == 0) return Ok(0);
    uint8_t* out = static_cast<uint8_t*>(buffer);
    const uint32_t pos = h->position;
    const bool cached = !h->writable && count < CacheSize;
    if (cached && pos >= h->cacheStart && pos - h->cacheStart <= h->cacheLength &&
        h->cacheLength - (pos - h->cacheStart) >= count) {
        const uint8_t* from = h->cache + (pos - h->cacheStart);
        for (uint16_t i = 0; i < count; ++i) out[i] = from[i];
        h->position += count;
        return Ok(count);
    }
    uint32_t got = 0;
    if (!cached) {
        if (!ReadAt(*h, out, count, &got)) return Fail(DosErrorReadFault);
        h->position += got;
        return Ok(static_cast<uint16_t>(got));
    }
    if (!ReadAt(*h, h->cache, CacheSize, &got)) {
        h->cacheLength = 0;
        return Fail(DosErrorReadFault);
    }
    h->cacheStart = pos;
    h->cacheLength = got;
    const uint16_t n = static_cast<uint16_t>(got < count ? got : count);
    for (uint16_t i = 0; i < n; ++i) out[i] = h->cache[i];
    h->position += n;
    return Ok(n);
}

DosResult DosWrite(uint16_t handle, const void* buffer, uint16_t count) {
    Handle* h = Lookup(handle);
    if (!h) return Fail(DosErrorInvalidHandle);
    if (!h->writable) return Fail(DosErrorAccessDenied);
    if (count == 0) {
        LONG high = 0;
        if (SetFilePointer(h->file, static_cast<LONG>(h->position), &high, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
            GetLastError() != NO_ERROR)
            return Fail(DosErrorWriteFault);
        if (!SetEndOfFile(h->file)) return Fail(DosErrorWriteFault);
        return Ok(0);
    }
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        OVERLAPPED at = {};
        at.Offset = h->position + done;
        DWORD n = 0;
        if (!WriteFile(h->file, p + done, count - done, &n, &at)) {
            const DWORD why = GetLastError();
            // A full disk: a short count.
            if (why == ERROR_DISK_FULL || why == ERROR_HANDLE_DISK_FULL) break;
            if (done == 0) return Fail(DosErrorWriteFault);
            break;
        }
        if (n == 0) break;
        done += n;
    }
    h->position += done;
    return Ok(static_cast<uint16_t>(done));
}

DosResult DosDelete(const char* path) {
    if (const uint16_t code = Resolve(path, 0, false)) return Fail(code);
    WinTarget& t = Targets[0];
    const DWORD attributes = Attributes(t);
    bool removed = false;
    DWORD why = ERROR_ACCESS_DENIED;
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        why = GetLastError();
    } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        // A junction or a folder link goes, never the folder it leads to.
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            removed = RemoveDirectoryW(t.name);
            why = GetLastError();
        }
    } else {
        removed = DeleteFileW(t.name);
        why = GetLastError();
    }
    WinReleaseTarget(t);
    return removed ? Ok(0) : Fail(DosCode(why, false));
}

DosResult DosRename(const char* oldPath, const char* newPath) {
    if (const uint16_t code = Resolve(oldPath, 0, false)) return Fail(code);
    if (const uint16_t code = Resolve(newPath, 1, false)) {
        WinReleaseTarget(Targets[0]);
        return Fail(code);
    }
    // DOS never renames over a file; nor does this.
    const bool done = MoveFileExW(Targets[0].name, Targets[1].name, 0);
    const DWORD why = GetLastError();
    WinReleaseTarget(Targets[0]);
    WinReleaseTarget(Targets[1]);
    return done ? Ok(0) : Fail(DosCode(why, false));
}

DosResult DosSeek(uint16_t handle, uint8_t origin, uint32_t offset, uint32_t* position) {
    Handle* h = Lookup(handle);
    if (!h) return Fail(DosErrorInvalidHandle);
    uint32_t base = 0;
    if (origin == DosSeekFromCurrent) {
        base = h->position;
    } else if (origin == DosSeekFromEnd) {
        base = GetFileSize(h->file, nullptr);
    } else if (origin != DosSeekFromStart) {
        return Fail(DosErrorInvalidFunction);
    }
    h->position = base + offset;  // 32-bit arithmetic, as DOS keeps the pointer
    *position = h->position;
    return Ok(static_cast<uint16_t>(h->position));
}

#ifndef SFX_WINDOWS_GUI
[[noreturn]] void DosTerminate(uint8_t code) {
    // Nothing stays held while the console waits for a key.
    WinForgetFolders();
    WinHoldConsole(code);
    RestoreKeyMode();
#ifdef SFX_INSTALLER
    ExitProcess(WinExitCodeFor(code));
#else
    ExitProcess(code);
#endif
}
#endif

#ifdef SFX_INSTALLER
#ifndef SFX_WINDOWS_GUI
void WinHandConsoleOver() {
#ifndef SFX_WINDOWS_GUI  // a window has no console to hand over
    FlushConsole();
    RestoreKeyMode();
#endif
}
#endif

void* WinHandleOf(uint16_t handle) {
    Handle* h = Lookup(handle);
    return h ? h->file : nullptr;
}
#endif

DosResult DosFindFirst(const char* path, uint16_t) {
    if (const uint16_t code = Resolve(path, 0, false)) return Fail(code == DosErrorLinkInPath ? code : uint16_t{DosErrorPathNotFound});
    WinTarget& t = Targets[0];
    WIN32_FILE_ATTRIBUTE_DATA data;
    const bool found = GetFileAttributesExW(t.name, GetFileExInfoStandard, &data);
    const DWORD why = GetLastError();
    const bool confined = t.confined;
    WinReleaseTarget(t);
    if (!found) return Fail(why == ERROR_PATH_NOT_FOUND ? DosErrorPathNotFound : DosErrorFileNotFound);
    // Below the destination a reparse point is found as the file it stands
    // for; a folder is not a file.
    const DWORD a = data.dwFileAttributes;
    if ((a & FILE_ATTRIBUTE_DIRECTORY) && !(confined && (a & FILE_ATTRIBUTE_REPARSE_POINT)))
        return Fail(DosErrorNoMoreFiles);
    uint8_t* dta = static_cast<uint8_t*>(TransferAddress);
    for (uint16_t i = 0; i < DosSearchRecordSize; ++i) dta[i] = 0;
    dta[DosFoundAttribute] = (a & FILE_ATTRIBUTE_READONLY) ? DosAttributeReadOnly : DosAttributeArchive;
    FILETIME local;
    WORD date = 0, time = 0;
    if (FileTimeToLocalFileTime(&data.ftLastWriteTime, &local)) FileTimeToDosDateTime(&local, &date, &time);
    dta[DosFoundTime] = static_cast<uint8_t>(time);
    dta[DosFoundTime + 1] = static_cast<uint8_t>(time >> 8);
    dta[DosFoundDate] = static_cast<uint8_t>(date);
    dta[DosFoundDate + 1] = static_cast<uint8_t>(date >> 8);
    for (int i = 0; i < 4; ++i) dta[DosFoundSize + i] = static_cast<uint8_t>(data.nFileSizeLow >> (8 * i));
    const char* base = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':') base = p + 1;
    for (int i = 0; i < DosFoundNameLength && base[i]; ++i) dta[DosFoundName + i] = static_cast<uint8_t>(base[i]);
    return Ok(0);
}

DosResult DosSetFileDateTime(uint16_t handle, uint16_t date, uint16_t time) {
    Handle* h = Lookup(handle);
    if (!h) return Fail(DosErrorInvalidHandle);
    if (!DosDateTimeIsValid(UnpackDosDateTime(date, time))) return Fail(DosErrorInvalidFunction);
    FILETIME local, utc;
    if (!DosDateTimeToFileTime(date, time, &local) || !LocalFileTimeToFileTime(&local, &utc))
        return Fail(DosErrorInvalidFunction);
    if (!SetFileTime(h->file, nullptr, nullptr, &utc)) return Fail(DosCode(GetLastError(), false));
    return Ok(0);
}

void DosConfineBelow(const char* destDir) { WinConfineBelow(destDir); }

#ifdef SFX_EXTENSION_RECORDS
// ---- what the extension records ask for ---------------------------------

void DosUseLongNames(uint8_t on) { WinUseLongNames(on != 0); }

// Windows has no permission bits: a record's mode is not applied, not even
// as the read-only attribute, which would make the file one that the stub
// itself may not replace or remove on a later run.
void DosSetCreateMode(uint16_t) {}

DosResult DosReplaceFile(const char* fromPath, const char* toPath) {
    DosDelete(toPath);
    return DosRename(fromPath, toPath);
}

namespace {

// A file time (100-nanosecond steps from 1601 in 64 bits) from seconds
// since 1970 UTC; false out of its range.
bool FileTimeOf(uint32_t secondsLow, int32_t secondsHigh, uint32_t nanoseconds, FILETIME* when) {
    constexpr int64_t From1601 = 11644473600LL;
    constexpr int64_t Latest = 0x7FFFFFFFFFFFFFFFLL / 10000000 - From1601 - 1;
    const int64_t seconds = static_cast<int64_t>(secondsHigh) * 4294967296LL + secondsLow;
    if (seconds < -From1601 || seconds > Latest || nanoseconds >= 1000000000u) return false;
    const uint64_t ticks = static_cast<uint64_t>(seconds + From1601) * 10000000u + nanoseconds / 100;
    when->dwLowDateTime = static_cast<DWORD>(ticks);
    when->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return true;
}

// Sets the modification time of the open file; 0 or the DOS code of the
// failure.
uint16_t SetTimeOfFile(HANDLE file, uint32_t secondsLow, int32_t secondsHigh, uint32_t nanoseconds) {
    FILETIME when;
    if (!FileTimeOf(secondsLow, secondsHigh, nanoseconds, &when)) return DosErrorInvalidFunction;
    return SetFileTime(file, nullptr, nullptr, &when) ? 0 : DosCode(GetLastError(), false);
}

}  // namespace

DosResult DosSetFileTimeExact(uint16_t handle, uint32_t secondsLow, int32_t secondsHigh, uint32_t nanoseconds) {
    Handle* h = Lookup(handle);
    if (!h) return Fail(DosErrorInvalidHandle);
    const uint16_t code = SetTimeOfFile(h->file, secondsLow, secondsHigh, nanoseconds);
    return code ? Fail(code) : Ok(0);
}

// The Windows stubs make no read-only file (they keep no mode bits); one
// made otherwise stays, as Windows keeps it from being replaced.
DosResult DosOpenToReplace(const char* path) { return DosOpenFile(path, DosOpenWrite); }

#ifndef SFX_WINDOWS_GUI
void DosConsoleCopyLine() { CopyLine = true; }

void DosConsoleToErrors(uint8_t on) {
    FlushConsole();
    OutputIsErrors = on != 0;
    DWORD mode = 0;
    Output = GetStdHandle(on ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    OutputIsConsole = Output && Output != INVALID_HANDLE_VALUE && GetConsoleMode(Output, &mode);
}

void DosDisplayUtf8(const uint8_t* text, uint16_t length) {
    if (!OutputIsConsole) {
        CopyToErrors(text, length);
        for (uint16_t i = 0; i < length; ++i) {
            if (ByteFill == static_cast<uint16_t>(sizeof ByteBuffer)) FlushConsole();
            ByteBuffer[ByteFill++] = text[i];
        }
        return;
    }
    // To the console as UTF-16; a byte that starts no character shows as
    // U+FFFD, as a terminal would show it.
    for (uint16_t i = 0; i < length;) {
        uint16_t used = 1;
        uint32_t code = Utf8DisplayedCode(text + i, static_cast<uint32_t>(length - i), &used);
        i = static_cast<uint16_t>(i + used);
        if (WideFill + 2 > static_cast<uint16_t>(sizeof WideBuffer / sizeof WideBuffer[0])) FlushConsole();
        if (code >= 0x10000) {
            code -= 0x10000;
            WideBuffer[WideFill++] = static_cast<wchar_t>(0xD800 + (code >> 10));
            WideBuffer[WideFill++] = static_cast<wchar_t>(0xDC00 + (code & 0x3FF));
        } else {
            WideBuffer[WideFill++] = static_cast<wchar_t>(code);
        }
    }
}
#endif
#endif

uint16_t DosGetPsp() { return WinProgramSegment(); }

#ifdef SFX_METHOD14
uint8_t* DosMapDictionary(uint32_t bytes) {
    return static_cast<uint8_t*>(VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
}

// The block is left to the end of the process: the stub keeps one while
// the groups behind fit in it (a maker's first group is its largest), and
// the release call alone would take the image over its size budget.
void DosUnmapDictionary(uint8_t*, uint32_t) {}
#endif
const uint8_t* DosCommandTail() { return CommandTail; }
const uint8_t* DosEnvironment() { return Environment; }

// ---- the folders and links of a tree --------------------------------------
#ifndef SFX_WITHOUT_TREE_ENTRIES

namespace {

// Sets the modification time of what stands at name, itself (a link is
// not followed); 0 or the DOS code of the failure.
uint16_t SetTimeOf(const wchar_t* name, uint32_t secondsLow, int32_t secondsHigh, uint32_t nanoseconds) {
    HANDLE h = CreateFileW(name, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return DosCode(GetLastError(), false);
    const uint16_t code = SetTimeOfFile(h, secondsLow, secondsHigh, nanoseconds);
    CloseHandle(h);
    return code;
}

FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info) {
    return FileIdentity{info.dwVolumeSerialNumber, 0, info.nFileIndexLow, info.nFileIndexHigh};
}

// Whether the object at name, not followed, is the regular file of
// identity file.
bool IsTheFile(const wchar_t* name, const FileIdentity& file) {
    HANDLE h = CreateFileW(name, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool got = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    return got && !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
           SameFile(IdentityOf(info), file);
}

// Makes a link at a scratch name beside t, its name with ".$$0" (to
// ".$$9") behind it, into scratch: a symbolic link holding text (with
// flags), or, with text null, a second name of the file at from. 0, or the DOS code of the
// failure: DosErrorFileExists when a folder stands at t, or anything
// without replace (it is kept); DosErrorNoLinks when the system makes no
// such link (no right, no developer mode, a file system without them).
uint16_t MakeScratch(const WinTarget& t, bool replace, wchar_t* scratch, const wchar_t* text, DWORD flags,
                     const wchar_t* from) {
    const DWORD a = Attributes(t);
    if (a != INVALID_FILE_ATTRIBUTES &&
        (!replace || ((a & FILE_ATTRIBUTE_DIRECTORY) && !(a & FILE_ATTRIBUTE_REPARSE_POINT))))
        return DosErrorFileExists;
    uint32_t n = 0;
    for (; t.name[n]; ++n) scratch[n] = t.name[n];
    if (n + 5 > WinPathMax) return DosErrorNameRefused;
    for (const wchar_t c : L".$$0") scratch[n++] = c;  // with its NUL
    wchar_t& digit = scratch[n - 2];
    // A name left by a run that was stopped is passed over: .$$0 to .$$9.
    DWORD why = ERROR_ALREADY_EXISTS;
    for (; why == ERROR_ALREADY_EXISTS && digit <= L'9'; ++digit) {
        if (text ? CreateSymbolicLinkW(scratch, text, flags) : CreateHardLinkW(scratch, from, nullptr)) {
            // A system that says yes and makes nothing (Wine's) has made no
            // link.
            if (!text || Has(GetFileAttributesW(scratch), FILE_ATTRIBUTE_REPARSE_POINT)) return 0;
            DeleteFileW(scratch);
            return DosErrorNoLinks;
        }
        why = GetLastError();
    }
    if (why == ERROR_PRIVILEGE_NOT_HELD || why == ERROR_INVALID_PARAMETER || why == ERROR_NOT_SUPPORTED ||
        why == ERROR_CALL_NOT_IMPLEMENTED || why == ERROR_INVALID_FUNCTION)
        return DosErrorNoLinks;
    return DosCode(why, true);
}

// The link made at scratch takes the place of what stands at t, or is
// removed again; 0 or the DOS code of the failure.
uint16_t PutInPlace(const WinTarget& t, const wchar_t* scratch) {
    if (MoveFileExW(scratch, t.name, MOVEFILE_REPLACE_EXISTING)) return 0;
    const DWORD why = GetLastError();
    if (!DeleteFileW(scratch)) RemoveDirectoryW(scratch);
    return DosCode(why, true);
}

}  // namespace

DosResult DosMakeLink(const char* path, const char* target, uint8_t replace, uint8_t timed, uint32_t secondsLow,
                      int32_t secondsHigh, uint32_t nanoseconds) {
    if (const uint16_t code = Resolve(path, 0, true)) return Fail(code);
    WinTarget& t = Targets[0];
    // The target as Windows spells it: UTF-16, backslashes between names.
    wchar_t wide[WinPathMax];
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, target, -1, wide, WinPathMax);
    if (n <= 0) {
        WinReleaseTarget(t);
        return Fail(DosErrorNameRefused);
    }
    for (int i = 0; i < n; ++i)
        if (wide[i] == L'/') wide[i] = L'\\';
    // A link to a folder is a folder link on Windows: the target is looked
    // at from the link's own folder.
    wchar_t beside[WinPathMax];
    DWORD flags = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
    uint32_t folderLength = 0;
    for (uint32_t i = 0; t.name[i]; ++i)
        if (t.name[i] == L'\\') folderLength = i + 1;
    if (folderLength + static_cast<uint32_t>(n) < WinPathMax) {
        for (uint32_t i = 0; i < folderLength; ++i) beside[i] = t.name[i];
        for (int i = 0; i < n; ++i) beside[folderLength + static_cast<uint32_t>(i)] = wide[i];
        const DWORD a = GetFileAttributesW(beside);
        if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
    }
    // Made under a scratch name and then moved into place: what stood there
    // stays when no link can be made.
    uint16_t code = MakeScratch(t, replace != 0, beside, wide, flags, nullptr);
    if (!code) {
        // The link's own time, set on the link opened as itself.
        if (timed) SetTimeOf(beside, secondsLow, secondsHigh, nanoseconds);
        code = PutInPlace(t, beside);
    }
    WinReleaseTarget(t);
    return code ? Fail(code) : Ok(0);
}

DosResult DosMakeHardLink(const char* existing, const char* path, uint8_t replace, const FileIdentity& file) {
    if (const uint16_t code = Resolve(existing, 0, false)) return Fail(code);
    if (const uint16_t code = Resolve(path, 1, true)) {
        WinReleaseTarget(Targets[0]);
        return Fail(code);
    }
    static wchar_t scratch[WinPathMax];
    uint16_t code = MakeScratch(Targets[1], replace != 0, scratch, nullptr, 0, Targets[0].name);
    // The object linked, judged under the scratch name, which is the
    // stub's: a file swapped in at existing since it was looked at keeps
    // no second name.
    if (!code && !IsTheFile(scratch, file)) {
        DeleteFileW(scratch);
        code = DosErrorNotOurs;
    } else if (!code) {
        code = PutInPlace(Targets[1], scratch);
    }
    WinReleaseTarget(Targets[0]);
    WinReleaseTarget(Targets[1]);
    return code ? Fail(code) : Ok(0);
}

DosResult DosFileIdentity(uint16_t handle, FileIdentity* identity) {
    Handle* h = Lookup(handle);
    BY_HANDLE_FILE_INFORMATION info;
    if (!h || !GetFileInformationByHandle(h->file, &info)) return Fail(DosErrorInvalidHandle);
    *identity = IdentityOf(info);
    return Ok(0);
}

// Windows keeps no permission bits: only the time is set.
DosResult DosSetFolderDetails(const char* path, uint8_t which, uint16_t, uint32_t secondsLow, int32_t secondsHigh,
                              uint32_t nanoseconds) {
    if (!(which & FolderTime)) return Ok(0);
    if (const uint16_t code = Resolve(path, 0, false)) return Fail(code);
    const uint16_t code = SetTimeOf(Targets[0].name, secondsLow, secondsHigh, nanoseconds);
    WinReleaseTarget(Targets[0]);
    return code ? Fail(code) : Ok(0);
}
#endif
