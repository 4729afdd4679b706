// Linux words to the DOS command tail that the driver reads. /W /P /N (any
// case, exactly two characters) and -w -p -n are the switches; --list and
// --test choose the walk's action; --salvage reads what it can of a damaged
// archive instead of refusing it whole; any other word that begins with '/' is an
// absolute folder, not a switch (/www is not /W); in the destination a '/'
// counts as '\', so out/sub is two folders. -h, --help and --version answer
// at once; any other word that begins with '-' is a mistake, and so is a
// second destination. A destination that the DOS command tail cannot carry
// (more than 79 characters, a blank or a control byte in it) is not cut
// either: it is handed over apart (HostCommand::folder), made and entered
// before the walk, whose destination is then the current folder. -j and
// --junk-paths put every member into the destination itself. --no-run and --keep are for
// an archive that runs a program (platform/host/host_program.h); every word
// after "--" is the program's. A destination that begins with '-' is
// written ./-name.
#ifndef SFX_PLATFORM_HOST_HOST_ARGUMENTS_H
#define SFX_PLATFORM_HOST_HOST_ARGUMENTS_H

#include <stddef.h>
#include <stdint.h>

enum class HostAction : uint8_t {
    Extract,
    List,
    Test,
    Help,     // print the usage text, exit 0
    Version,  // print the version, exit 0
    Misuse,   // problem, then the usage text on stderr, exit 2
    Refused,  // problem on the console, exit 1
};

struct HostCommand {
    HostAction action = HostAction::Extract;
    bool salvage = false;  // --salvage: what can be read of a damaged archive
    bool quiet = false;    // -q, --quiet: nothing but errors
    bool progress = false; // --progress: the bar even when output is no terminal
    uint8_t tail[127];  // the command tail, without its CR
    size_t tailLength = 0;
    char problem[256];  // for Misuse and Refused
    const char* folder = nullptr;  // a destination the tail cannot carry
    bool noRun = false;   // --no-run: extract only
    bool keep = false;    // --keep: the temporary folder stays
    int programWordsAt = 0;  // argv index of the first word after "--"
    int programWordCount = 0;
};

HostCommand HostTranslateArguments(int argc, char** argv);

// Makes folder (and the folders above it) when missing and enters it; false
// when it cannot be entered.
bool HostEnterDestination(const char* folder);

// The usage text, with program as the name the user typed.
void HostPrintUsage(int fd, const char* program);
// Writes all of s to the descriptor fd.
void HostWriteText(int fd, const char* s);

#endif
