#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

#include "format/crc16.h"
#include "tools/member_expander.h"

namespace {

// The generator is seeded by the caller, so a given size and seed yield the same bytes on each run
// and a failure can be repeated.
std::vector<uint8_t> Noise(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// Computes the reference CRC apart from the expander's own blocks. Crc16Update gets its count as
// 16 bits, so the data goes in pieces of 0x4000 bytes with the running value carried over; 65024
// bytes make three full pieces and one of 15872. Empty data leaves the CRC at 0.
uint16_t Crc(const std::vector<uint8_t>& v) {
    uint16_t crc = 0;
    for (size_t at = 0; at < v.size(); at += 0x4000)
        crc = Crc16Update(crc, static_cast<uint16_t>(std::min<size_t>(0x4000, v.size() - at)), v.data() + at);
    return crc;
}

TEST(Expander, StoredMembersPassThroughInBlocks) {
    // The sizes sit on the edges of the 65024-byte block: nothing, one byte, exactly one block,
    // and 130053 bytes, which need two full blocks and a rest of 5.
    for (size_t size : {size_t(0), size_t(1), size_t(65024), size_t(65024 * 2 + 5)}) {
        const auto data = Noise(size, 1);
        std::vector<uint8_t> got;
        uint64_t lastProgress = 0;
        const auto e = sfx::ExpandMemberData(
            2, data.data(), static_cast<uint32_t>(data.size()),
            [&](const uint8_t* p, size_t n) {
                EXPECT_LE(n, 65024u);
                got.insert(got.end(), p, p + n);
                return true;
            },
            [&](uint64_t consumed) { lastProgress = consumed; });
        EXPECT_TRUE(e.complete) << size;
        EXPECT_EQ(got, data) << size;
        EXPECT_EQ(e.crc, Crc(data)) << size;
        EXPECT_EQ(lastProgress, size);
    }
}

TEST(Expander, DataInAFileIsReadBlockByBlock) {
    // The member's data behind 100 other bytes, served by a file that may
    // have shrunk or may fail since the archive was walked.
    struct File : sfx::ByteSource {
        std::vector<uint8_t> bytes;
        uint64_t readable = UINT64_MAX;  // a read reaching beyond fails
        // ReadAt is const, so the record of the biggest request has to be mutable.
        mutable size_t largest = 0;
        uint64_t Size() const override { return bytes.size(); }
        size_t ReadAt(uint64_t pos, uint8_t* to, size_t count) const override {
            if (pos + count > readable) throw std::runtime_error("big.exe: Input/output error");
            largest = std::max(largest, count);
            return sfx::MemorySource(bytes).ReadAt(pos, to, count);
        }
    } file;
    const auto data = Noise(200000, 3);
    file.bytes.assign(100, 0);
    file.bytes.insert(file.bytes.end(), data.begin(), data.end());
    std::vector<uint8_t> got;
    auto keep = [&](const uint8_t* p, size_t n) {
        got.insert(got.end(), p, p + n);
        return true;
    };
    auto e = sfx::ExpandMemberData(2, file, 100, 200000, keep);
    EXPECT_TRUE(e.complete);
    EXPECT_EQ(got, data);
    EXPECT_EQ(e.crc, Crc(data));
    EXPECT_LE(file.largest, 65024u);

    // The file now ends 50000 bytes before the member does, and the shortfall must show as a
    // problem in the result.
    file.bytes.resize(100 + 150000);
    e = sfx::ExpandMemberData(2, file, 100, 200000, [](const uint8_t*, size_t) { return true; });
    EXPECT_FALSE(e.complete);
    EXPECT_NE(e.problem.find("file ended"), std::string::npos) << e.problem;

    // 150000 bytes fit the shortened file exactly, so only the read limit at 70100 can stop this
    // run. With full blocks the first read ends at 65124, inside the limit, and the second at
    // 130148, beyond it. The text of the thrown error must come back unchanged.
    file.readable = 100 + 70000;
    e = sfx::ExpandMemberData(2, file, 100, 150000, [](const uint8_t*, size_t) { return true; });
    EXPECT_FALSE(e.complete);
    EXPECT_EQ(e.problem, "big.exe: Input/output error");
}

// A decoder that copies input to output, at most 1000 bytes a call, and
// checks the calling contract from its side: room above 500 and at most
// 4096, the input offered again where the last call stopped, lastInput
// only with the last block, and a call with nothing left after that.
struct CopyDecoder {
    // A decoder is passed as two functions without an object, so what must last between calls is
    // static. The test sets expected, end and faults; Init resets only the call count.
    static inline const uint8_t* expected = nullptr;
    static inline const uint8_t* end = nullptr;
    static inline int calls = 0;
    static inline int faults = 0;

    static void Init(uint8_t* work) {
        work[0] = 0x5A;
        calls = 0;
    }
    static uint8_t Expand(const uint8_t* in, uint16_t& inCount, uint8_t* out, uint16_t& outCount, uint8_t* work,
                          uint8_t last) {
        ++calls;
        if (work[0] != 0x5A) ++faults;  // the work area is kept between calls
        if (outCount <= 500 || outCount > 4096) ++faults;
        if (inCount && in != expected) ++faults;
        // Catches the flag in both directions: raised while input remains after this block, or
        // missing when the block reaches the end.
        if (last != (in + inCount == end)) ++faults;
        // Taking less than was offered forces the caller to come back with the remainder of the
        // same block.
        const uint16_t n = std::min<uint16_t>({inCount, outCount, 1000});
        std::copy(in, in + n, out);
        inCount = n;
        outCount = n;
        expected = in + n;
        return last && n == 0;  // done only on a call that finds nothing left
    }
};

TEST(Expander, DecodersGetTheStubsCallingContract) {
    const auto data = Noise(150000, 2);
    // Addresses are compared, not contents, so the expander has to hand the decoder pointers into
    // this very buffer.
    CopyDecoder::expected = data.data();
    CopyDecoder::end = data.data() + data.size();
    CopyDecoder::faults = 0;
    std::vector<uint8_t> got;
    const auto e = sfx::ExpandWithDecoder({CopyDecoder::Init, CopyDecoder::Expand}, data.data(),
                                          static_cast<uint32_t>(data.size()), [&](const uint8_t* p, size_t n) {
                                              got.insert(got.end(), p, p + n);
                                              return true;
                                          });
    EXPECT_TRUE(e.complete);
    EXPECT_EQ(CopyDecoder::faults, 0);
    EXPECT_EQ(got, data);
    EXPECT_EQ(e.crc, Crc(data));
    // At 1000 bytes a call at most, 150000 bytes take at least 150 calls, and one more that finds
    // nothing left is needed before the decoder reports that it is done.
    EXPECT_GT(CopyDecoder::calls, 150);
}

// The faulty decoders end of their own after this many calls, far more than
// the loop's checks allow them: without those checks the test fails (the
// expansion completes) instead of hanging.
constexpr unsigned FaultyCallBound = 100000;
unsigned FaultyCalls = 0;
bool OverBound() { return ++FaultyCalls > FaultyCallBound; }

uint8_t Stuck(const uint8_t*, uint16_t& in, uint8_t*, uint16_t& out, uint8_t*, uint8_t) {
    in = 0;
    out = 0;
    return OverBound();
}
uint8_t Overruns(const uint8_t*, uint16_t& in, uint8_t*, uint16_t& out, uint8_t*, uint8_t) {
    if (OverBound()) {
        in = out = 0;
        return 1;
    }
    out = static_cast<uint16_t>(out + 1);
    (void)in;
    return 0;
}
uint8_t Endless(const uint8_t*, uint16_t& in, uint8_t* o, uint16_t& out, uint8_t*, uint8_t) {
    in = 0;
    std::fill(o, o + out, 0);  // never done: output without end
    return OverBound();
}
void NoInit(uint8_t*) {}

TEST(Expander, DecodersThatWouldHangOrOverrunAreStopped) {
    const std::vector<uint8_t> data(100, 7);
    const std::pair<sfx::Decoder, const char*> cases[] = {
        {{NoInit, Stuck}, "no progress"},
        {{NoInit, Overruns}, "calling contract"},
        {{NoInit, Endless}, "beyond the size its header gives"},
    };
    for (const auto& [decoder, why] : cases) {
        FaultyCalls = 0;
        const auto e = sfx::ExpandWithDecoder(decoder, data.data(), 100, [](const uint8_t*, size_t) { return true; });
        EXPECT_FALSE(e.complete) << why;
        EXPECT_NE(e.problem.find(why), std::string::npos) << e.problem;
        EXPECT_LE(FaultyCalls, FaultyCallBound) << why << ": stopped by the test's bound, not the loop";
    }
}

TEST(Expander, UnknownMethodsAndWriteFailuresAreReported) {
    const std::vector<uint8_t> data(10, 1);
    auto e = sfx::ExpandMemberData(5, data.data(), 10, [](const uint8_t*, size_t) { return true; });
    EXPECT_FALSE(e.complete);
    EXPECT_EQ(e.problem, "compression type 5 not supported");
    // Type 2 is supported, so the false returned by the sink is the sole cause of failure here.
    e = sfx::ExpandMemberData(2, data.data(), 10, [](const uint8_t*, size_t) { return false; });
    EXPECT_FALSE(e.complete);
    EXPECT_EQ(e.problem, "write failed");
}

}  // namespace
