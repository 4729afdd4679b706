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
    // NoLog
    L"The log file %1 could not be made.",
};

static_assert(sizeof Texts / sizeof Texts[0] == static_cast<unsigned>(GuiTextId::Count),
              "one text for each GuiTextId");

// The driver's lines as the windows show them: the driver's words (ASCII,
// "%1" for what it fills in), then the words shown. The first match wins.
struct DriverWords {
    const char* driver;
    const wchar_t* shown;
};

const DriverWords DriverTexts[] = {
    {"CRC mismatch, file damaged.", L"CRC mismatch, file damaged."},
    {"Unsafe path refused: %1", L"Unsafe path refused: %1"},
    {"Could not open %1", L"Could not open %1"},
    {"Kept as %1", L"Kept as %1"},
    {"Skipped %1 bytes.", L"Skipped %1 bytes."},
    {"Warning!  Encountered bad archive header!", L"Warning: a damaged archive header was found."},
    {"compression type %1 not supported.", L"Compression type %1 is not supported."},
    {"The archive is incomplete or damaged (%1); nothing was extracted.",
     L"The archive is incomplete or damaged (%1); nothing was extracted."},
    {"No archive found behind this program", L"No archive found behind this program."},
    {"Insufficient Memory", L"Not enough memory."},
    {"Disk full or write error", L"The disk is full, or a write failed."},
    {"Disk read error", L"A read from the disk failed."},
    {"Invalid drive", L"No such drive."},
    {"Disk Error", L"A disk error."},
    {"Not running %1", L"Not running %1"},
};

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

namespace {

// Where line (from at) ends with the ASCII text; -1 when it does not.
int32_t EndsWith(const wchar_t* line, uint16_t length, uint16_t at, const char* text, uint16_t count) {
    if (length < at + count) return -1;
    const uint16_t from = static_cast<uint16_t>(length - count);
    for (uint16_t i = 0; i < count; ++i)
        if (line[from + i] != static_cast<wchar_t>(static_cast<uint8_t>(text[i]))) return -1;
    return from;
}

}  // namespace

uint16_t GuiDriverLine(const wchar_t* line, wchar_t* out, uint16_t room) {
    uint16_t length = 0;
    while (line[length]) ++length;
    for (const DriverWords& w : DriverTexts) {
        // The pattern: a head, then "%1" and a tail, or the head alone.
        uint16_t head = 0;
        while (w.driver[head] && !(w.driver[head] == '%' && w.driver[head + 1] == '1')) ++head;
        const bool filled = w.driver[head] != 0;
        uint16_t i = 0;
        while (i < head && i < length && line[i] == static_cast<wchar_t>(static_cast<uint8_t>(w.driver[i]))) ++i;
        if (i < head) continue;
        uint16_t tailStart = length;
        if (filled) {
            const char* tail = w.driver + head + 2;
            uint16_t count = 0;
            while (tail[count]) ++count;
            const int32_t at = EndsWith(line, length, head, tail, count);
            if (at < 0) continue;
            tailStart = static_cast<uint16_t>(at);
        } else if (length != head) {
            continue;
        }
        // What the driver put in place of %1.
        static wchar_t middle[2048];
        uint16_t m = 0;
        for (uint16_t k = head; k < tailStart && m + 1u < sizeof middle / sizeof middle[0]; ++k) middle[m++] = line[k];
        middle[m] = 0;
        uint16_t n = 0;
        bool done = false;
        auto put = [&](wchar_t c) {
            if (n + 1 < room) out[n++] = c;
        };
        for (const wchar_t* p = w.shown; *p; ++p) {
            if (!done && p[0] == L'%' && p[1] == L'1') {
                for (uint16_t k = 0; k < m; ++k) put(middle[k]);
                done = true;
                ++p;
                continue;
            }
            put(*p);
        }
        if (room) out[n] = 0;
        return n;
    }
    uint16_t n = 0;
    for (; n < length && n + 1 < room; ++n) out[n] = line[n];
    if (room) out[n] = 0;
    return n;
}
