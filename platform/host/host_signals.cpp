#include "platform/host/host_signals.h"

#include "platform/host/host_console.h"
#include "platform/host/host_files.h"
#include "platform/host/host_syscalls.h"

// The return from a signal handler, for the restorer of rt_sigaction.
#if defined(__x86_64__)
__asm__(".text\n.globl SfxSignalReturn\n.type SfxSignalReturn,@function\nSfxSignalReturn:\n"
        "\tmov $15, %eax\n\tsyscall\n.size SfxSignalReturn, .-SfxSignalReturn\n");
#else
__asm__(".text\n.globl SfxSignalReturn\n.type SfxSignalReturn,%function\nSfxSignalReturn:\n"
        "\tmov x8, #139\n\tsvc #0\n.size SfxSignalReturn, .-SfxSignalReturn\n");
#endif

static void CleanUpOnSignal(int sig) {
    HostRemoveCreatedFiles();
    HostFlushConsole();
    HostRestoreTerminal();
    // Ends the process by the same signal: blocked while this handler runs,
    // it arrives with the default action once the handler returns.
    sys::SetSignal(sig, SFX_SIG_DEFAULT);
    sys::Kill(sys::ProcessId(), sig);
}

void HostInstallSignalHandlers() {
    static const int terminating[] = {sys::SigInt, sys::SigTerm, sys::SigHup, sys::SigQuit};
    for (int sig : terminating) sys::SetSignal(sig, CleanUpOnSignal);
    // Past a file-size limit the write fails as on a full disk, and the
    // member is removed as after any failed write, instead of the process
    // ending with the file half written.
    sys::SetSignal(sys::SigXfsz, SFX_SIG_IGNORE);
    // The console has no failure of its own: output to a reader that has
    // gone away is dropped, and the extraction goes on.
    sys::SetSignal(sys::SigPipe, SFX_SIG_IGNORE);
}
