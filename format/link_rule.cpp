#include "format/link_rule.h"

#include "format/extension_record.h"

bool LinkTargetIsSafe(const uint8_t* linkName, uint16_t nameLength, const uint8_t* target, uint16_t targetLength) {
    if (targetLength == 0 || targetLength > ExtensionNameMax || target[0] == '/') return false;
    // The folders above the link, up to the destination.
    int32_t depth = 0;
    for (uint16_t i = 0; i < nameLength; ++i)
        if (linkName[i] == '/') ++depth;
    bool named = false;  // a name has been passed: no more climbing
    uint16_t start = 0;
    for (uint16_t i = 0; i <= targetLength; ++i) {
        if (i < targetLength) {
            const uint8_t c = target[i];
            if (c < 0x20 || c == 0x7F || c == '\\') return false;
            if (c != '/') continue;
        }
        const uint16_t n = static_cast<uint16_t>(i - start);
        const uint8_t* part = target + start;
        start = static_cast<uint16_t>(i + 1);
        if (n == 0 || (n == 1 && part[0] == '.')) continue;
        if (n == 2 && part[0] == '.' && part[1] == '.') {
            if (named || --depth < 0) return false;
            continue;
        }
        named = true;
    }
    return true;
}
