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

namespace {

// Bit-at-a-time reference of the same CRC.
uint16_t ReferenceCrc(const std::vector<uint8_t>& data) {
    uint16_t crc = 0;
    for (uint8_t b : data) {
        crc ^= b;
        for (int i = 0; i < 8; ++i) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    return crc;
}

TEST(Crc16, MatchesTheBitwiseReferenceAtEveryLengthAndSplit) {
    std::vector<uint8_t> data(300);
    uint32_t x = 12345;
    for (auto& b : data) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 23);
    for (size_t len = 0; len <= data.size(); len += 7) {
        std::vector<uint8_t> part(data.begin(), data.begin() + len);
        const uint16_t want = ReferenceCrc(part);
        EXPECT_EQ(Crc16Update(0, static_cast<uint16_t>(len), part.data()), want) << len;
        for (size_t cut : {size_t{1}, size_t{3}, size_t{8}, size_t{13}})
            if (cut < len) {
                uint16_t crc = Crc16Update(0, static_cast<uint16_t>(cut), part.data());
                crc = Crc16Update(crc, static_cast<uint16_t>(len - cut), part.data() + cut);
                EXPECT_EQ(crc, want) << len << " cut " << cut;
            }
    }
}

}  // namespace
