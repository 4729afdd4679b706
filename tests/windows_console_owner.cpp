// A Windows program for the console tests, run under Wine: it gives the
// program it starts a console window of its own, as Windows does for a
// program started from Explorer ("own"), or shares its own console with it,
// as a shell does ("shared"); puts the given keys into the console's input
// before the program runs; then reads the window's text while the program
// runs. When "Press any key to close this window." shows, it presses a key
// (again, until the program ends). It prints "prompt" or "no prompt", then
// "exit=N" with the program's exit status.
//
//   console-owner.exe own|shared KEYS COMMAND-LINE
#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {

void Key(HANDLE in, wchar_t c) {
    INPUT_RECORD r[2] = {};
    for (int i = 0; i < 2; ++i) {
        r[i].EventType = KEY_EVENT;
        r[i].Event.KeyEvent.bKeyDown = i == 0;
        r[i].Event.KeyEvent.wRepeatCount = 1;
        r[i].Event.KeyEvent.uChar.UnicodeChar = c;
    }
    DWORD n = 0;
    WriteConsoleInputW(in, r, 2, &n);
}

bool ScreenShows(HANDLE out, const wchar_t* text) {
    static wchar_t screen[80 * 50 + 1];
    DWORD n = 0;
    if (!ReadConsoleOutputCharacterW(out, screen, 80 * 50, COORD{0, 0}, &n)) return false;
    screen[n] = 0;
    return std::wcsstr(screen, text) != nullptr;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) {
        std::printf("usage: console-owner own|shared KEYS COMMAND-LINE\n");
        return 2;
    }
    const bool own = std::wcscmp(argv[1], L"own") == 0;
    FreeConsole();
    if (!AllocConsole()) {
        std::printf("no console: %lu\n", GetLastError());
        return 3;
    }
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr);
    HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                            OPEN_EXISTING, 0, nullptr);
    for (const wchar_t* k = argv[2]; *k; ++k) Key(in, *k);
    STARTUPINFOW start = {};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = in;
    start.hStdOutput = out;
    start.hStdError = out;
    PROCESS_INFORMATION p = {};
    if (!CreateProcessW(nullptr, argv[3], nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr, &start, &p)) {
        std::printf("not started: %lu\n", GetLastError());
        return 3;
    }
    // Own: the program is the only process left on the console, which the
    // handles kept here still read and write.
    if (own) FreeConsole();
    ResumeThread(p.hThread);
    bool prompt = false;
    for (int i = 0; i < 1200; ++i) {  // two minutes at most
        if (!prompt && ScreenShows(out, L"Press any key to close this window.")) prompt = true;
        if (prompt) Key(in, L' ');
        if (WaitForSingleObject(p.hProcess, 100) == WAIT_OBJECT_0) break;
    }
    DWORD status = 999;
    if (WaitForSingleObject(p.hProcess, 0) != WAIT_OBJECT_0) {
        std::printf("still running\n");
        TerminateProcess(p.hProcess, 999);
    }
    GetExitCodeProcess(p.hProcess, &status);
    std::printf("%s\nexit=%lu\n", prompt ? "prompt" : "no prompt", status);
    std::fflush(stdout);
    return 0;
}
