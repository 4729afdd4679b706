// The compressors keep tables from member to member on each thread (hash
// chains, child indexes); a member must come out the same bytes whatever
// members the thread compressed before it. Each member is compressed on a
// thread of its own (fresh tables) and held against the same member
// compressed in a run of many on one thread: small after large, large after
// small, text after binary, method 10 and method 11 in turn.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "encoders/method10_encoder.h"
#include "encoders/method11_encoder.h"
#include "tests/support/method10_samples.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Member {
    std::string what;
    Bytes data;
};

std::vector<Member> Members() {
    std::vector<Member> m = {
        {"empty", {}},
        {"one byte", {0x41}},
        {"text 200", m10test::TextSample(200, 31)},
        {"binary 3000", m10test::BinarySample(3000, 32)},
        {"text 4096", m10test::TextSample(4096, 33)},
        {"random 2000", m10test::RandomSample(2000, 34)},
        {"text 300000", m10test::TextSample(300000, 35)},
        {"text 250", m10test::TextSample(250, 36)},
        {"binary 200000", m10test::BinarySample(200000, 37)},
        {"marker runs 9000", m10test::MarkerRunsSample(9000, 38)},
        {"long runs 120000", m10test::LongRunsSample(120000, 39)},
        {"text 700", m10test::TextSample(700, 40)},
        {"random 70000", m10test::RandomSample(70000, 41)},
    };
    // The small ones again behind the large ones.
    const size_t n = m.size();
    for (size_t k = 0; k < n; ++k)
        if (m[k].data.size() <= 4096) m.push_back({m[k].what + " again", m[k].data});
    return m;
}

struct Output {
    Bytes m11, m10;
};

Output Compress(const Bytes& d) {
    return {sfx::CompressMethod11(d.data(), d.size()), sfx::CompressMethod10(d.data(), d.size())};
}

TEST(EncoderMembers, EveryMemberComesOutAsFromFreshTables) {
    const std::vector<Member> members = Members();
    std::vector<Output> inRun;
    std::thread run([&] {
        for (const Member& m : members) inRun.push_back(Compress(m.data));
    });
    run.join();
    ASSERT_EQ(inRun.size(), members.size());
    for (size_t k = 0; k < members.size(); ++k) {
        Output fresh;
        std::thread alone([&] { fresh = Compress(members[k].data); });
        alone.join();
        EXPECT_EQ(inRun[k].m11, fresh.m11) << "method 11, " << members[k].what << " (member " << k << ")";
        EXPECT_EQ(inRun[k].m10, fresh.m10) << "method 10, " << members[k].what << " (member " << k << ")";
    }
}

}  // namespace
