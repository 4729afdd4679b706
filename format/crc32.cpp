#include "format/crc32.h"

namespace {

struct Crc32Table {
    uint32_t entry[256];
};

constexpr Crc32Table MakeTable() {
    Crc32Table t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t.entry[i] = c;
    }
    return t;
}

constexpr Crc32Table Table = MakeTable();

}  // namespace

uint32_t Crc32Update(uint32_t crc, const uint8_t* data, uint32_t length) {
    crc = ~crc;
    for (uint32_t i = 0; i < length; ++i) crc = Table.entry[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}
