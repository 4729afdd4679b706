// Interrupts on the host. Ctrl-C and every signal whose default ends the
// process without a fault (INT, TERM, HUP, QUIT, USR1, USR2, ALRM, VTALRM,
// PROF, PWR, IO, STKFLT and the real-time ones) remove the files that are still being written and the
// temporary folder, show what the console holds and restore the terminal,
// then end the process by the same signal, so that its parent sees why it
// ended. While the maker's program runs they are its: one sent to the stub
// alone is passed on to it, and the stub goes on waiting. A closed stdout does not end
// the process, and a file-size limit makes the write fail as on a full disk.
#ifndef SFX_PLATFORM_HOST_HOST_SIGNALS_H
#define SFX_PLATFORM_HOST_HOST_SIGNALS_H

void HostInstallSignalHandlers();
// Holds the termination signals back (true) or lets them in again.
void HostHoldSignals(bool hold);
// In the started program's process, before its exec: the signals as the
// stub was started with them, none held back.
void HostPrepareChildSignals();

#endif
