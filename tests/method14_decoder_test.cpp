// The method-14 decoder against liblzma's own decoder on streams liblzma's
// encoder wrote: input cut at every place and offered in pieces of every
// small size, every small room, the literal and position settings across
// their range, dictionaries from 4 KiB to 64 MiB that the data wraps, the
// end mark, and damaged or cut-off streams (which must end, inside their
// buffers, and say so).
#include <gtest/gtest.h>
#include <lzma.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "decoders/method14.h"
#include "decoders/work_area.h"
#include "encoders/method14_encoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// What users compress: text with repeated words and lines, a stretch of
// machine code-like bytes, runs, noise, and the text again much later.
Bytes MixedData(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    static const char* words[] = {"static ", "const ", "return ", "uint32_t ", "if (", ") {\n", "    ",
                                  "}\n", "for (size_t i = 0; i < n; ++i)", "// the ", "value", "_count"};
    Bytes d;
    while (d.size() < size) {
        switch (rng() % 6) {
        case 0:
        case 1:
        case 2:
            for (int k = 0; k < 40; ++k) {
                const char* w = words[rng() % 12];
                d.insert(d.end(), w, w + std::strlen(w));
            }
            break;
        case 3: {
            const size_t n = rng() % 300;
            for (size_t k = 0; k < n; ++k) d.push_back(static_cast<uint8_t>(rng()));
            break;
        }
        case 4:
            d.insert(d.end(), rng() % 400, static_cast<uint8_t>(rng()));
            break;
        default:
            if (d.size() > 64) {
                // A copy from far back (beyond small dictionaries).
                const size_t from = rng() % (d.size() - 32);
                const size_t n = std::min<size_t>(rng() % 2000 + 2, d.size() - from);
                Bytes copy(d.begin() + from, d.begin() + from + n);
                d.insert(d.end(), copy.begin(), copy.end());
            }
        }
    }
    d.resize(size);
    return d;
}

// liblzma's raw decoder on the same stream: the reference.
Bytes Reference(const sfx::Method14Stream& s, size_t size, bool endMark) {
    lzma_options_lzma o{};
    o.dict_size = s.dictionarySize;
    o.lc = s.properties % 9;
    o.lp = s.properties / 9 % 5;
    o.pb = s.properties / 45;
    o.ext_flags = endMark ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
    o.ext_size_low = static_cast<uint32_t>(size);
    o.ext_size_high = 0;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &o}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream strm = LZMA_STREAM_INIT;
    EXPECT_EQ(lzma_raw_decoder(&strm, filters), LZMA_OK);
    Bytes out(size);
    strm.next_in = s.data.data();
    strm.avail_in = s.data.size();
    strm.next_out = out.data();
    strm.avail_out = out.size();
    EXPECT_EQ(lzma_code(&strm, LZMA_FINISH), LZMA_STREAM_END);
    out.resize(size - strm.avail_out);
    lzma_end(&strm);
    return out;
}

struct Decoded {
    Bytes output;
    bool done = false;
    bool broken = false;
    size_t consumed = 0;
};

// Drives the decoder as a loop does: bytes not consumed are offered again,
// first; piece(k) and room(k) give the k-th call's sizes. Input, room,
// work area and dictionary are heap blocks of exactly their size, so that
// the address sanitizer sees a step outside them.
template <class PieceFn, class RoomFn>
Decoded Decode(const sfx::Method14Stream& s, uint32_t outputSize, PieceFn piece, RoomFn room,
           size_t maxOutput = SIZE_MAX) {
    Decoded run;
    auto area = std::make_unique<uint8_t[]>(WorkAreaBytes);
    std::memset(area.get(), 0xA5, WorkAreaBytes);
    const uint32_t dictSize = std::max(s.dictionarySize, Method14DictionaryMin);
    auto dict = std::make_unique<uint8_t[]>(dictSize);
    EXPECT_TRUE(InitMethod14(area.get(), s.properties, dict.get(), dictSize, outputSize));
    size_t pos = 0;
    int idle = 0;
    for (size_t call = 0; run.output.size() < maxOutput; ++call) {
        const size_t left = s.data.size() - pos;
        uint16_t inCount = static_cast<uint16_t>(std::min<size_t>(piece(call), left));
        const uint8_t last = pos + inCount == s.data.size();
        uint16_t outCount = room(call);
        auto in = std::make_unique<uint8_t[]>(inCount ? inCount : 1);
        std::memcpy(in.get(), s.data.data() + pos, inCount);
        auto out = std::make_unique<uint8_t[]>(outCount);
        const uint16_t offered = inCount, roomOffered = outCount;
        const uint8_t r = ExpandMethod14(in.get(), inCount, out.get(), outCount, area.get(), last);
        EXPECT_LE(inCount, offered);
        EXPECT_LE(outCount, roomOffered);
        run.output.insert(run.output.end(), out.get(), out.get() + outCount);
        pos += inCount;
        if (r) {
            run.done = true;
            break;
        }
        idle = (inCount == 0 && outCount == 0) ? idle + 1 : 0;
        if (idle > 2) break;  // a stall: done stays false
    }
    run.broken = Method14Broken(area.get());
    run.consumed = pos;
    return run;
}

Decoded Whole(const sfx::Method14Stream& s, uint32_t size) {
    return Decode(s, size, [](size_t) { return 65535; }, [](size_t) { return uint16_t(4096); });
}

sfx::Method14Options Options(int lc = -1, int lp = -1, int pb = -1, uint32_t dict = 0, bool endMark = false) {
    sfx::Method14Options o;
    o.lc = lc;
    o.lp = lp;
    o.pb = pb;
    o.dictionarySize = dict;
    o.endMark = endMark;
    return o;
}

TEST(Method14Decoder, EverySettingOfLcLpPbDecodesAsLiblzmaDoes) {
    const Bytes data = MixedData(40000, 1);
    for (int lc = 0; lc <= 4; ++lc)
        for (int lp = 0; lc + lp <= 4; ++lp)
            for (int pb = 0; pb <= 4; ++pb) {
                SCOPED_TRACE("lc " + std::to_string(lc) + " lp " + std::to_string(lp) + " pb " + std::to_string(pb));
                const auto s = sfx::CompressMethod14(data.data(), data.size(), Options(lc, lp, pb));
                ASSERT_EQ(Reference(s, data.size(), false), data);
                const Decoded run = Whole(s, static_cast<uint32_t>(data.size()));
                EXPECT_TRUE(run.done);
                EXPECT_FALSE(run.broken);
                EXPECT_EQ(run.consumed, s.data.size());
                EXPECT_TRUE(run.output == data);
            }
}

TEST(Method14Decoder, DictionariesFromFourKibToSixtyFourMibAreWrappedAndReachedAcross) {
    // Larger than the smaller dictionaries, with copies from far back: the
    // circular dictionary wraps many times and matches cross its seam.
    const Bytes data = MixedData(600000, 2);
    for (uint32_t dict : {4096u, 8192u, 65536u, 1u << 20, 1u << 26}) {
        SCOPED_TRACE("dictionary " + std::to_string(dict));
        const auto s = sfx::CompressMethod14(data.data(), data.size(), Options(-1, -1, -1, dict));
        ASSERT_EQ(s.dictionarySize, dict);
        ASSERT_EQ(Reference(s, data.size(), false), data);
        // Rooms that do not divide the dictionary, so that the seam falls
        // inside calls and inside matches.
        const Decoded run = Decode(s, static_cast<uint32_t>(data.size()), [](size_t k) { return 1000 + k % 3000; },
                               [](size_t k) { return uint16_t(501 + (k * 37) % 3596); });
        EXPECT_TRUE(run.done);
        EXPECT_FALSE(run.broken);
        EXPECT_TRUE(run.output == data);
    }
}

TEST(Method14Decoder, InputCutAtEveryPlaceGivesTheSameBytes) {
    const Bytes data = MixedData(6000, 3);
    const auto s = sfx::CompressMethod14(data.data(), data.size(), Options());
    const uint32_t size = static_cast<uint32_t>(data.size());
    for (size_t cut = 0; cut <= s.data.size(); ++cut) {
        const Decoded run = Decode(s, size, [&](size_t k) { return k == 0 ? cut : 65535; },
                               [](size_t) { return uint16_t(4096); });
        ASSERT_TRUE(run.done) << "cut at " << cut;
        ASSERT_TRUE(run.output == data) << "cut at " << cut;
    }
}

TEST(Method14Decoder, EveryPieceSizeAndEveryRoomGivesTheSameBytes) {
    const Bytes data = MixedData(20000, 4);
    const auto s = sfx::CompressMethod14(data.data(), data.size(), Options());
    const uint32_t size = static_cast<uint32_t>(data.size());
    for (size_t piece = 1; piece <= 100; ++piece) {
        const Decoded run = Decode(s, size, [&](size_t) { return piece; }, [](size_t) { return uint16_t(4096); });
        ASSERT_TRUE(run.output == data) << "pieces of " << piece;
        ASSERT_EQ(run.consumed, s.data.size());
    }
    for (uint16_t room = 1; room <= 300; ++room) {
        const Decoded run = Decode(s, size, [](size_t) { return 65535; }, [&](size_t) { return room; });
        ASSERT_TRUE(run.output == data) << "room " << room;
    }
    // Both at once, changing from call to call.
    std::mt19937 rng(5);
    const Decoded mixed = Decode(s, size, [&](size_t) { return rng() % 70 + 1; },
                             [&](size_t) { return uint16_t(rng() % 600 + 1); });
    EXPECT_TRUE(mixed.output == data);
}

TEST(Method14Decoder, AStreamWithAnEndMarkEndsThereWithOrWithoutItsSize) {
    const Bytes data = MixedData(30000, 6);
    const auto s = sfx::CompressMethod14(data.data(), data.size(), Options(-1, -1, -1, 0, /*endMark=*/true));
    ASSERT_EQ(Reference(s, data.size(), true), data);
    const Decoded unsized = Whole(s, NoOutputSize);
    EXPECT_TRUE(unsized.done);
    EXPECT_FALSE(unsized.broken);
    EXPECT_TRUE(unsized.output == data);
    EXPECT_EQ(unsized.consumed, s.data.size());
    const Decoded sized = Whole(s, static_cast<uint32_t>(data.size()));
    EXPECT_TRUE(sized.output == data);
    EXPECT_FALSE(sized.broken);
}

TEST(Method14Decoder, EmptyAndOneByteStreams) {
    for (size_t n : {0u, 1u}) {
        const Bytes data(n, 'x');
        const auto s = sfx::CompressMethod14(data.data(), data.size(), Options());
        const Decoded run = Whole(s, static_cast<uint32_t>(n));
        EXPECT_TRUE(run.done);
        EXPECT_FALSE(run.broken);
        EXPECT_TRUE(run.output == data);
    }
}

// A solid group's files go in as pieces of one stream; empty files among
// them (several in a row, first and last) give liblzma nothing to do.
TEST(Method14Decoder, PiecesOfOneStreamEmptyOnesAmongThemExpandOneBehindTheOther) {
    const Bytes a = MixedData(5000, 10), b = MixedData(3000, 11);
    const Bytes none;
    std::vector<sfx::Piece> pieces = {{none.data(), 0}, {a.data(), a.size()}, {none.data(), 0},
                                      {none.data(), 0}, {b.data(), b.size()}, {none.data(), 0}};
    const auto s = sfx::CompressMethod14Pieces(pieces, Options());
    Bytes whole = a;
    whole.insert(whole.end(), b.begin(), b.end());
    const Decoded run = Whole(s, static_cast<uint32_t>(whole.size()));
    EXPECT_TRUE(run.done);
    EXPECT_FALSE(run.broken);
    EXPECT_TRUE(run.output == whole);
}

TEST(Method14Decoder, PropertiesOutsideTheModelsAreRefused) {
    auto area = std::make_unique<uint8_t[]>(WorkAreaBytes);
    uint8_t dict[4096];
    EXPECT_TRUE(InitMethod14(area.get(), sfx::Method14Properties(4, 0, 4), dict, sizeof dict, 10));
    EXPECT_TRUE(InitMethod14(area.get(), sfx::Method14Properties(0, 4, 0), dict, sizeof dict, 10));
    EXPECT_FALSE(InitMethod14(area.get(), sfx::Method14Properties(5, 0, 0), dict, sizeof dict, 10));
    EXPECT_FALSE(InitMethod14(area.get(), sfx::Method14Properties(3, 2, 2), dict, sizeof dict, 10));
    EXPECT_FALSE(InitMethod14(area.get(), sfx::Method14Properties(8, 4, 4), dict, sizeof dict, 10));
    EXPECT_FALSE(InitMethod14(area.get(), 225, dict, sizeof dict, 10));
}

TEST(Method14Decoder, AStreamCutShortEndsAsDamagedAfterTheBytesItHeld) {
    const Bytes data = MixedData(20000, 7);
    const auto s = sfx::CompressMethod14(data.data(), data.size(), Options());
    for (size_t keep : {size_t(0), size_t(3), size_t(5), size_t(6), s.data.size() / 2, s.data.size() - 1}) {
        sfx::Method14Stream cut = s;
        cut.data.resize(keep);
        const Decoded run = Whole(cut, static_cast<uint32_t>(data.size()));
        EXPECT_TRUE(run.done) << keep;
        EXPECT_TRUE(run.broken) << keep;
        ASSERT_LE(run.output.size(), data.size());
        // What came out is the front of the data, but for the last symbol,
        // which the zeros behind the end stood in for.
        const size_t sure = run.output.size() > 273 ? run.output.size() - 273 : 0;
        EXPECT_TRUE(std::equal(run.output.begin(), run.output.begin() + sure, data.begin())) << keep;
        if (keep > s.data.size() / 4) {
            EXPECT_GT(run.output.size(), data.size() / 8) << keep;
        }
    }
}

TEST(Method14Decoder, DamagedStreamsEndInsideTheirBuffers) {
    const Bytes data = MixedData(20000, 8);
    const auto s = sfx::CompressMethod14(data.data(), data.size(), Options(-1, -1, -1, 4096));
    std::mt19937 rng(9);
    for (int trial = 0; trial < 300; ++trial) {
        sfx::Method14Stream bad = s;
        const int flips = 1 + trial % 4;
        for (int f = 0; f < flips; ++f) bad.data[5 + rng() % (bad.data.size() - 5)] ^= static_cast<uint8_t>(1 + rng() % 255);
        // With no size the decoder runs until the data gives out, or names
        // a distance it could not have: it never stalls.
        const Decoded run = Decode(bad, trial % 2 ? NoOutputSize : static_cast<uint32_t>(data.size()),
                               [&](size_t) { return rng() % 200 + 1; },
                               [&](size_t) { return uint16_t(rng() % 4096 + 1); }, 1u << 22);
        EXPECT_TRUE(run.done || run.output.size() >= (1u << 22)) << trial;
    }
    // A first byte other than 0 cannot have been written.
    sfx::Method14Stream bad = s;
    bad.data[0] = 1;
    const Decoded run = Whole(bad, static_cast<uint32_t>(data.size()));
    EXPECT_TRUE(run.done);
    EXPECT_TRUE(run.broken);
    EXPECT_TRUE(run.output.empty());
}

}  // namespace
