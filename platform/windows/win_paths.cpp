#include "platform/windows/win_paths.h"

#include <windows.h>

#include "format/cp437.h"
#include "format/member_path.h"

namespace {

char ConfinedPrefix[WinPathMax];
uint16_t ConfinedLength;
bool Confined;

char ProgramDos[WinPathMax];
wchar_t ProgramWide[WinPathMax];

#ifdef SFX_EXTENSION_RECORDS
bool LongNames;
#endif

bool HasDrive(const char* dos) {
    return ((dos[0] >= 'A' && dos[0] <= 'Z') || (dos[0] >= 'a' && dos[0] <= 'z')) && dos[1] == ':';
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool Same(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

bool StartsWith(const char* text, const char* prefix, uint16_t length) {
    for (uint16_t i = 0; i < length; ++i)
        if (text[i] != prefix[i]) return false;
    return true;
}

wchar_t Glyph(uint8_t b) { return b < 0x80 ? static_cast<wchar_t>(b) : static_cast<wchar_t>(Cp437Glyphs[b - 0x80]); }

// The part of dos below the destination, or null when dos is not below it
// (the destination itself, a path that only shares its first letters, and
// with no destination word an absolute path are the user's own).
const char* BelowDestination(const char* dos) {
    if (!Confined || Same(dos, ProgramDos) || !StartsWith(dos, ConfinedPrefix, ConfinedLength)) return nullptr;
    const char* rest = dos + ConfinedLength;
    if (*rest == 0 || IsSeparator(*rest)) return nullptr;
#ifdef SFX_EXTENSION_RECORDS
    // A long name is below the destination whatever it starts with: "c:"
    // there is refused, never taken for a drive.
    if (ConfinedLength == 0 && HasDrive(dos) && !LongNames) return nullptr;
#else
    if (ConfinedLength == 0 && HasDrive(dos)) return nullptr;
#endif
    if (ConfinedLength > 0 && !IsSeparator(ConfinedPrefix[ConfinedLength - 1]) &&
        ConfinedPrefix[ConfinedLength - 1] != ':')
        return nullptr;
    return rest;
}

#ifdef SFX_EXTENSION_RECORDS
bool Forbidden(uint8_t c) {
    return c == ':' || c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*';
}

// The UTF-8 long name at name, backslashes between its components, as
// UTF-16 at out + *n; 0, ERROR_FILENAME_EXCED_RANGE or WinNameRefused.
uint32_t WideLongName(const uint8_t* name, wchar_t* out, uint16_t* n) {
    const uint8_t* component = name;
    for (const uint8_t* s = name;;) {
        const uint8_t c = *s;
        if (c == 0 || c == '\\') {
            const uint16_t length = static_cast<uint16_t>(s - component);
            if (length > 0 && (s[-1] == '.' || s[-1] == ' ')) return WinNameRefused;
            if (length > 0 && IsWindowsDeviceName(reinterpret_cast<const char*>(component), length, true))
                return WinNameRefused;
            if (c == 0) return 0;
            if (*n + 1 >= WinPathMax) return ERROR_FILENAME_EXCED_RANGE;
            out[(*n)++] = L'\\';
            component = ++s;
            continue;
        }
        if (Forbidden(c) || c < 0x20 || c == 0x7F) return WinNameRefused;
        uint32_t code = c;
        uint8_t more = 0;
        if (c >= 0xF0 && c <= 0xF4) code = c & 0x07, more = 3;
        else if (c >= 0xE0) code = c & 0x0F, more = 2;
        else if (c >= 0xC2 && c <= 0xDF) code = c & 0x1F, more = 1;
        else if (c >= 0x80) return WinNameRefused;
        ++s;
        for (uint8_t i = 0; i < more; ++i, ++s) {
            if ((*s & 0xC0) != 0x80) return WinNameRefused;
            code = (code << 6) | (*s & 0x3F);
        }
        const uint32_t least[4] = {0, 0x80, 0x800, 0x10000};
        if (code < least[more] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return WinNameRefused;
        if (*n + 2 >= WinPathMax) return ERROR_FILENAME_EXCED_RANGE;
        if (code >= 0x10000) {
            code -= 0x10000;
            out[(*n)++] = static_cast<wchar_t>(0xD800 + (code >> 10));
            out[(*n)++] = static_cast<wchar_t>(0xDC00 + (code & 0x3FF));
        } else {
            out[(*n)++] = static_cast<wchar_t>(code);
        }
    }
}

#endif

void Release(void** held, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) CloseHandle(held[i]);
}

}  // namespace

uint32_t WinWidePath(const char* dos, wchar_t* out) {
    if (ProgramDos[0] && Same(dos, ProgramDos)) {
        uint16_t i = 0;
        for (; ProgramWide[i]; ++i) out[i] = ProgramWide[i];
        out[i] = 0;
        return 0;
    }
#ifdef SFX_EXTENSION_RECORDS
    const char* longName = LongNames ? BelowDestination(dos) : nullptr;
#else
    const char* longName = nullptr;
#endif
    uint16_t n = 0;
    for (; dos[n] && dos + n != longName; ++n) {
        if (n + 1 >= WinPathMax) return ERROR_FILENAME_EXCED_RANGE;
        out[n] = Glyph(static_cast<uint8_t>(dos[n]));
    }
    // Below the destination, what Windows alone takes for a device (COM²,
    // CONIN$) is refused in 8.3 names too; DOS's own devices were refused
    // before.
    if (const char* below = longName ? nullptr : BelowDestination(dos)) {
        for (const char* component = below;;) {
            const char* end = component;
            while (*end && *end != '\\') ++end;
            if (IsWindowsDeviceName(component, static_cast<uint16_t>(end - component), false)) return WinNameRefused;
            if (!*end) break;
            component = end + 1;
        }
    }
#ifdef SFX_EXTENSION_RECORDS
    if (longName) {
        const uint32_t error = WideLongName(reinterpret_cast<const uint8_t*>(longName), out, &n);
        if (error) return error;
    }
#endif
    out[n] = 0;
    return 0;
}

#ifdef SFX_EXTENSION_RECORDS
void WinUseLongNames(bool on) { LongNames = on; }
#endif

void WinConfineBelow(const char* dosPrefix) {
    Confined = false;
    if (!dosPrefix) return;
    uint16_t n = 0;
    while (dosPrefix[n]) {
        if (n + 1 >= WinPathMax) return;
        ConfinedPrefix[n] = dosPrefix[n];
        ++n;
    }
    ConfinedPrefix[n] = 0;
    ConfinedLength = n;
    Confined = true;
}

void WinSetProgramPath(const char* dos, const wchar_t* wide) {
    uint16_t i = 0;
    for (; dos[i] && i + 1 < WinPathMax; ++i) ProgramDos[i] = dos[i];
    ProgramDos[i] = 0;
    for (i = 0; wide[i] && i + 1 < WinPathMax; ++i) ProgramWide[i] = wide[i];
    ProgramWide[i] = 0;
}

uint32_t WinResolvePath(const char* dos, WinTarget& target) {
    target.confined = false;
    target.heldCount = 0;
    if (const uint32_t error = WinWidePath(dos, target.name)) return error;
    if (!BelowDestination(dos)) return 0;
    target.confined = true;

    // target.name holds the whole path; each folder below the destination is
    // opened through the name cut short behind it.
    const uint16_t restStart = ConfinedLength;
    uint16_t componentStart = restStart;
    for (uint16_t i = restStart;; ++i) {
        const wchar_t c = target.name[i];
        if (c != 0 && c != L'\\' && c != L'/') continue;
        const uint16_t length = static_cast<uint16_t>(i - componentStart);
        const wchar_t* component = target.name + componentStart;
        const bool dots = (length == 1 && component[0] == L'.') ||
                          (length == 2 && component[0] == L'.' && component[1] == L'.');
        if (dots || (c != 0 && length == 0)) {
            Release(target.held, target.heldCount);
            target.heldCount = 0;
            return WinLinkInPath;
        }
        if (c == 0) break;
        if (target.heldCount == WinHeldFolderLimit) {
            Release(target.held, target.heldCount);
            target.heldCount = 0;
            return ERROR_FILENAME_EXCED_RANGE;
        }
        target.name[i] = 0;
        // With data access (listing) the open takes part in sharing, so
        // leaving out delete sharing keeps others from renaming the folder.
        HANDLE folder = CreateFileW(target.name, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        target.name[i] = c;
        uint32_t error = 0;
        BY_HANDLE_FILE_INFORMATION info;
        if (folder == INVALID_HANDLE_VALUE) {
            error = GetLastError();
            // A folder that exists but cannot be held (opened elsewhere
            // without sharing) is still checked by its attributes.
            if (error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED) {
                target.name[i] = 0;
                const DWORD attributes = GetFileAttributesW(target.name);
                target.name[i] = c;
                if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
                    error = WinLinkInPath;
            }
        } else if (!GetFileInformationByHandle(folder, &info)) {
            error = GetLastError();
            CloseHandle(folder);
        } else if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            error = WinLinkInPath;
            CloseHandle(folder);
        } else if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            error = ERROR_PATH_NOT_FOUND;
            CloseHandle(folder);
        } else {
            target.held[target.heldCount++] = folder;
        }
        if (error) {
            if (error == ERROR_FILE_NOT_FOUND) error = ERROR_PATH_NOT_FOUND;
            Release(target.held, target.heldCount);
            target.heldCount = 0;
            return error;
        }
        componentStart = static_cast<uint16_t>(i + 1);
    }
    return 0;
}

void WinReleaseTarget(WinTarget& target) {
    Release(target.held, target.heldCount);
    target.heldCount = 0;
}
