/*
 * Turns the driver's output, fed one character at a time, into a line of text and finds the
 * progress bar in it. TranscriptByte and TranscriptUnit fill the same Transcript. A line end only
 * marks the line as ended, and the next character clears it, so it can still be read in between.
 * Once a bar is found, barAt splits the line into the member's part and the outcome, and the
 * reading functions work from that split. TranscriptReset has to come first, because feeding
 * relies on the fields it sets.
 */
#include "platform/windows/gui_transcript.h"

#include "format/cp437.h"

namespace {

constexpr uint8_t TrackCell = 0xB0;
constexpr uint8_t BlockCell = 0xDB;
constexpr wchar_t TrackGlyph = 0x2591;

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

void StartLineIfEnded(Transcript& t) {
    if (!t.ended) return;
    t.length = 0;
    t.line[0] = 0;
    t.barAt = -1;
    t.cells = 0;
    t.trackRun = 0;
    t.ended = false;
    t.asked = false;
}

// Characters past TranscriptLineMax are dropped. The terminator still fits, as line has one unit
// more than that.
void Put(Transcript& t, wchar_t c) {
    if (t.length < TranscriptLineMax) t.line[t.length++] = c;
    t.line[t.length] = 0;
}

// from..to of line into out, blanks at both ends trimmed.
uint16_t Copy(const Transcript& t, uint16_t from, uint16_t to, wchar_t* out, uint16_t room) {
    while (from < to && IsBlank(t.line[from])) ++from;
    while (to > from && IsBlank(t.line[to - 1])) --to;
    uint16_t n = 0;
    if (room == 0) return 0;
    for (uint16_t i = from; i < to && n + 1 < room; ++i) out[n++] = t.line[i];
    out[n] = 0;
    return n;
}

uint16_t Append(wchar_t* out, uint16_t n, uint16_t room, const wchar_t* text) {
    for (; *text && n + 1 < room; ++text) out[n++] = *text;
    if (room) out[n] = 0;
    return n;
}

bool EndsWith(const Transcript& t, const char* text, uint16_t* at) {
    uint16_t n = 0;
    while (text[n]) ++n;
    if (t.length < n) return false;
    const uint16_t from = static_cast<uint16_t>(t.length - n);
    for (uint16_t i = 0; i < n; ++i)
        if (t.line[from + i] != static_cast<wchar_t>(text[i])) return false;
    *at = from;
    return true;
}

}  // namespace

void TranscriptReset(Transcript& t) {
    // Pretending that a line has ended makes StartLineIfEnded set the other fields, whatever t
    // held before.
    t.ended = true;
    StartLineIfEnded(t);
}

TranscriptEvent TranscriptByte(Transcript& t, uint8_t b) {
    StartLineIfEnded(t);
    if (b == '\n') {
        t.ended = true;
        return TranscriptEvent::LineEnded;
    }
    // A NUL would end the line early wherever it is shown.
    if (b == '\r' || b == 0) return TranscriptEvent::None;
    if (b == 0x08) {
        // The first step back over a run of track cells: that run is the
        // bar, and the text before it (and its blank) names the member.
        if (t.barAt < 0 && t.trackRun > 0) {
            // trackRun also counts cells that a full line dropped, so each unit is checked for the
            // glyph before it goes. "Expanding A.TXT", a blank and the track leave length and
            // barAt at 15.
            uint16_t drop = t.trackRun;
            while (drop > 0 && t.length > 0 && t.line[t.length - 1] == TrackGlyph) --t.length, --drop;
            if (t.length > 0 && t.line[t.length - 1] == L' ') --t.length;
            t.line[t.length] = 0;
            t.barAt = t.length;
            t.trackRun = 0;
            return TranscriptEvent::BarStarted;
        }
        return TranscriptEvent::None;
    }
    // Blocks count as steps only while nothing stands behind the bar. Once outcome text has moved
    // length past barAt, a block is ordinary text.
    if (b == BlockCell && t.barAt >= 0 && t.length == t.barAt) {
        ++t.cells;
        return TranscriptEvent::BarStep;
    }
    t.trackRun = b == TrackCell ? static_cast<uint16_t>(t.trackRun + 1) : 0;
    Put(t, b < 0x80 ? static_cast<wchar_t>(b) : static_cast<wchar_t>(Cp437Glyphs[b - 0x80]));
    return TranscriptEvent::None;
}

TranscriptEvent TranscriptUnit(Transcript& t, wchar_t unit) {
    if (unit == 0) return TranscriptEvent::None;
    StartLineIfEnded(t);
    t.trackRun = 0;
    Put(t, unit);
    return TranscriptEvent::None;
}

uint16_t TranscriptMemberName(const Transcript& t, wchar_t* out, uint16_t room) {
    const uint16_t end = t.barAt < 0 ? t.length : static_cast<uint16_t>(t.barAt);
    uint16_t from = 0;
    while (from < end && IsBlank(t.line[from])) ++from;
    while (from < end && !IsBlank(t.line[from])) ++from;
    return Copy(t, from, end, out, room);
}

uint16_t TranscriptOutcome(const Transcript& t, wchar_t* out, uint16_t room) {
    return Copy(t, t.barAt < 0 ? 0 : static_cast<uint16_t>(t.barAt), t.length, out, room);
}

bool TranscriptLineIsQuiet(const Transcript& t) {
    wchar_t outcome[16];
    // 15 units are enough: a longer outcome is cut to 15, which still differs from the 9 of
    // "Finished."
    const uint16_t n = TranscriptOutcome(t, outcome, sizeof outcome / sizeof outcome[0]);
    if (n == 0 || t.asked) return true;
    if (t.barAt < 0) return false;
    const char* finished = "Finished.";
    for (uint16_t i = 0; finished[i]; ++i)
        if (i >= n || outcome[i] != static_cast<wchar_t>(finished[i])) return false;
    return n == 9;
}

uint16_t TranscriptMessage(const Transcript& t, wchar_t* out, uint16_t room) {
    if (t.barAt < 0) return TranscriptOutcome(t, out, room);
    uint16_t n = TranscriptMemberName(t, out, room);
    // When the name has filled out, nothing is added here and the outcome gets a room of 1, which
    // holds just its terminator.
    n = Append(out, n, room, L": ");
    return static_cast<uint16_t>(n + TranscriptOutcome(t, out + n, static_cast<uint16_t>(room - n)));
}

uint16_t TranscriptQuestionSubject(const Transcript& t, wchar_t* out, uint16_t room) {
    uint16_t at = t.length;
    if (!EndsWith(t, " exists.  Overwrite it? [Y/N]:", &at)) return Copy(t, 0, t.length, out, room);
    return Copy(t, 0, at, out, room);
}
