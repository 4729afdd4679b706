// Not DOS calls: what the host builds do to run the program that an
// archive names once everything is extracted, and to unpack into a private
// temporary folder. The DOS build runs nothing and has none of these; the
// driver's installer step (driver/run_program.h) calls them and says what
// happened, so that the Linux and Windows stubs say it in the same words.
#ifndef SFX_PLATFORM_PROGRAM_SERVICES_H
#define SFX_PLATFORM_PROGRAM_SERVICES_H

#include <stdint.h>

// How the start of the program went.
enum ProgramStart : uint8_t {
    ProgramRan,             // it ran; *status is its exit status
    ProgramNotThere,        // no file at its path any more (127)
    ProgramNotOurs,         // the file at its path is not the one this run wrote (126)
    ProgramFolderNoExec,    // the folder's file system does not allow programs to run (126)
    ProgramNotExecutable,   // the system refused to run it: no permission (126)
    ProgramNoInterpreter,   // what runs it (the #! line's program, a loader) is not there (126)
    ProgramUnknownFormat,   // not a program this system runs, no #! line (126)
    ProgramTooLong,         // the words and the environment exceed what the system takes (126)
    ProgramWordsForShell,   // a batch file's words hold what cmd.exe would act on (126)
    ProgramStartFailed,     // any other failure of the system's (126)
};

// The file open as handle is the program: remembered as the very file this
// run wrote, before it is closed.
void DosNoteProgramFile(uint16_t handle);

// Whether the program is to run (0 after --no-run: extract only).
uint8_t DosProgramWanted();
// Whether the user gave words for a program (after "--").
uint8_t DosProgramWordsGiven();

// Runs the program and waits for it (and, on Windows, for every process it
// starts). path: its output path as the other services take it (the
// destination, then its long name); below: the part of path below the
// destination; words: the stored list (the program, then its words, each
// NUL-terminated), length bytes; the user's words for it follow them. The
// working folder is the destination. *status: the exit status when it ran
// (a death by signal N: 128 + N).
ProgramStart DosRunProgram(const char* path, const char* below, const uint8_t* words, uint16_t length,
                           uint8_t* status);

// Shows the command that DosRunProgram would start, as the system's shell
// would take it back (--no-run).
void DosShowProgram(const char* below, const uint8_t* words, uint16_t length);

// Makes a new private folder (only the user may enter it) under the user's
// temporary folder and makes it the current one: the destination when the
// archive asks for one and the user named none. 0 when it could not be
// made (*error: the system's reason as a DOS code).
uint8_t DosMakeTemporaryFolder(uint16_t* error);
// The folder's path (the user's words: host bytes), empty when none.
const char* DosTemporaryFolder();
// Whether the folder is to be kept (--keep).
uint8_t DosKeepTemporaryFolder();
// Removes the folder and everything in it, never following a link and never
// crossing into another file system; 0 when something could not be removed
// (the folder then stays). Also done by the platform on an interrupt.
uint8_t DosRemoveTemporaryFolder();

#endif
