// The rule for long names from extension records; the DOS stub, which never
// reads those records, does not link it.
#include "format/member_path.h"

#include "format/shown_text.h"

bool LongNameIsSafe(const uint8_t* name, uint16_t length) {
    if (length == 0 || length > ExtensionNameMax) return false;
    uint16_t componentStart = 0;
    bool onlyDotsAndBlanks = true;
    for (uint16_t i = 0; i <= length;) {
        if (i == length || name[i] == '/') {
            if (i == componentStart || onlyDotsAndBlanks) return false;
            componentStart = static_cast<uint16_t>(i + 1);
            onlyDotsAndBlanks = true;
            if (i == length) break;
            ++i;
            continue;
        }
        const uint8_t c = name[i];
        if (c < 0x20 || c == 0x7F || c == '\\') return false;
        if (c != '.' && c != ' ') onlyDotsAndBlanks = false;
        const uint16_t n = Utf8SequenceLength(name + i, static_cast<uint16_t>(length - i));
        if (n == 0) return false;
        i = static_cast<uint16_t>(i + n);
    }
    return true;
}

bool PickLongName(const uint8_t* name, uint16_t length, bool paths, uint16_t* start) {
    *start = 0;
    if (!LongNameIsSafe(name, length)) return false;
    if (!paths)
        for (uint16_t i = 0; i < length; ++i)
            if (name[i] == '/') *start = static_cast<uint16_t>(i + 1);
    return true;
}
