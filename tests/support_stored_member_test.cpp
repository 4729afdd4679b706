// The shared builder of test members: their CRC and size must be the ones
// the tool finds when it expands them, above 64 KiB too (where a size cut to
// 16 bits once gave the CRC of the first few bytes only).
#include <gtest/gtest.h>

#include <random>

#include "format/crc16.h"
#include "tests/support/stored_member.h"
#include "tools/member_expander.h"

namespace {

sfx::Bytes Noise(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    sfx::Bytes v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

TEST(StoredMember, CrcAndSizeAreThoseOfAllItsBytesAboveSixtyFourKiB) {
    for (size_t size : {size_t(0), size_t(65535), size_t(65536), size_t(65537), size_t(200000)}) {
        const sfx::Bytes data = Noise(size, static_cast<unsigned>(size));
        const sfx::MemberPlan m = sfxtest::StoredMember("BIG.BIN", data);
        EXPECT_EQ(m.method, MethodStored);
        EXPECT_EQ(m.data, data);
        EXPECT_EQ(m.expandedSize, size);
        const sfx::Expansion e = sfx::ExpandMemberData(MethodStored, m.data.data(), static_cast<uint32_t>(size),
                                                       [](const uint8_t*, size_t) { return true; });
        ASSERT_TRUE(e.complete) << size;
        EXPECT_EQ(m.crc, e.crc) << size;
        if (size > 65535) {
            EXPECT_NE(m.crc, Crc16Update(0, static_cast<uint16_t>(size), data.data())) << size;
        }
        EXPECT_EQ(sfxtest::StoredMember("BIG.BIN", std::string(data.begin(), data.end())).crc, m.crc) << size;
    }
}

TEST(StoredMember, AMemberOfAnyMethodTakesItsCrcAndSizeFromTheExpandedBytes) {
    const sfx::Bytes expanded = Noise(70000, 3);
    const sfx::Bytes packed = {1, 2, 3};
    const sfx::MemberPlan m = sfxtest::MemberOf("A.BIN", Method11, packed, expanded);
    EXPECT_EQ(m.method, Method11);
    EXPECT_EQ(m.data, packed);
    EXPECT_EQ(m.expandedSize, 70000u);
    EXPECT_EQ(m.crc, sfxtest::StoredMember("A.BIN", expanded).crc);
}

}  // namespace
