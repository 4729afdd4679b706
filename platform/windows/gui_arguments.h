// The command line of the windowed stubs, in the forms that Windows
// administrators give installers. /S (or -y) runs without a window, every
// question answered as /W /N answer it; /D=FOLDER names the destination and
// is the last word, read to the end of the line as it stands (blanks
// included, quotes dropped); -oFOLDER names it too (a word: quotes group);
// /LOG=FILE writes what happens to FILE. /W and /P mean what they mean to
// the console stubs (only the letter behind the slash counts); a word that
// is no switch names the destination as well, a later one replacing an
// earlier one. Other switches are ignored; /? and --help ask for the usage.
// Names are taken in UTF-16 as given, of any length up to GuiPathMax.
//
// Freestanding and free of Windows headers: wchar_t is only a code unit here.
#ifndef SFX_PLATFORM_WINDOWS_GUI_ARGUMENTS_H
#define SFX_PLATFORM_WINDOWS_GUI_ARGUMENTS_H

#include <stdint.h>

#include "platform/windows/gui_text.h"

constexpr uint16_t GuiPathMax = 1024;  // UTF-16 units, NUL included

enum class GuiAction : uint8_t {
    Extract,
    Help,     // show the usage, exit 0
    Refused,  // problem shown, exit 1
};

struct GuiCommand {
    GuiAction action;
    bool silent;        // /S or -y
    bool overwriteAll;  // /W
    bool usePaths;      // /P
    GuiTextId problem;  // for Refused
    wchar_t destination[GuiPathMax];  // empty: the archive's own or the program's folder
    wchar_t log[GuiPathMax];          // empty: no log
};

void GuiReadArguments(const wchar_t* commandLine, GuiCommand& command);

#endif
