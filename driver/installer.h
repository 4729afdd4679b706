// The installer's step of the host stubs: an archive whose record names a
// program (format/archive_record.h) has it run once every member is
// extracted, and one that asks for a temporary folder is unpacked into a new
// private one when no destination was given. The program runs only when
// the whole extraction went well and its own member was written in this
// run: never after a declined overwrite, a CRC mismatch or a refused path,
// so that an old file in its place is never run. Its exit status is then
// the stub's; when it does not run, one line says why and the status is at
// least 1. --list and --test run nothing. Built where SFX_INSTALLER is
// defined (the Linux stubs; the Windows stubs when configured so), which
// needs the extension records; the DOS build has none of this.
#ifndef SFX_DRIVER_INSTALLER_H
#define SFX_DRIVER_INSTALLER_H

#ifdef SFX_INSTALLER
#include <stdint.h>

#include "format/extension_record.h"

// After the archive's own records, before the walk: makes the temporary
// folder when one is asked for and destDir is empty. False when the run is
// to end (the message shown, ExitCode raised).
bool PrepareInstall(const char* destDir);
// After the walk: runs the program, or says why not; removes the temporary
// folder.
void FinishInstall();

// The exit status after No at "Continue?": 0, or 1 (with the line that
// says the program is not run) when the archive names a program.
uint8_t DeclinedStatus();

// From member extraction: a file begins (ext: its extension record, or
// null), and a file has been written in full under path, the part of which
// from below on lies below the destination; handle is its open file.
void NoteFileStarted(const MemberExtension* ext);
void NoteFileVerified(uint16_t handle);
void NoteFileWritten(const char* path, uint16_t below);
// A member begun that is made as something other than a file (a folder, a
// link): it counts as extracted, and is never the program.
void NoteEntryMade();
#endif

#endif
