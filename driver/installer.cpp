#include "driver/installer.h"

#ifdef SFX_INSTALLER
#include "format/archive_record.h"
#include "driver/console.h"
#include "driver/extract_member.h"
#include "driver/list_and_test.h"
#include "driver/records.h"
#include "platform/dos_services.h"
#include "platform/program_services.h"

static bool Runs() {
    return Driver.CurrentArchive && (Driver.CurrentArchive->has & HasArchiveRun) && Driver.WalkAction == WalkExtracts;
}

// The program's word: the member's long name, as stored.
static void ProgramWord(const uint8_t** word, uint16_t* length) {
    uint16_t at = 0;
    *length = 0;
    NextRunWord(*Driver.CurrentArchive, &at, word, length);
}

static void ShowProgram() {
    const uint8_t* word;
    uint16_t length;
    ProgramWord(&word, &length);
    PrintLongName(word, length);
}

static void NotRunning(const char* why) {
    StartErrorLine();
    PrintString("Not running ");
    ShowProgram();
    PrintString(": ");
    PrintLine(why);
}

uint8_t DeclinedStatus() {
    if (!Runs()) return 0;
    NotRunning("the extraction was declined");
    return 1;
}

bool PrepareInstall(const char* destDir) {
    // The counts start at 0 with the run (Start clears them).
    Driver.install.Prepared = 1;
    if (Driver.WalkAction != WalkExtracts) return true;
    if (!Runs() && DosProgramWordsGiven()) {
        // Before "--" began a program's words it ended the options: a
        // destination given so would now be lost on the current folder.
        PrintLine("This archive runs no program for the words after --; a destination that begins with - is "
                  "written ./-DIR");
        RaiseExitCode(1);
        return false;
    }
    if (!Driver.CurrentArchive) return true;
    const ArchiveExtension& archive = *Driver.CurrentArchive;
    if (!(archive.has & HasArchiveFlags) || !(archive.flags & ArchiveFlagTemp) || destDir[0])
        return true;
    uint16_t error = 0;
    if (!DosMakeTemporaryFolder(&error)) {
        StartErrorLine();
        PrintString("Could not make a temporary folder under ");
        const char* base = DosTemporaryFolder();
        uint16_t n = 0;
        while (base[n]) ++n;
        PrintLongName(reinterpret_cast<const uint8_t*>(base), n);
        PrintLine("; give a destination folder or set TMPDIR");
        RaiseExitCode(1);
        return false;
    }
    Driver.install.TemporaryMade = 1;
    // The paths below the destination now start in the new folder.
    DosConfineBelow(destDir);
    return true;
}

void NoteFileStarted(const MemberExtension* ext) {
    ++Driver.install.FilesBegun;
    Driver.install.CurrentIsProgram = 0;
    if (!Runs() || !ext || !(ext->has & HasName)) return;
    const uint8_t* word;
    uint16_t length;
    ProgramWord(&word, &length);
    if (length != ext->nameLength) return;
    for (uint16_t i = 0; i < length; ++i)
        if (word[i] != ext->name[i]) return;
    Driver.install.CurrentIsProgram = 1;
    if (Driver.install.ProgramMet < 2) ++Driver.install.ProgramMet;
}

void NoteFileVerified(uint16_t handle) {
    if (Driver.install.CurrentIsProgram) DosNoteProgramFile(handle);
}

void NoteFileWritten(const char* path, uint16_t below) {
    ++Driver.install.FilesWritten;
    if (!Driver.install.CurrentIsProgram) return;
    uint16_t n = 0;
    for (; path[n] && n < OutputPathSize - 1; ++n) Driver.install.ProgramPath[n] = path[n];
    Driver.install.ProgramPath[n] = 0;
    Driver.install.ProgramBelow = below;
    Driver.install.ProgramWritten = 1;
    Driver.install.CurrentIsProgram = 0;
}

void NoteEntryMade() {
    ++Driver.install.FilesWritten;
    Driver.install.CurrentIsProgram = 0;
}

// "cannot run NAME: " and the cause; the status a shell gives.
static uint8_t CannotRun(ProgramStart start) {
    PrintString("cannot run ");
    ShowProgram();
    PrintString(": ");
    switch (start) {
    case ProgramNotThere: PrintLine("it is not there any more"); return 127;
    case ProgramNotOurs: PrintLine("the file in its place is not the one this run wrote"); break;
    case ProgramFolderNoExec:
        PrintLine("the folder does not allow programs to run; give a destination folder or set TMPDIR");
        break;
    case ProgramNotExecutable: PrintLine("it may not be run (it lacks the permission to execute)"); break;
    case ProgramNoInterpreter: PrintLine("what runs it (its #! line's program, or a loader) is not there"); break;
    case ProgramUnknownFormat: PrintLine("it is not a program this system runs (a script needs a #! line)"); break;
    case ProgramTooLong: PrintLine("its words and the environment are longer than the system takes"); break;
    case ProgramWordsForShell: PrintLine("its words hold characters that cmd.exe would act on (% ! ^ & | < > \")"); break;
    default: PrintLine("the system could not start it"); break;
    }
    return 126;
}

static void RunProgram() {
    const uint32_t missed = Driver.install.FilesBegun - Driver.install.FilesWritten;
    if (missed) {
        StartErrorLine();
        PrintString("Not running ");
        ShowProgram();
        PrintString(": ");
        PrintDecimal(missed);
        PrintLine(missed == 1 ? " member was not extracted" : " members were not extracted");
        RaiseExitCode(1);
        return;
    }
    if (Driver.ExitCode != 0) {
        NotRunning("the extraction did not complete");
        return;
    }
    if (Driver.install.ProgramMet > 1) {
        // Which of them is meant cannot be told.
        NotRunning("the archive holds more than one member of that name");
        RaiseExitCode(1);
        return;
    }
    if (!Driver.install.ProgramWritten) {
        NotRunning(Driver.install.ProgramMet ? "it was not extracted as a file" : "it is not a file of this archive");
        RaiseExitCode(1);
        return;
    }
    const char* below = Driver.install.ProgramPath + Driver.install.ProgramBelow;
    if (!DosProgramWanted()) {
        StartErrorLine();
        PrintString("Not running ");
        ShowProgram();
        PrintString(" (--no-run): ");
        DosShowProgram(below, Driver.CurrentArchive->run, Driver.CurrentArchive->runLength);
        PrintString(LineEnd);
        return;
    }
    uint8_t status = 0;
    const ProgramStart start =
        DosRunProgram(Driver.install.ProgramPath, below, Driver.CurrentArchive->run, Driver.CurrentArchive->runLength,
                      &status);
    // The program's status is the made file's, whatever the stub's was.
    Driver.ExitCode = start == ProgramRan ? status : CannotRun(start);
}

void FinishInstall() {
    // A run that ended before the archive's own records has nothing to do.
    if (!Driver.install.Prepared) return;
    if (Runs()) RunProgram();
    if (!Driver.install.TemporaryMade) return;
    const char* folder = DosTemporaryFolder();
    uint16_t n = 0;
    while (folder[n]) ++n;
    if (DosKeepTemporaryFolder()) {
        PrintString("Kept the temporary folder ");
        PrintLongName(reinterpret_cast<const uint8_t*>(folder), n);
        PrintString(LineEnd);
        return;
    }
    if (!DosRemoveTemporaryFolder()) {
        StartErrorLine();
        PrintString("Could not remove all of the temporary folder ");
        PrintLongName(reinterpret_cast<const uint8_t*>(folder), n);
        PrintString(LineEnd);
    }
}
#endif
