// Showing archive bytes to people and programs: names and comments are raw
// bytes of code page 437 from a file that may be hostile, so terminal output
// shows the upper half as its glyphs in UTF-8 (as the stub's console does)
// and escapes control bytes, and JSON strings take each byte as the
// character of the same number (ISO 8859-1), which keeps every byte and is
// valid UTF-8 JSON.
#ifndef SFX_TOOLS_TEXT_OUT_H
#define SFX_TOOLS_TEXT_OUT_H

#include <cstdint>
#include <string>

namespace sfx {

// Printable ASCII kept, bytes 0x80-0xFF as their glyphs, and with
// keepLineEnds LF and tab (CR LF becomes LF); every other byte as \xHH.
std::string Printable(const std::string& bytes, bool keepLineEnds);

// Every byte as its code page 437 glyph in UTF-8: a name as a file name on
// the host.
std::string GlyphsOf(const std::string& bytes);

// A JSON string literal, quotes included.
std::string JsonString(const std::string& bytes);

// "YYYY-MM-DD" and "HH:MM:SS" of packed DOS values, shown as they stand
// (a damaged month 0 shows as 00).
std::string DosDateText(uint16_t date);
std::string DosTimeText(uint16_t time);

// Compressed size as a percentage of the expanded size with one decimal,
// "-" when the member is empty.
std::string RatioText(uint64_t packed, uint64_t expanded);

}  // namespace sfx

#endif
