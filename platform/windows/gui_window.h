// The windows of the windowed stubs: the first one (the archive's comment,
// the folder to extract to with Browse, Extract and Cancel), which then
// shows the member being extracted and a bar for it and one for the whole
// archive; the overwrite question (Yes, No, Yes to all, No to all); and one
// box at the end with every message the extraction gave, or that all went
// well. Extract is the default button (Enter), Cancel answers Escape. Cancel
// during extraction does what Ctrl-C does at a console: the file being
// written is removed and the process ends with STATUS_CONTROL_C_EXIT.
#ifndef SFX_PLATFORM_WINDOWS_GUI_WINDOW_H
#define SFX_PLATFORM_WINDOWS_GUI_WINDOW_H

#include <stdint.h>

struct GuiSetup {
    const wchar_t* title;
    const wchar_t* comment;      // empty: none
    const wchar_t* destination;  // what the folder box starts with
    const char* tail;            // the switches of the extraction
};

// Runs the windows up to the end; the exit status (0 after Cancel before
// anything was extracted, as No at the comment's question).
uint32_t GuiRunWindows(const GuiSetup& setup);

// A message box over nothing: problem true for a warning.
void GuiShowMessage(const wchar_t* title, const wchar_t* text, bool problem);

#endif
