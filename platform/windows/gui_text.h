// Every text that the windowed stubs show, by name. The words live in one
// table (gui_text.cpp), so that a translation is that one file. A "%1" in a
// text stands for what GuiFormat puts there (a file name, a folder). The
// driver's own messages ("CRC mismatch, file damaged." and the like) reach
// the windows as the console stubs print them.
//
// Freestanding and free of Windows headers: wchar_t is only a code unit here.
#ifndef SFX_PLATFORM_WINDOWS_GUI_TEXT_H
#define SFX_PLATFORM_WINDOWS_GUI_TEXT_H

#include <stdint.h>

enum class GuiTextId : uint8_t {
    Usage,                 // the switches, for /?
    NoComment,             // in place of the comment: %1 the title
    DestinationLabel,      // above the folder box
    Browse,                // the button that opens the folder picker
    BrowseTitle,           // the folder picker's prompt
    Extract,               // the button that starts
    Cancel,                // the button that stops
    Extracting,            // above the bars: %1 the member's name
    AllFiles,              // beside the whole archive's bar
    OverwriteQuestion,     // %1 the file that exists
    Yes,
    No,
    YesToAll,
    NoToAll,
    Finished,              // %1 the destination
    FinishedWithProblems,  // heading of the collected messages
    MoreProblems,          // behind the messages that did not fit
    NoFolder,              // the destination could not be made: %1 it
    NameAFolder,           // Extract with an empty folder box
    TooLong,               // a path on the command line that does not fit
    NotStarted,            // the archive could not be read: the driver's words follow
    NoLog,                 // /LOG= names a file that cannot be made: %1 it
    Count,
};

const wchar_t* GuiText(GuiTextId id);

// text with its first "%1" replaced by argument, into out (room units, NUL
// included; cut at the end); the length written.
uint16_t GuiFormat(GuiTextId id, const wchar_t* argument, wchar_t* out, uint16_t room);

// A line of the driver's (its own words, as the console stubs print them)
// in the words of this table, for the windows: the first entry whose
// pattern matches the whole line gives it, its "%1" standing for what the
// driver put there (a name, a count); a line no entry matches is copied as
// it stands. Into out (room units, NUL included); the length written.
uint16_t GuiDriverLine(const wchar_t* line, wchar_t* out, uint16_t room);

#endif
