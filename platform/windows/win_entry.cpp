// The Windows entry, in place of a C run-time's: the command line to the
// DOS command tail, the module's path in the environment block, fresh
// conventional memory, the Ctrl-C handler, then Start.
#include <windows.h>

#include "driver/archive_check.h"
#include "driver/console.h"
#include "driver/startup.h"
#include "platform/windows/win_arguments.h"
#include "platform/windows/win_memory.h"
#include "platform/windows/win_platform.h"

extern "C" [[noreturn]] void SfxWindowsEntry() {
    WinOpenConsole();
    static WinCommand command;
    WinTranslateArguments(GetCommandLineW(), command);
    switch (command.action) {
        case WinAction::Help:
            WinPrintText(WinUsageText);
            ExitProcess(0);
        case WinAction::Misuse:
            WinPrintText("sfxstub: ");
            WinPrintText(command.problem);
            WinPrintText("\r\n\r\n");
            WinPrintText(WinUsageText);
            WinHoldConsole(2);
            ExitProcess(2);
        case WinAction::Refused:
            // Said where the stub says everything, as the driver says it.
            WinPrintText(command.problem);
            WinPrintText("\r\n");
            WinHoldConsole(1);
            ExitProcess(1);
        case WinAction::Extract: break;
    }
#ifdef SFX_EXTENSION_RECORDS
    Driver.SalvageArchive = command.salvage;
    Driver.QuietRun = command.quiet;
    Driver.NoBar = command.quiet || !(command.progress || WinOutputIsConsole()) ? 1 : 0;
#endif
    WinSetCommandTail(command.tail, command.tailLength);
#ifdef SFX_INSTALLER
    WinSetProgramChoices(command.noRun, command.keep, command.programWords);
#endif
    WinSetProgramPathFromModule();
    // A destination the tail cannot carry is made and entered: the walk's
    // is then the current folder, confined as any other.
    if (command.folder[0]) {
        wchar_t* f = command.folder;
        for (uint32_t i = 1; f[i]; ++i) {
            if ((f[i] != L'\\' && f[i] != L'/') || f[i - 1] == L':') continue;
            const wchar_t c = f[i];
            f[i] = 0;
            CreateDirectoryW(f, nullptr);
            f[i] = c;
        }
        CreateDirectoryW(f, nullptr);
        if (!SetCurrentDirectoryW(f)) {
            WinPrintText("Could not open the destination\r\n");
            ExitProcess(1);
        }
    }
    WinResetMemory(WinProgramParagraphs);
    WinInstallCtrlHandler();
    Start();
}
