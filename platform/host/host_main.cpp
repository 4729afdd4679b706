// The host entry: the command tail from argv, the environment block with the
// running file's path, fresh conventional memory, then Start.
#include "driver/startup.h"
#include "platform/host/host_platform.h"
#ifdef SFX_HOST_SEAMS
#include "platform/host/host_seams.h"
#endif

int main(int argc, char** argv) {
    HostOpenStandardDescriptors();
    HostSetCommandTailFromArguments(argc, argv);
    HostSetProgramPathFromProcess();
    HostResetMemory(HostDefaultProgramParagraphs);
    HostInstallSignalHandlers();
#ifdef SFX_HOST_SEAMS
    if (!seam::ConfigureFromEnvironment()) return 125;
#endif
    Start();
}
