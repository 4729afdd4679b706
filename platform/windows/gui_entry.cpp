// The entry of the windowed stubs, in place of a C run-time's: the command
// line, a survey of the archive (its comment, its title and destination,
// where its members end), then either the windows or, with /S, the
// extraction alone; the process ends with the driver's exit status.
#include <windows.h>

#include "platform/windows/gui_arguments.h"
#include "platform/windows/gui_destination.h"
#include "platform/windows/gui_session.h"
#include "platform/windows/gui_text.h"
#include "platform/windows/gui_window.h"
#include "platform/windows/win_platform.h"

namespace {

GuiCommand Command;
wchar_t Title[GuiPathMax];
wchar_t Destination[GuiPathMax];
wchar_t LogPath[GuiPathMax];

uint32_t Finish(HANDLE driver) {
    WaitForSingleObject(driver, INFINITE);
    DWORD status = 1;
    GetExitCodeThread(driver, &status);
    CloseHandle(driver);
    return status;
}

// Text for whoever asked: standard output when the caller redirected it,
// a message box otherwise.
void Say(const wchar_t* text, bool problem) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD type = out && out != INVALID_HANDLE_VALUE ? GetFileType(out) : FILE_TYPE_UNKNOWN;
    if (type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE) {
        static char bytes[8192];
        const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes, sizeof bytes, nullptr, nullptr);
        DWORD written = 0;
        if (n > 1) WriteFile(out, bytes, static_cast<DWORD>(n - 1), &written, nullptr);
        return;
    }
    if (!Command.silent) GuiShowMessage(Title, text, problem);
}

// The problem of the run in the log, and before the user unless silent.
void Report(const wchar_t* heading, const wchar_t* detail) {
    GuiLogLine(heading);
    if (detail[0]) GuiLogLine(detail);
    if (Command.silent) return;
    static wchar_t text[16384 + 256];
    uint32_t n = 0;
    for (const wchar_t* p = heading; *p && n < 256; ++p) text[n++] = *p;
    if (detail[0]) {
        text[n++] = L'\r';
        text[n++] = L'\n';
        text[n++] = L'\r';
        text[n++] = L'\n';
        for (const wchar_t* p = detail; *p && n + 1 < sizeof text / sizeof text[0]; ++p) text[n++] = *p;
    }
    text[n] = 0;
    GuiShowMessage(Title, text, true);
}

}  // namespace

extern "C" [[noreturn]] void SfxWindowsGuiEntry() {
    WinOpenConsole();
    // The program's name until the survey has read the archive's own.
    GuiDefaultTitle(Title, GuiPathMax);
    GuiReadArguments(GetCommandLineW(), Command);
    if (Command.action == GuiAction::Help) {
        Say(GuiText(GuiTextId::Usage), false);
        ExitProcess(0);
    }
    if (Command.log[0] && (!GuiFullName(Command.log, LogPath, GuiPathMax) || !GuiOpenLog(LogPath))) {
        static wchar_t text[GuiPathMax + 128];
        GuiFormat(GuiTextId::NoLog, Command.log, text, sizeof text / sizeof text[0]);
        Say(text, true);
        ExitProcess(1);
    }
    if (Command.action == GuiAction::Refused) {
        Report(GuiText(Command.problem), L"");
        ExitProcess(1);
    }
    WinSetProgramPathFromModule();

    const uint32_t surveyed = Finish(GuiStartDriver(GuiPhase::Survey, " /N", nullptr));
    if (!GuiSurveyReadArchive() || surveyed >= 2) {
        Report(GuiText(GuiTextId::NotStarted), GuiProblems());
        ExitProcess(surveyed ? surveyed : 1);
    }
    GuiDefaultTitle(Title, GuiPathMax);

    if (Command.destination[0]) {
        if (!GuiFullName(Command.destination, Destination, GuiPathMax)) {
            Report(GuiText(GuiTextId::TooLong), L"");
            ExitProcess(1);
        }
    } else {
        GuiDefaultDestination(Destination, GuiPathMax);
    }
    // The comment was seen in the survey: the extraction asks nothing of it.
    const char* tail = Command.silent || Command.overwriteAll ? (Command.usePaths ? " /N /W /P" : " /N /W")
                                                               : (Command.usePaths ? " /N /P" : " /N");

    // The maker's program, when the archive names one, is started by the
    // driver once the files are in (platform/windows/win_program.cpp).
    uint32_t status = 0;
    if (Command.silent) {
        if (!GuiEnterDestination(Destination)) {
            static wchar_t text[GuiPathMax + 128];
            GuiFormat(GuiTextId::NoFolder, Destination, text, sizeof text / sizeof text[0]);
            Report(text, L"");
            ExitProcess(1);
        }
        status = Finish(GuiStartDriver(GuiPhase::Extract, tail, nullptr));
    } else {
        GuiSetup setup = {Title, GuiComment(), Destination, tail};
        status = GuiRunWindows(setup);
    }
    ExitProcess(status);
}
