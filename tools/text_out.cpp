/*
 * Turns raw archive bytes and packed numbers into display text, each function on its own with no
 * shared state. GlyphsOf and Printable send upper-half bytes through Cp437ToUtf8, while JsonString
 * maps them by number, so one name can read differently in the two outputs.
 */
#include "tools/text_out.h"

#include <cstdio>

#include "format/cp437.h"
#include "tools/dos_time.h"

namespace sfx {

std::string GlyphsOf(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        // Room for a glyph of up to three UTF-8 bytes; no terminator is needed, since the returned
        // length bounds the append.
        char glyph[3];
        out.append(glyph, Cp437ToUtf8(c, glyph));
    }
    return out;
}

std::string Printable(const std::string& bytes, bool keepLineEnds) {
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        // Only a CR directly before LF is dropped; a lone or final CR falls through and shows as
        // \x0D.
        if (keepLineEnds && c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
        if ((c >= 0x20 && c < 0x7F) || (keepLineEnds && (c == '\n' || c == '\t'))) {
            out.push_back(static_cast<char>(c));
        } else if (c >= 0x80) {
            char glyph[3];
            out.append(glyph, Cp437ToUtf8(c, glyph));
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out;
}

std::string JsonString(const std::string& bytes) {
    std::string out = "\"";
    for (unsigned char c : bytes) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else if (c < 0x80) {
                    out.push_back(static_cast<char>(c));
                } else {
                    // Two-byte UTF-8 for U+0080 to U+00FF: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 |
                    // 0x29 = 0xA9.
                    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
                    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
                }
        }
    }
    return out + "\"";
}

std::string DosDateText(uint16_t date) {
    const DosDateTime s = UnpackDosDateTime(date, 0);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", s.year, s.month, s.day);
    return buf;
}

std::string DosTimeText(uint16_t time) {
    const DosDateTime s = UnpackDosDateTime(0, time);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", s.hour, s.minute, s.second);
    return buf;
}

std::string RatioText(uint64_t packed, uint64_t expanded) {
    if (expanded == 0) return "-";
    // Adding half the divisor rounds to the nearest tenth: 2 of 3 gives (2000 + 1) / 3 = 667,
    // shown as 66.7.
    const uint64_t permille = (packed * 1000 + expanded / 2) / expanded;
    return std::to_string(permille / 10) + "." + std::to_string(permille % 10);
}

}  // namespace sfx
