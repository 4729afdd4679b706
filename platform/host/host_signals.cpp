#include "platform/host/host_signals.h"

#include "platform/host/host_console.h"
#include "platform/host/host_files.h"
#include "platform/host/host_program.h"
#include "platform/host/host_syscalls.h"
#include "platform/host/host_temporary_folder.h"

// The return from a signal handler, for the restorer of rt_sigaction.
#if defined(__x86_64__)
__asm__(".text\n.globl SfxSignalReturn\n.type SfxSignalReturn,@function\nSfxSignalReturn:\n"
        "\tmov $15, %eax\n\tsyscall\n.size SfxSignalReturn, .-SfxSignalReturn\n");
#else
__asm__(".text\n.globl SfxSignalReturn\n.type SfxSignalReturn,%function\nSfxSignalReturn:\n"
        "\tmov x8, #139\n\tsvc #0\n.size SfxSignalReturn, .-SfxSignalReturn\n");
#endif

namespace {

// Every signal whose default ends the process without a fault of its own
// (the real-time ones follow these): whichever comes, the files being
// written and the scratch files go first.
const int Terminating[] = {sys::SigInt,  sys::SigTerm,   sys::SigHup,  sys::SigQuit, sys::SigUsr1, sys::SigUsr2,
                           sys::SigAlrm, sys::SigVtalrm, sys::SigProf, sys::SigPwr,  sys::SigIo,   sys::SigStkflt};

// f for each of them, the real-time signals included.
template <typename F>
void ForEachTerminating(F f) {
    for (int sig : Terminating) f(sig);
    for (int sig = sys::SigFirstRealTime; sig <= sys::SigLast; ++sig) f(sig);
}
const int Quieted[] = {sys::SigXfsz, sys::SigPipe};

// What the process was started with, for the program it starts: a signal
// ignored by whoever started us (nohup's SIGHUP) stays ignored there.
uint64_t IgnoredAtStart;

uint64_t Bit(int sig) { return 1ull << (sig - 1); }

void OnSignal(int sig, sys::SignalInfoHead* info, void*) {
    if (const long program = HostRunningProgram()) {
        // A terminal's keys reach the whole foreground group, the program
        // with it; a signal sent to this process alone is passed on. The
        // stub waits for the program either way and ends with its status.
        if (info->code <= 0) sys::Kill(program, sig);
        return;
    }
    HostRemoveCreatedFiles();
    HostRemoveTemporaryFolder();
    HostFlushConsole();
    HostRestoreTerminal();
    // Ends the process by the same signal: blocked while this handler runs,
    // it arrives with the default action once the handler returns.
    sys::SetSignal(sig, SFX_SIG_DEFAULT);
    sys::Kill(sys::ProcessId(), sig);
}

void Remember(int sig, const sys::SignalAction& old) {
    if (old.handler == SFX_SIG_IGNORE) IgnoredAtStart |= Bit(sig);
}

}  // namespace

void HostInstallSignalHandlers() {
    // A signal that whoever started us ignores (nohup's SIGHUP) stays
    // ignored: the run goes on, as the one who started it asked.
    ForEachTerminating([](int sig) {
        sys::SignalAction old{};
        sys::GetSignalAction(sig, &old);
        Remember(sig, old);
        if (old.handler != SFX_SIG_IGNORE) sys::SetSignalWithInfo(sig, OnSignal, nullptr);
    });
    for (int sig : Quieted) {
        sys::SignalAction old{};
        sys::GetSignalAction(sig, &old);
        Remember(sig, old);
    }
    // Past a file-size limit the write fails as on a full disk, and the
    // member is removed as after any failed write, instead of the process
    // ending with the file half written.
    sys::SetSignal(sys::SigXfsz, SFX_SIG_IGNORE);
    // The console has no failure of its own: output to a reader that has
    // gone away is dropped, and the extraction goes on.
    sys::SetSignal(sys::SigPipe, SFX_SIG_IGNORE);
}

void HostHoldSignals(bool hold) {
    uint64_t set = 0;
    ForEachTerminating([&set](int sig) { set |= Bit(sig); });
    sys::MaskSignals(hold ? sys::BlockSignals : sys::UnblockSignals, &set);
}

void HostPrepareChildSignals() {
    ForEachTerminating(
        [](int sig) { sys::SetSignal(sig, (IgnoredAtStart & Bit(sig)) ? SFX_SIG_IGNORE : SFX_SIG_DEFAULT); });
    for (int sig : Quieted) sys::SetSignal(sig, (IgnoredAtStart & Bit(sig)) ? SFX_SIG_IGNORE : SFX_SIG_DEFAULT);
    HostHoldSignals(false);
}
