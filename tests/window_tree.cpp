// A Windows console program for the tests of the windowed stubs, run under
// the same Wine as they are: it prints every visible top-level window and
// its children, one line each, tab-separated: depth, the X window that Wine
// shows it in (top level only, else 0), class, control id, visible,
// enabled, and the text as WM_GETTEXT gives it (so an edit box's own
// contents), with \ CR LF TAB written as \\ \r \n \t. UTF-8.
#include <windows.h>

#include <cstdio>

namespace {

void Escaped(const wchar_t* text) {
    char bytes[8];
    for (const wchar_t* p = text; *p; ++p) {
        if (*p == L'\\') std::fputs("\\\\", stdout);
        else if (*p == L'\r') std::fputs("\\r", stdout);
        else if (*p == L'\n') std::fputs("\\n", stdout);
        else if (*p == L'\t') std::fputs("\\t", stdout);
        else {
            const int n = WideCharToMultiByte(CP_UTF8, 0, p, (*p >= 0xD800 && *p <= 0xDBFF && p[1]) ? 2 : 1, bytes,
                                              sizeof bytes, nullptr, nullptr);
            std::fwrite(bytes, 1, n > 0 ? n : 0, stdout);
            if (*p >= 0xD800 && *p <= 0xDBFF && p[1]) ++p;
        }
    }
}

void Print(HWND w, int depth) {
    static wchar_t text[65536];
    DWORD_PTR got = 0;
    text[0] = 0;
    if (!SendMessageTimeoutW(w, WM_GETTEXT, sizeof text / sizeof text[0], reinterpret_cast<LPARAM>(text),
                             SMTO_ABORTIFHUNG, 2000, &got))
        text[0] = 0;
    wchar_t cls[256];
    if (!GetClassNameW(w, cls, 256)) cls[0] = 0;
    const auto x = depth == 0 ? reinterpret_cast<uintptr_t>(GetPropA(w, "__wine_x11_whole_window")) : 0;
    std::printf("%d\t%lu\t", depth, static_cast<unsigned long>(x));
    Escaped(cls);
    std::printf("\t%d\t%d\t%d\t", GetDlgCtrlID(w), IsWindowVisible(w) ? 1 : 0, IsWindowEnabled(w) ? 1 : 0);
    Escaped(text);
    std::printf("\n");
    for (HWND c = GetWindow(w, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) Print(c, depth + 1);
}

BOOL CALLBACK Top(HWND w, LPARAM) {
    if (IsWindowVisible(w)) Print(w, 0);
    return TRUE;
}

}  // namespace

int main() {
    EnumWindows(Top, 0);
    std::fflush(stdout);
    return 0;
}
