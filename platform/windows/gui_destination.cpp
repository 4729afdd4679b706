#include "platform/windows/gui_destination.h"

#include <windows.h>

#include "format/archive_record.h"
#ifdef SFX_EXTENSION_RECORDS
#include "driver/records.h"
#endif

namespace {

wchar_t Module[GuiPathMax];

const wchar_t* ModuleName() {
    const DWORD n = GetModuleFileNameW(nullptr, Module, GuiPathMax);
    Module[n < GuiPathMax ? n : GuiPathMax - 1] = 0;
    return Module;
}

// Where the last component of path begins.
uint16_t LastComponent(const wchar_t* path) {
    uint16_t at = 0;
    for (uint16_t i = 0; path[i]; ++i)
        if (path[i] == L'\\' || path[i] == L'/' || path[i] == L':') at = static_cast<uint16_t>(i + 1);
    return at;
}

void Copy(const wchar_t* from, uint16_t count, wchar_t* out, uint16_t room) {
    uint16_t i = 0;
    for (; i < count && from[i] && i + 1 < room; ++i) out[i] = from[i];
    out[i] = 0;
}

bool IsFolder(const wchar_t* path) {
    const DWORD a = GetFileAttributesW(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// The archive record's text of the field bit, as UTF-16; false without one.
bool ArchiveText(uint32_t bit, wchar_t* out, uint16_t room) {
#ifdef SFX_EXTENSION_RECORDS
    const ArchiveExtension* a = Driver.CurrentArchive;
    if (!a || !(a->has & bit) || room == 0) return false;
    const bool title = bit == HasArchiveTitle;
    const uint8_t* text = title ? a->title : a->destination;
    const int length = title ? a->titleLength : a->destinationLength;
    const int n = MultiByteToWideChar(CP_UTF8, 0, reinterpret_cast<const char*>(text), length, out, room - 1);
    if (n <= 0) return false;
    out[n] = 0;
    return true;
#else
    (void)bit, (void)out, (void)room;
    return false;
#endif
}

}  // namespace

void GuiDefaultTitle(wchar_t* title, uint16_t room) {
    if (ArchiveText(HasArchiveTitle, title, room)) return;
    const wchar_t* path = ModuleName();
    const wchar_t* name = path + LastComponent(path);
    uint16_t length = 0, dot = 0;
    for (; name[length]; ++length)
        if (name[length] == L'.') dot = length;
    Copy(name, dot ? dot : length, title, room);
}

void GuiDefaultDestination(wchar_t* folder, uint16_t room) {
    static wchar_t named[GuiPathMax];
    if (ArchiveText(HasArchiveDestination, named, GuiPathMax)) {
        const DWORD n = ExpandEnvironmentStringsW(named, folder, room);
        if (n > 0 && n <= room) return;
    }
    const wchar_t* path = ModuleName();
    uint16_t end = LastComponent(path);
    // C:\SETUP.EXE stands in C:\, C:\A\SETUP.EXE in C:\A.
    if (end > 1 && path[end - 1] == L'\\' && path[end - 2] != L':') --end;
    Copy(path, end, folder, room);
}

bool GuiArchiveWantsTemporary() {
#ifdef SFX_EXTENSION_RECORDS
    const ArchiveExtension* a = Driver.CurrentArchive;
    return a && (a->has & HasArchiveFlags) && (a->flags & ArchiveFlagTemp);
#else
    return false;
#endif
}

bool GuiFullName(const wchar_t* path, wchar_t* out, uint16_t room) {
    const DWORD n = GetFullPathNameW(path, room, out, nullptr);
    return n > 0 && n < room;
}

bool GuiEnterDestination(const wchar_t* folder) {
    static wchar_t full[GuiPathMax];
    if (!GuiFullName(folder, full, GuiPathMax)) return false;
    // Each missing level in turn, from the root's first folder on.
    for (uint16_t i = 0; full[i]; ++i) {
        if (i < 3 || full[i] != L'\\') continue;
        full[i] = 0;
        if (!IsFolder(full)) CreateDirectoryW(full, nullptr);
        full[i] = L'\\';
    }
    if (!IsFolder(full)) CreateDirectoryW(full, nullptr);
    return IsFolder(full) && SetCurrentDirectoryW(full);
}
