#include "platform/windows/win_paths.h"

#include <windows.h>

#include "format/cp437.h"
#include "format/member_path.h"

namespace {

// Meaningful only while Confined is true.
char ConfinedPrefix[WinPathMax];
uint16_t ConfinedLength;
bool Confined;

char ProgramDos[WinPathMax];
wchar_t ProgramWide[WinPathMax];

// The kept folders (win_paths.h): KeptHandles[k] is the folder whose name
// is KeptName up to KeptEnds[k], the separator behind it.
wchar_t KeptName[WinPathMax];
uint16_t KeptEnds[WinHeldFolderLimit];
void* KeptHandles[WinHeldFolderLimit];
uint16_t KeptCount;
uint16_t KeptRest;  // where the part below the destination begins in KeptName
bool KeptLent;
bool KeptForgotten;  // forgotten while lent: closed when the target is released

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

// A text shorter than the prefix fails at its own terminator, so nothing is read past its end.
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
    // A separator here marks an absolute path when the prefix is empty, or the root behind a bare
    // drive: with C: as prefix, C:\A is not below it.
    if (*rest == 0 || IsSeparator(*rest)) return nullptr;
#ifdef SFX_EXTENSION_RECORDS
    // A long name is below the destination whatever it starts with: "c:"
    // there is refused, never taken for a drive.
    if (ConfinedLength == 0 && HasDrive(dos) && !LongNames) return nullptr;
#else
    if (ConfinedLength == 0 && HasDrive(dos)) return nullptr;
#endif
    // The prefix must end at a boundary: with OUT, the path OUTER would otherwise count as ER
    // below it.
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

// Names from this length on are given in the \\?\ form: below it the
// system takes any name (CreateDirectoryW's limit is MAX_PATH less 12), at
// and above it only that form, where the system does not take long names
// of its own accord.
constexpr uint16_t LongFormFrom = MAX_PATH - 12;

// name in the \\?\ form when it is that long: the full name of its first
// *rest units (the destination, or all of a name outside it), then the
// rest with backslashes between its parts; *rest: where the rest now
// begins. False when it does not fit.
bool LongForm(wchar_t* name, uint16_t* rest) {
    uint16_t length = 0;
    while (name[length]) ++length;
    if (length < LongFormFrom) return true;
    if (name[0] == L'\\' && name[1] == L'\\' && (name[2] == L'?' || name[2] == L'.') && name[3] == L'\\') return true;
    static wchar_t head[WinPathMax];
    static wchar_t full[WinPathMax];
    uint16_t h = 0;
    for (; h < *rest; ++h) head[h] = name[h];
    if (h == 0) head[h++] = L'.';
    head[h] = 0;
    DWORD n = GetFullPathNameW(head, WinPathMax, full, nullptr);
    if (n == 0 || n + 1 >= WinPathMax) return false;
    if (*rest < length && full[n - 1] != L'\\') full[n++] = L'\\';
    // Behind \\?\ the system changes nothing: a UNC name takes its own form.
    const bool unc = full[0] == L'\\' && full[1] == L'\\';
    const wchar_t* prefix = unc ? L"\\\\?\\UNC" : L"\\\\?\\";
    uint16_t p = 0;
    while (prefix[p]) ++p;
    const uint16_t from = unc ? 1 : 0;
    const uint32_t total = p + (n - from) + (length - *rest);
    if (total + 1 >= WinPathMax) return false;
    // The rest moves to its place first (it may move either way).
    const uint16_t to = static_cast<uint16_t>(p + n - from);
    if (to > *rest) {
        for (uint16_t i = length; i > *rest; --i) name[to + i - 1 - *rest] = name[i - 1];
    } else {
        for (uint16_t i = *rest; i < length; ++i) name[to + i - *rest] = name[i];
    }
    for (uint16_t i = 0; i < p; ++i) name[i] = prefix[i];
    for (uint16_t i = from; i < n; ++i) name[p + i - from] = full[i];
    name[total] = 0;
    for (uint16_t i = to; i < total; ++i)
        if (name[i] == L'/') name[i] = L'\\';
    *rest = to;
    return true;
}

void Release(void** held, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) CloseHandle(held[i]);
}

// The folders target opened itself (behind the kept ones it took).
void ReleaseOwn(WinTarget& target) {
    Release(target.held + target.borrowed, static_cast<uint16_t>(target.heldCount - target.borrowed));
    target.heldCount = 0;
    target.borrowed = 0;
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
    WinForgetFolders();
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

// Both copies are cut to fit and always terminated; WinWidePath relies on that when it copies
// ProgramWide without a bound.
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
    target.borrowed = 0;
    target.lends = false;
    if (const uint32_t error = WinWidePath(dos, target.name)) return error;
    const bool below = BelowDestination(dos) != nullptr;
    // Outside the destination all of the name is taken as the system takes it.
    uint16_t restStart = ConfinedLength;
    if (!below)
        for (restStart = 0; target.name[restStart];) ++restStart;
    if (!LongForm(target.name, &restStart)) return ERROR_FILENAME_EXCED_RANGE;
    if (!below) return 0;
    target.confined = true;
    target.rest = restStart;
    // The kept folders serve while the path runs through them, unless
    // another target has them now.
    const bool lends = !KeptLent;
    bool onKept = lends && restStart == KeptRest;
    for (uint16_t k = 0; onKept && k < restStart; ++k) onKept = target.name[k] == KeptName[k];

    // target.name holds the whole path; each folder below the destination is
    // opened through the name cut short behind it.
    uint16_t componentStart = restStart;
    for (uint16_t i = restStart;; ++i) {
        const wchar_t c = target.name[i];
        if (c != 0 && c != L'\\' && c != L'/') continue;
        const uint16_t length = static_cast<uint16_t>(i - componentStart);
        const wchar_t* component = target.name + componentStart;
        const bool dots = (length == 1 && component[0] == L'.') ||
                          (length == 2 && component[0] == L'.' && component[1] == L'.');
        if (dots || (c != 0 && length == 0)) {
            ReleaseOwn(target);
            return WinLinkInPath;
        }
        if (c == 0) break;
        if (target.heldCount == WinHeldFolderLimit) {
            ReleaseOwn(target);
            return ERROR_FILENAME_EXCED_RANGE;
        }
        const uint16_t level = target.heldCount;
        if (onKept && level < KeptCount && KeptEnds[level] == i) {
            uint16_t k = componentStart;
            while (k <= i && target.name[k] == KeptName[k]) ++k;
            onKept = k > i;
        } else {
            onKept = false;
        }
        if (onKept) {
            // Held since it was checked: nothing can have taken its place.
            target.held[target.heldCount++] = KeptHandles[level];
            target.borrowed = target.heldCount;
            componentStart = static_cast<uint16_t>(i + 1);
            continue;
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
            ReleaseOwn(target);
            return error;
        }
        componentStart = static_cast<uint16_t>(i + 1);
    }
    if (lends) {
        target.lends = true;
        KeptLent = true;
    }
    return 0;
}

void WinReleaseTarget(WinTarget& target) {
    if (!target.lends) {
        ReleaseOwn(target);
        return;
    }
    target.lends = false;
    KeptLent = false;
    // A path that left the kept folders takes their place from there; one
    // that ended on them leaves the deeper ones kept.
    const uint16_t from = target.borrowed;
    if (target.heldCount > from) {
        Release(KeptHandles + from, static_cast<uint16_t>(KeptCount - from));
        uint16_t level = 0;
        for (uint16_t i = target.rest; level < target.heldCount; ++i) {
            const wchar_t c = target.name[i];
            KeptName[i] = c;
            if (c != L'\\' && c != L'/') continue;
            if (level >= from) {
                KeptEnds[level] = i;
                KeptHandles[level] = target.held[level];
            }
            ++level;
        }
        for (uint16_t i = 0; i < target.rest; ++i) KeptName[i] = target.name[i];
        KeptRest = target.rest;
        KeptCount = target.heldCount;
    }
    target.heldCount = 0;
    target.borrowed = 0;
    if (KeptForgotten) WinForgetFolders();
}

void WinForgetFolders() {
    KeptForgotten = KeptLent;
    if (KeptLent) return;
    Release(KeptHandles, KeptCount);
    KeptCount = 0;
}
