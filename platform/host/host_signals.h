// Interrupts on the host. Ctrl-C and the termination signals (INT, TERM,
// HUP, QUIT) remove the files that are still being written, show what the
// console holds and restore the terminal, then end the process by the same
// signal, so that its parent sees why it ended. A closed stdout does not end
// the process, and a file-size limit makes the write fail as on a full disk.
#ifndef SFX_PLATFORM_HOST_HOST_SIGNALS_H
#define SFX_PLATFORM_HOST_HOST_SIGNALS_H

void HostInstallSignalHandlers();

#endif
