// The windowed stubs' own reading, on the host: their command line in the
// forms installers take (/S, /D= to the end of the line, -y, -o, /LOG=), and
// the transcript that turns what the driver writes into members, bars,
// messages and the file a question is about.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/windows/gui_arguments.h"
#include "platform/windows/gui_text.h"
#include "platform/windows/gui_transcript.h"

namespace {

struct ArgumentRow {
    const char* name;
    std::wstring line;
    GuiAction action;
    bool silent, overwriteAll, usePaths;
    std::wstring destination, log;
};

TEST(WindowsGuiArguments, ReadAsInstallersTakeThem) {
    const std::wstring Long(1100, L'D');
    const ArgumentRow rows[] = {
        {"nothing", L"SETUP.EXE", GuiAction::Extract, false, false, false, L"", L""},
        {"silent with a destination holding blanks, the last word", L"SETUP.EXE /S /D=C:\\Program Files\\My App",
         GuiAction::Extract, true, false, false, L"C:\\Program Files\\My App", L""},
        {"/D= reads on over what looks like a switch", L"SETUP.EXE /D=C:\\A /S", GuiAction::Extract, false, false,
         false, L"C:\\A /S", L""},
        {"/D= quoted whole, quotes dropped, blanks trimmed", L"SETUP.EXE \"/D=C:\\My Dir\"  ", GuiAction::Extract,
         false, false, false, L"C:\\My Dir", L""},
        {"lower case switches", L"setup.exe /s /d=out", GuiAction::Extract, true, false, false, L"out", L""},
        {"-y and -o with quotes", L"SETUP.EXE -y -o\"C:\\My Files\"", GuiAction::Extract, true, false, false,
         L"C:\\My Files", L""},
        {"a log with blanks, quoted", L"SETUP.EXE \"/LOG=C:\\tmp\\my log.txt\" /S", GuiAction::Extract, true, false,
         false, L"", L"C:\\tmp\\my log.txt"},
        {"console switches by their letter", L"SETUP.EXE /WP /p", GuiAction::Extract, false, true, true, L"", L""},
        {"a plain word names the destination, a later one wins", L"SETUP.EXE A \u00DCber\\\u65E5\u672C",
         GuiAction::Extract, false, false, false, L"\u00DCber\\\u65E5\u672C", L""},
        {"unknown switches are ignored", L"SETUP.EXE /X -q /NCRC", GuiAction::Extract, false, false, false, L"",
         L""},
        {"/? asks for the usage", L"SETUP.EXE /S /?", GuiAction::Help, true, false, false, L"", L""},
        {"--help too", L"SETUP.EXE --HELP", GuiAction::Help, false, false, false, L"", L""},
        {"a destination too long is refused, never cut", L"SETUP.EXE /D=" + Long, GuiAction::Refused, false, false,
         false, L"", L""},
        {"a word too long is refused, never cut", L"SETUP.EXE -o" + Long, GuiAction::Refused, false, false, false,
         L"", L""},
    };
    for (const ArgumentRow& r : rows) {
        SCOPED_TRACE(r.name);
        static GuiCommand c;
        GuiReadArguments(r.line.c_str(), c);
        EXPECT_EQ(c.action, r.action);
        if (r.action == GuiAction::Refused) {
            EXPECT_EQ(c.problem, GuiTextId::TooLong);
            continue;
        }
        EXPECT_EQ(c.silent, r.silent);
        EXPECT_EQ(c.overwriteAll, r.overwriteAll);
        EXPECT_EQ(c.usePaths, r.usePaths);
        if (r.action == GuiAction::Help) continue;
        EXPECT_EQ(std::wstring(c.destination), r.destination);
        EXPECT_EQ(std::wstring(c.log), r.log);
    }
}

// What the transcript made of a piece of the driver's output.
struct Seen {
    std::vector<std::wstring> members;  // at each bar's start
    std::vector<uint16_t> cells;        // the cell count at each line's end
    std::vector<std::wstring> messages;  // lines that report a problem
    std::vector<std::wstring> quiet;     // the others, as messages
};

Seen Feed(const std::string& bytes, const std::wstring& longName = L"") {
    static Transcript t;
    TranscriptReset(t);
    Seen seen;
    wchar_t out[TranscriptLineMax + 64];
    auto on = [&](TranscriptEvent e) {
        if (e == TranscriptEvent::BarStarted) {
            TranscriptMemberName(t, out, sizeof out / sizeof out[0]);
            seen.members.push_back(out);
        }
        if (e == TranscriptEvent::LineEnded) {
            TranscriptMessage(t, out, sizeof out / sizeof out[0]);
            (TranscriptLineIsQuiet(t) ? seen.quiet : seen.messages).push_back(out);
            seen.cells.push_back(t.cells);
        }
    };
    for (unsigned char b : bytes) {
        // The byte 0x01 stands for the long name, as DosDisplayUtf8 gives it.
        if (b == 0x01) {
            for (wchar_t u : longName) on(TranscriptUnit(t, u));
            continue;
        }
        on(TranscriptByte(t, b));
    }
    return seen;
}

// " " + the track, back over it, then cells drawn: as the driver draws a bar.
std::string Bar(int cells, int width = 10) {
    std::string bar = " ";
    bar.append(width, '\xB0').append(width, '\b').append(cells, '\xDB').append(cells, '\b');
    return bar;
}

TEST(WindowsGuiTranscript, FindsMembersBarsAndProblems) {
    const Seen ok = Feed("Expanding OUT\\A.TXT" + Bar(10) + "Finished. \r\n");
    EXPECT_EQ(ok.members, std::vector<std::wstring>{L"OUT\\A.TXT"});
    EXPECT_EQ(ok.cells, std::vector<uint16_t>{10});
    EXPECT_TRUE(ok.messages.empty());

    const Seen bad = Feed("Expanding B.TXT" + Bar(4) + "CRC mismatch, file damaged.\r\n");
    EXPECT_EQ(bad.messages, std::vector<std::wstring>{L"B.TXT: CRC mismatch, file damaged."});

    // A part of a file that goes on ends its line with nothing: no problem.
    const Seen part = Feed("Expanding BIG.BIN" + Bar(10) + "\r\nExpanding BIG.BIN" + Bar(10) + "Finished. \r\n");
    EXPECT_EQ(part.members.size(), 2u);
    EXPECT_TRUE(part.messages.empty());

    // Lines of their own are messages as they stand; empty ones are not.
    const Seen lines = Feed("Unsafe path refused: ../X\r\n\r\nWarning!  Encountered bad archive header!\r\n");
    EXPECT_EQ(lines.messages,
              (std::vector<std::wstring>{L"Unsafe path refused: ../X", L"Warning!  Encountered bad archive header!"}));

    // Code page 437 letters and a long name's characters reach the name as
    // UTF-16; a track glyph inside a name is no bar.
    const Seen names = Feed("Expanding GR\x9A\xE1" "E\xB0.TXT" + Bar(10) + "Finished. \r\nExpanding \x01" + Bar(10) +
                                "Finished. \r\n",
                            L"\u65E5\u672C/\U0001F600.txt");
    EXPECT_EQ(names.members, (std::vector<std::wstring>{L"GR\u00DC\u00DFE\u2591.TXT", L"\u65E5\u672C/\U0001F600.txt"}));
    EXPECT_TRUE(names.messages.empty());
}

TEST(WindowsGuiTranscript, NamesTheFileAQuestionIsAbout) {
    static Transcript t;
    wchar_t out[256];
    const struct {
        std::string line;
        std::wstring subject;
    } rows[] = {
        {"OUT\\A.TXT exists.  Overwrite it? [Y/N]:", L"OUT\\A.TXT"},
        {"A exists.  B exists.  Overwrite it? [Y/N]:", L"A exists.  B"},
        {"Continue? [Y/N]:", L"Continue? [Y/N]:"},
    };
    for (const auto& r : rows) {
        TranscriptReset(t);
        for (unsigned char b : r.line) TranscriptByte(t, b);
        TranscriptQuestionSubject(t, out, 256);
        EXPECT_EQ(std::wstring(out), r.subject) << r.line;
        // Once answered, the question's line reports nothing.
        TranscriptByte(t, 'Y');
        t.asked = true;
        TranscriptByte(t, '\r');
        EXPECT_EQ(TranscriptByte(t, '\n'), TranscriptEvent::LineEnded);
        EXPECT_TRUE(TranscriptLineIsQuiet(t));
    }
}

TEST(WindowsGuiText, FormatsAndCuts) {
    wchar_t out[64];
    GuiFormat(GuiTextId::Extracting, L"A.TXT", out, 64);
    EXPECT_EQ(std::wstring(out), L"Extracting A.TXT");
    EXPECT_EQ(GuiFormat(GuiTextId::Extracting, L"LONGNAME", out, 8), 7);
    EXPECT_EQ(std::wstring(out), L"Extract");
    for (uint8_t i = 0; i < static_cast<uint8_t>(GuiTextId::Count); ++i)
        EXPECT_NE(GuiText(static_cast<GuiTextId>(i))[0], 0) << int(i);
}

}  // namespace

namespace {

TEST(WindowsGuiText, GivesTheDriversLinesInTheTablesWords) {
    const struct {
        std::wstring line, shown;
    } rows[] = {
        {L"CRC mismatch, file damaged.", L"CRC mismatch, file damaged."},
        {L"Unsafe path refused: ../\u00DCber/x", L"Unsafe path refused: ../\u00DCber/x"},
        {L"Skipped 1234 bytes.", L"Skipped 1234 bytes."},
        {L"Warning!  Encountered bad archive header!", L"Warning: a damaged archive header was found."},
        {L"compression type 7 not supported.", L"Compression type 7 is not supported."},
        {L"Insufficient Memory", L"Not enough memory."},
        // Near misses are shown as the driver wrote them.
        {L"Insufficient Memory!", L"Insufficient Memory!"},
        {L"Skipped 3 files.", L"Skipped 3 files."},
        {L"Disk Error 5", L"Disk Error 5"},
        {L"", L""},
    };
    wchar_t out[128];
    for (const auto& r : rows) {
        GuiDriverLine(r.line.c_str(), out, 128);
        EXPECT_EQ(std::wstring(out), r.shown);
    }
    // Cut at the room it is given, never beyond.
    EXPECT_EQ(GuiDriverLine(L"Unsafe path refused: LONG", out, 8), 7);
    EXPECT_EQ(std::wstring(out), L"Unsafe ");
}

}  // namespace
