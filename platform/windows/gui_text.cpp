// The texts of the windowed stubs. A translation replaces this file alone:
// the order of the table follows GuiTextId, "&" marks a button's access key,
// "%1" what GuiFormat fills in.
#include "platform/windows/gui_text.h"

namespace {

const wchar_t* const Texts[] = {
    // Usage
    L"Usage: SETUP.EXE [/S] [/W] [/P] [/LOG=FILE] [/D=FOLDER]\r\n"
    L"       SETUP.EXE [-y] [-oFOLDER]\r\n"
    L"\r\n"
    L"Without switches a window shows the archive's comment and the folder to\r\n"
    L"extract to, which Browse changes; Extract unpacks every file there.\r\n"
    L"\r\n"
    L"  /S          no window: existing files are replaced, nothing is asked\r\n"
    L"  /D=FOLDER   the folder to extract to; the last word, blanks and all\r\n"
    L"  -y          as /S\r\n"
    L"  -oFOLDER    as /D=FOLDER (quotes group: -o\"C:\\My Files\")\r\n"
    L"  /W          replace existing files without asking\r\n"
    L"  /P          restore the stored folders of the members\r\n"
    L"  /LOG=FILE   write what happens to FILE (UTF-8)\r\n"
    L"\r\n"
    L"Exit status: 0 all well; 1 a file not extracted (damaged, refused as\r\n"
    L"unsafe, not opened); 2 not enough memory; 7 a disk error.\r\n",
    // NoComment
    L"The files of %1 will be extracted to the folder below.",
    // DestinationLabel
    L"&Folder to extract to:",
    // Browse
    L"&Browse...",
    // BrowseTitle
    L"Choose the folder to extract the files to.",
    // Extract
    L"&Extract",
    // Cancel
    L"Cancel",
    // Extracting
    L"Extracting %1",
    // AllFiles
    L"All files:",
    // OverwriteQuestion
    L"%1 already exists.\r\n\r\nReplace it?",
    // Yes
    L"&Yes",
    // No
    L"&No",
    // YesToAll
    L"Yes to &all",
    // NoToAll
    L"N&o to all",
    // Finished
    L"The files were extracted to %1.",
    // FinishedWithProblems
    L"Not every file was extracted:",
    // MoreProblems
    L"(and more)",
    // NoFolder
    L"The folder %1 could not be made.",
    // NameAFolder
    L"Name the folder to extract the files to.",
    // TooLong
    L"A folder or file named on the command line is too long.",
    // NotStarted
    L"The files could not be extracted:",
};

static_assert(sizeof Texts / sizeof Texts[0] == static_cast<unsigned>(GuiTextId::Count),
              "one text for each GuiTextId");

}  // namespace

const wchar_t* GuiText(GuiTextId id) { return Texts[static_cast<uint8_t>(id)]; }

uint16_t GuiFormat(GuiTextId id, const wchar_t* argument, wchar_t* out, uint16_t room) {
    if (room == 0) return 0;
    uint16_t n = 0;
    bool filled = false;
    auto put = [&](wchar_t c) {
        if (n + 1 < room) out[n++] = c;
    };
    for (const wchar_t* p = GuiText(id); *p; ++p) {
        if (!filled && p[0] == L'%' && p[1] == L'1') {
            for (const wchar_t* a = argument; a && *a; ++a) put(*a);
            filled = true;
            ++p;
            continue;
        }
        put(*p);
    }
    out[n] = 0;
    return n;
}
