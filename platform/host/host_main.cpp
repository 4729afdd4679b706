// The host entry: the Linux words translated into the DOS command tail, the
// environment block with the running file's path, fresh conventional
// memory, then Start.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "driver/inspect_member.h"
#include "driver/startup.h"
#include "platform/host/host_arguments.h"
#include "platform/host/host_platform.h"
#ifdef SFX_HOST_SEAMS
#include "platform/host/host_seams.h"
#endif

int main(int argc, char** argv) {
    HostOpenStandardDescriptors();
    const HostCommand command = HostTranslateArguments(argc, argv);
    switch (command.action) {
        case HostAction::Help:
            HostPrintUsage(STDOUT_FILENO, argv[0]);
            return 0;
        case HostAction::Version:
            printf("sfxstub %s\n", SFX_VERSION);
            return 0;
        case HostAction::Misuse:
            dprintf(STDERR_FILENO, "sfxstub: %s\n\n", command.problem);
            HostPrintUsage(STDERR_FILENO, argv[0]);
            return 2;
        case HostAction::Refused:
            // Said where the stub says everything, as the driver says it.
            printf("%s\r\n", command.problem);
            return 1;
        case HostAction::List: WalkAction = WalkLists; break;
        case HostAction::Test: WalkAction = WalkTests; break;
        case HostAction::Extract: break;
    }
    HostSetCommandTail(command.tail, command.tailLength);
    HostSetProgramPathFromProcess();
    HostResetMemory(HostDefaultProgramParagraphs);
    HostInstallSignalHandlers();
#ifdef SFX_HOST_SEAMS
    if (!seam::ConfigureFromEnvironment()) return 125;
#endif
    Start();
}
