#include "tools/member_text.h"

#include <cstdio>

#include "format/shown_text.h"
#include "tools/text_out.h"

namespace sfx {

namespace {

// The length of the well-formed UTF-8 sequence at s[i], or 0.
size_t SequenceLength(const std::string& s, size_t i) {
    return Utf8SequenceLength(reinterpret_cast<const uint8_t*>(s.data()) + i, static_cast<uint32_t>(s.size() - i));
}

std::string Hex2(uint8_t c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\x%02X", c);
    return buf;
}

// Days since 1970-01-01 to a civil date, for any count of days.
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    // Counts from 1 March of year 0, so that a leap day falls at the end of its year. Day 0
    // becomes 719468: era 4, doe 135080, yoe 369, doy 306, mp 10, which is 1 January, and the year
    // goes from 1969 to 1970.
    z += 719468;
    // Rounds down for negative z too, which keeps doe within 0 to 146096, the days of a 400-year
    // cycle.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
}

}  // namespace

std::string PrintableUtf8(const std::string& bytes) {
    std::string out;
    const auto* text = reinterpret_cast<const uint8_t*>(bytes.data());
    for (size_t i = 0; i < bytes.size();) {
        const ShownPiece p = NextShownPiece(text, static_cast<uint32_t>(bytes.size()), static_cast<uint32_t>(i));
        if (p.escapedLength) out.append(p.escaped, p.escapedLength);
        else out.append(bytes, i, p.size);
        i += p.size;
    }
    return out;
}

std::string JsonUtf8(const std::string& bytes) {
    std::string out = "\"";
    for (size_t i = 0; i < bytes.size();) {
        const auto c = static_cast<uint8_t>(bytes[i]);
        const size_t n = SequenceLength(bytes, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else if (const ShownPiece p = NextShownPiece(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                       static_cast<uint32_t>(bytes.size()), static_cast<uint32_t>(i));
                   p.escapedLength) {
            // A C1 control or a direction mark, as the terminal must not
            // meet it: the same \u escape is JSON's own.
            out.append(p.escaped, p.escapedLength);
        } else {
            out.append(bytes, i, n);
        }
        i += n;
    }
    return out + "\"";
}

std::string DosShown(const Member& m) { return Printable(m.storedPath + m.name, false); }

std::string Shown(const Member& m) { return m.longName.empty() ? DosShown(m) : PrintableUtf8(m.longName); }

std::string ExactTimeText(int64_t seconds, uint32_t nanoseconds) {
    int64_t days = seconds / 86400, rest = seconds % 86400;
    // Division truncates toward zero, so times before 1970 need a borrow: -1 gives day 0, rest -1,
    // then day -1, rest 86399, shown as 1969-12-31 23:59:59.
    if (rest < 0) rest += 86400, --days;
    int64_t y;
    unsigned m, d;
    CivilFromDays(days, y, m, d);
    char buf[80];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u %02d:%02d:%02d.%09u", static_cast<long long>(y), m, d,
                  static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60),
                  nanoseconds);
    return buf;
}

std::string ModeText(uint16_t mode) {
    std::string s = "rwxrwxrwx";
    // Tests the bits from owner read (0400) down to others' execute (0001), so 0640 gives
    // rw-r-----; higher bits are ignored.
    for (int i = 0; i < 9; ++i)
        if (!(mode & (0400 >> i))) s[i] = '-';
    return s;
}

std::string MethodNote(const Member& m) {
    const std::string ratio =
        m.header.method == Method14 ? "-" : RatioText(m.header.compressedSize, m.header.expandedSize);
    return " (" + MethodName(m.header.method) + (ratio == "-" ? "" : ", " + ratio + "%") + ")";
}

std::string Elapsed(std::chrono::steady_clock::time_point started) {
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.2f s", s);
    return buf;
}

}  // namespace sfx
