// The windowed stubs' title and destination. The title is the archive's
// own (its archive record's, UTF-8), or else the program's file name
// without its extension; the default destination is the archive's (with
// its %NAME% variables expanded), or else the folder the program stands
// in. The folder extracted to is made when
// missing, each level in turn, and becomes the current directory, which
// the driver takes for its destination: so a name with blanks, letters of
// any script or more than 79 characters reaches the file calls as UTF-16,
// untouched by the DOS command tail.
#ifndef SFX_PLATFORM_WINDOWS_GUI_DESTINATION_H
#define SFX_PLATFORM_WINDOWS_GUI_DESTINATION_H

#include "platform/windows/gui_arguments.h"

// After the survey, which read the archive record.
void GuiDefaultTitle(wchar_t* title, uint16_t room);
void GuiDefaultDestination(wchar_t* folder, uint16_t room);
// The full name of path (relative to the current directory) into out;
// false when it does not fit.
bool GuiFullName(const wchar_t* path, wchar_t* out, uint16_t room);
// Makes folder (and the folders it lies in) and enters it; false when it
// cannot be made or entered.
bool GuiEnterDestination(const wchar_t* folder);

#endif
