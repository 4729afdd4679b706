// The windowed stubs' reading of what the driver writes (member names,
// comments and messages that an archive controls) and of their command
// line, over any bytes: the transcript keeps to its line, every text it
// hands out fits the room it was given and ends in a NUL, and so do the
// table's words for a driver's line and the command line's names.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "platform/windows/gui_arguments.h"
#include "platform/windows/gui_text.h"
#include "platform/windows/gui_transcript.h"

namespace {

bool Fits(const wchar_t* text, uint16_t length, uint16_t room) {
    if (room == 0) return length == 0;
    if (length >= room) return false;
    for (uint16_t i = 0; i < length; ++i)
        if (text[i] == 0) return false;
    return text[length] == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 16384) return 0;
    // The first byte: the room the helpers get (1 to 256 units).
    const uint16_t room = static_cast<uint16_t>(data[0] + 1);
    std::vector<wchar_t> out(room + 1, L'#');
    static Transcript t;
    TranscriptReset(t);
    auto check = [&](uint16_t n) { FUZZ_CHECK(Fits(out.data(), n, room)); };
    for (size_t i = 1; i < size; ++i) {
        // 0x01 and the byte behind it: a character of a long name.
        TranscriptEvent e;
        if (data[i] == 0x01 && i + 1 < size) e = TranscriptUnit(t, static_cast<wchar_t>(0x100 + data[++i]));
        else e = TranscriptByte(t, data[i]);
        FUZZ_CHECK(t.length <= TranscriptLineMax && t.line[t.length] == 0);
        FUZZ_CHECK(t.barAt <= static_cast<int32_t>(t.length));
        if (e == TranscriptEvent::None) continue;
        check(TranscriptMemberName(t, out.data(), room));
        check(TranscriptOutcome(t, out.data(), room));
        check(TranscriptMessage(t, out.data(), room));
        check(TranscriptQuestionSubject(t, out.data(), room));
        check(GuiDriverLine(t.line, out.data(), room));
        TranscriptLineIsQuiet(t);
    }
    // The same bytes as a command line.
    std::wstring line = L"SETUP.EXE ";
    for (size_t i = 1; i < size; ++i) line += static_cast<wchar_t>(data[i] == 0 ? L' ' : data[i]);
    static GuiCommand c;
    GuiReadArguments(line.c_str(), c);
    uint16_t n = 0;
    while (n < GuiPathMax && c.destination[n]) ++n;
    FUZZ_CHECK(n < GuiPathMax);
    n = 0;
    while (n < GuiPathMax && c.log[n]) ++n;
    FUZZ_CHECK(n < GuiPathMax);
    return 0;
}
