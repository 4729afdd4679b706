// Running the maker's program on Linux (platform/program_services.h): the
// very file this run wrote, executed directly (no search of PATH, no shell:
// a script runs by its #! line) as ./NAME from the destination, which is
// its working folder, with the stored words and then the user's words
// after "--"; the environment as the stub got it, with SFX_ARCHIVE (the
// absolute path of the running file) and SFX_DEST (the absolute
// destination) set. The stub waits for it; Ctrl-C, SIGTERM, SIGHUP and
// SIGQUIT meanwhile reach the program (host_signals) and the stub ends with
// the program's status. Whatever the program leaves running in the
// background is its own: the stub does not wait for it.
#ifndef SFX_PLATFORM_HOST_HOST_PROGRAM_H
#define SFX_PLATFORM_HOST_HOST_PROGRAM_H

#include <stdint.h>

// The user's words for the program (those after "--"), kept by pointer.
void HostSetProgramWords(char** words, int count);
// --no-run and --keep.
void HostSetRunChoices(bool noRun, bool keep);

// The program being waited for, 0 when none: the signal handlers pass
// signals on to it.
long HostRunningProgram();

#endif
