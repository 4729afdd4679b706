// What the driver writes, as the windowed stubs read it: the characters
// that a console would show, turned into lines of text (UTF-16, without the
// progress bar), the start of a member's bar, its steps, and the question
// the driver asks. The driver's lines are its own: "Expanding NAME", its
// bar, then "Finished. " or what went wrong on the same line; any other
// line is a message of its own ("Unsafe path refused: ...", "Skipped ...").
// A bar is the run of track cells (0xB0) that the first backspace behind it
// returns over; its steps are the block cells (0xDB) drawn after it.
//
// Freestanding and free of Windows headers: wchar_t is only a code unit here.
#ifndef SFX_PLATFORM_WINDOWS_GUI_TRANSCRIPT_H
#define SFX_PLATFORM_WINDOWS_GUI_TRANSCRIPT_H

#include <stdint.h>

constexpr uint16_t TranscriptLineMax = 2048;  // UTF-16 units kept of a line

enum class TranscriptEvent : uint8_t {
    None,
    BarStarted,  // the line so far names a member: TranscriptMemberName
    BarStep,     // one more cell of the bar: cells
    LineEnded,   // line and its bar are complete until the next character
};

struct Transcript {
    wchar_t line[TranscriptLineMax + 1];
    uint16_t length;
    int32_t barAt;       // where the bar stood in line, -1 without one
    uint16_t cells;      // block cells drawn on the bar
    uint16_t trackRun;   // track cells at the end of line, not yet a bar
    bool ended;          // the last character ended the line: the next starts a new one
    bool asked;          // the line holds a question that was answered
};

void TranscriptReset(Transcript& t);
// A code page 437 byte as DosDisplayChar gets it.
TranscriptEvent TranscriptByte(Transcript& t, uint8_t byte);
// A character of a long name, as DosDisplayUtf8 decodes it.
TranscriptEvent TranscriptUnit(Transcript& t, wchar_t unit);

// The member that the line's bar stands for: the text before the bar
// without the driver's first word ("Expanding", "Testing").
uint16_t TranscriptMemberName(const Transcript& t, wchar_t* out, uint16_t room);
// The text behind the bar (what the member's line ended with), blanks
// trimmed; the whole line without a bar.
uint16_t TranscriptOutcome(const Transcript& t, wchar_t* out, uint16_t room);
// A line that reports nothing wrong: an empty one, an answered question,
// or a member's that ended "Finished." or was one part of a file that goes
// on.
bool TranscriptLineIsQuiet(const Transcript& t);
// The line as a message for the user: "NAME: outcome" for a member's,
// the line itself otherwise.
uint16_t TranscriptMessage(const Transcript& t, wchar_t* out, uint16_t room);
// The file that the driver's pending question asks about: the line so far
// without its " exists.  Overwrite it? [Y/N]:" (the line itself when the
// question is another).
uint16_t TranscriptQuestionSubject(const Transcript& t, wchar_t* out, uint16_t room);

#endif
