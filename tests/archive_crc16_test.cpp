#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/crc16.h"
#include "format/crc16_clmul.h"

namespace {

uint16_t Crc(const std::string& s) {
    return Crc16Update(0, static_cast<uint16_t>(s.size()), reinterpret_cast<const uint8_t*>(s.data()));
}

TEST(Crc16, KnownValues) {
    // Zero bytes leave a zero register at zero, so the two zero cases differ only in length. The
    // single byte 0x01 takes the feedback at each of its eight shifts: 0xA001, 0xF001, 0xD801 and
    // so on to 0xC0C1.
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
            // Either cut may fall at an end or on the other one, so empty pieces are covered too:
            // a = b = 3 feeds 3, 0 and 6 bytes.
            const auto* p = reinterpret_cast<const uint8_t*>(s.data());
            uint16_t crc = Crc16Update(0, static_cast<uint16_t>(a), p);
            crc = Crc16Update(crc, static_cast<uint16_t>(b - a), p + a);
            crc = Crc16Update(crc, static_cast<uint16_t>(s.size() - b), p + b);
            EXPECT_EQ(crc, 0xBB3D) << a << "," << b;
        }
}

TEST(Crc16, CountZeroLeavesTheValue) {
    // With a count of zero the pointer must not be read, so nullptr has to be accepted.
    EXPECT_EQ(Crc16Update(0x1234, 0, nullptr), 0x1234);
}

}  // namespace

namespace {

// Bit-at-a-time reference of the same CRC, going on from a register.
uint16_t ReferenceCrc(uint16_t crc, const uint8_t* p, size_t n) {
    while (n--) {
        crc ^= *p++;
        for (int i = 0; i < 8; ++i) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    return crc;
}

std::vector<uint8_t> Noise(size_t size, uint32_t seed) {
    std::vector<uint8_t> data(size);
    for (auto& b : data) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 23);
    return data;
}

TEST(Crc16, MatchesTheBitwiseReferenceAtEveryLengthAndSplit) {
    const std::vector<uint8_t> data = Noise(300, 12345);
    // Lengths run 0, 7, 14 up to 294, so odd and even lengths alternate.
    for (size_t len = 0; len <= data.size(); len += 7) {
        std::vector<uint8_t> part(data.begin(), data.begin() + len);
        const uint16_t want = ReferenceCrc(0, part.data(), len);
        EXPECT_EQ(Crc16Update(0, static_cast<uint16_t>(len), part.data()), want) << len;
        for (size_t cut : {size_t{1}, size_t{3}, size_t{8}, size_t{13}})
            if (cut < len) {
                uint16_t crc = Crc16Update(0, static_cast<uint16_t>(cut), part.data());
                crc = Crc16Update(crc, static_cast<uint16_t>(len - cut), part.data() + cut);
                EXPECT_EQ(crc, want) << len << " cut " << cut;
            }
    }
}

#if defined(SFX_CRC16_CLMUL)
// The folding path against the bit-wise reference, from any register, at
// every length through several blocks and at any alignment, on data that
// sets every bit of the products (all ones) as well as on noise.
struct FoldingWay {
    const char* name;
    uint8_t (*available)();
    uint16_t (*update)(uint16_t, uint16_t, const uint8_t*);
};

class Crc16Clmul : public ::testing::TestWithParam<FoldingWay> {};

TEST_P(Crc16Clmul, MatchesTheBitwiseReferenceFromAnyRegister) {
    // This must come before the first call of update, which may use instructions the processor
    // lacks.
    if (!GetParam().available()) GTEST_SKIP() << GetParam().name << " not on this processor";
    const auto update = GetParam().update;
    // The longest read is 65535 bytes from offset 3, which the 16 spare bytes cover.
    const std::vector<uint8_t> noise = Noise(65535 + 16, 777), ones(noise.size(), 0xFF);
    for (const auto* data : {&noise, &ones})
        for (uint16_t start : {uint16_t{0}, uint16_t{1}, uint16_t{0xFFFF}, uint16_t{0xA001}}) {
            for (size_t len = 0; len <= 700; ++len)
                for (size_t offset : {size_t{0}, size_t{5}}) {
                    const uint8_t* p = data->data() + offset;
                    // ASSERT ends the test at the first mismatch, which keeps a broken update from
                    // reporting thousands of failures.
                    ASSERT_EQ(update(start, static_cast<uint16_t>(len), p),
                              ReferenceCrc(start, p, len))
                        << len << " bytes at offset " << offset << " from " << start;
                }
            // 65535 is the largest count the uint16_t parameter can carry.
            for (size_t len : {size_t{4096}, size_t{65024}, size_t{65535}})
                EXPECT_EQ(update(start, static_cast<uint16_t>(len), data->data() + 3),
                          ReferenceCrc(start, data->data() + 3, len))
                    << len;
        }
}

INSTANTIATE_TEST_SUITE_P(Ways, Crc16Clmul,
                         ::testing::Values(FoldingWay{"Clmul128", Crc16Clmul128Available, Crc16UpdateClmul128},
                                           FoldingWay{"Clmul512", Crc16Clmul512Available, Crc16UpdateClmul512}),
                         [](const auto& info) { return std::string(info.param.name); });

#endif

}  // namespace
