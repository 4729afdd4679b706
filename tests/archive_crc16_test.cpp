#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/crc16.h"

namespace {

uint16_t Crc(const std::string& s) {
    return Crc16Update(0, static_cast<uint16_t>(s.size()), reinterpret_cast<const uint8_t*>(s.data()));
}

TEST(Crc16, KnownValues) {
    struct Case { std::string data; uint16_t crc; } cases[] = {
        {"", 0x0000},
        {"123456789", 0xBB3D},
        {std::string(1, '\x01'), 0xC0C1},
        {std::string(1, '\0'), 0x0000},
        {std::string(1000, '\0'), 0x0000},
    };
    for (const auto& c : cases) EXPECT_EQ(Crc(c.data), c.crc) << c.data.size() << " bytes";
}

TEST(Crc16, AnySplitGivesTheSameValue) {
    const std::string s = "123456789";
    for (size_t a = 0; a <= s.size(); ++a)
        for (size_t b = a; b <= s.size(); ++b) {
            const auto* p = reinterpret_cast<const uint8_t*>(s.data());
            uint16_t crc = Crc16Update(0, static_cast<uint16_t>(a), p);
            crc = Crc16Update(crc, static_cast<uint16_t>(b - a), p + a);
            crc = Crc16Update(crc, static_cast<uint16_t>(s.size() - b), p + b);
            EXPECT_EQ(crc, 0xBB3D) << a << "," << b;
        }
}

TEST(Crc16, CountZeroLeavesTheValue) {
    EXPECT_EQ(Crc16Update(0x1234, 0, nullptr), 0x1234);
}

}  // namespace
