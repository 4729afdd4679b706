// The host entry: the Linux words translated into the DOS command tail, the
// environment block with the running file's path, fresh conventional
// memory, then Start. The static stub reaches main from its own start-up
// (host_start.cpp), the seam build from the C library's.

#include "driver/archive_check.h"
#include "driver/console.h"
#include "platform/host/host_console.h"
#include "driver/list_and_test.h"
#include "driver/startup.h"
#include "platform/host/host_arguments.h"
#include "platform/host/host_platform.h"
#include "platform/host/host_program.h"
#ifdef SFX_HOST_SEAMS
#include "platform/host/host_seams.h"
#endif

int main(int argc, char** argv, char** envp) {
    HostSetEnvironment(envp);
    HostOpenStandardDescriptors();
    const HostCommand command = HostTranslateArguments(argc, argv);
    switch (command.action) {
        case HostAction::Help:
            HostPrintUsage(1, argv[0]);
            return 0;
        case HostAction::Version:
            HostWriteText(1, "sfxstub " SFX_VERSION "\n");
            return 0;
        case HostAction::Misuse:
            HostWriteText(2, "sfxstub: ");
            HostWriteText(2, command.problem);
            HostWriteText(2, "\n\n");
            HostPrintUsage(2, argv[0]);
            return 2;
        case HostAction::Refused:
            // Said where the stub says everything, as the driver says it.
            HostWriteText(1, command.problem);
            HostWriteText(1, "\r\n");
            return 1;
        case HostAction::List: Driver.WalkAction = WalkLists; break;
        case HostAction::Test: Driver.WalkAction = WalkTests; break;
        case HostAction::Extract: break;
    }
    Driver.SalvageArchive = command.salvage ? 1 : 0;
    // A log gets lines, not bar cells and backspaces.
    Driver.QuietRun = command.quiet ? 1 : 0;
    Driver.NoBar = command.quiet || !(command.progress || HostConsoleIsTerminal()) ? 1 : 0;
    HostSetCommandTail(command.tail, command.tailLength);
    HostSetProgramWords(argv + command.programWordsAt, command.programWordCount);
    HostSetRunChoices(command.noRun, command.keep);
    HostSetProgramPathFromProcess();
    // A destination the tail cannot carry is entered: the walk's is then
    // the current folder, confined as any other.
    if (command.folder && !HostEnterDestination(command.folder)) {
        HostWriteText(1, "Could not open ");
        HostWriteText(1, command.folder);
        HostWriteText(1, "\r\n");
        return 1;
    }
    HostResetMemory(HostDefaultProgramParagraphs);
    HostInstallSignalHandlers();
#ifdef SFX_HOST_SEAMS
    if (!seam::ConfigureFromEnvironment()) return 125;
#endif
    Start();
}
