#include "decoders/method11_fast.h"

#include "decoders/method11_layout.h"

// On 64-bit little-endian hosts the loop keeps a 64-bit bit buffer topped
// up from 8-byte loads and decodes each short symbol, or two literals, with
// one probe of a 32-bit table; everywhere else (the 16-bit build among them)
// the 32-bit loop below does the same work with two 16-bit tables.
#if defined(__LP64__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && \
    !defined(SFX_METHOD11_PORTABLE)
#define SFX_METHOD11_WIDE 1
#endif

#if defined(SFX_METHOD11_WIDE)

namespace method11 {

namespace {

// A wide-table word. Every kind keeps the bits its probe uses in bits 0-3.
// WideLiteral: the literal in bits 8-15 and its code's length in bits 24-27;
// with WideSecond, a second literal in bits 16-23 whose code lies in the same
// look-ahead, bits 0-3 then counting both codes. WideMatch: the match length
// in bits 8-16. WidePair: a code longer than FastBits that goes on at the
// pair in bits 8-17. 0: the look-ahead leads into a broken table.
constexpr uint32_t WideLiteral = 0x80000000u;
constexpr uint32_t WideMatch = 0x40000000u;
constexpr uint32_t WideEnd = 0x20000000u;
constexpr uint32_t WidePair = 0x10000000u;
constexpr uint32_t WideSecond = 0x10u;
constexpr uint32_t LookMask = (1u << FastBits) - 1;

// Eight input bytes at once, in the host's order: this path runs on
// little-endian hosts only.
inline uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace

void BuildFastTable(uint8_t* workArea, uint16_t count) {
    const uint8_t* table = workArea + CodeTableAt;
    uint8_t* wide = workArea + WideTableAt;
    // Depth-first over the tree down to FastBits levels, as in the 32-bit
    // build: each word is written exactly once, and pairs that lead in a
    // circle cannot keep the walk going past FastBits.
    struct Node {
        uint16_t pair;
        uint16_t code;
        uint8_t depth;
    };
    Node stack[FastBits + 2];
    uint8_t top = 0;
    stack[top++] = Node{static_cast<uint16_t>(count - 2), 0, 0};
    while (top != 0) {
        const Node node = stack[--top];
        for (uint8_t b = 0; b < 2; ++b) {
            const uint16_t entry = Load16(table + 2 * (node.pair + b));
            const uint16_t code = static_cast<uint16_t>(node.code | (b << node.depth));
            const uint32_t depth = node.depth + 1u;
            uint32_t word = 0;
            if (entry & LeafFlag) {
                const uint32_t symbol = entry & 0x7FFFu;
                if (symbol < 256)
                    word = WideLiteral | depth | (symbol << 8) | (depth << 24);
                else if (symbol == EndSymbol)
                    word = WideEnd | depth;
                else if (symbol <= LastSymbol)
                    word = WideMatch | depth | ((symbol - 254) << 8);
            } else if (entry + 1 < count) {
                if (depth < FastBits) {
                    stack[top++] = Node{entry, code, static_cast<uint8_t>(depth)};
                    continue;
                }
                word = WidePair | (uint32_t(entry) << 8);
            }
            for (uint32_t x = code; x <= LookMask; x += 1u << depth) Store32(wide + 4 * x, word);
        }
    }
    // A second literal where its whole code lies in the bits looked at. The
    // words read here keep their first literal and its length as they were.
    for (uint32_t x = 0; x <= LookMask; ++x) {
        const uint32_t first = Load32(wide + 4 * x);
        if (!(first & WideLiteral)) continue;
        const uint32_t length = (first >> 24) & 15;
        const uint32_t second = Load32(wide + 4 * (x >> length));
        const uint32_t length2 = (second >> 24) & 15;
        if ((second & WideLiteral) && length + length2 <= FastBits)
            Store32(wide + 4 * x, (first & ~15u) | WideSecond | (length + length2) | (second & 0xFF00u) << 8);
    }
}

namespace {

// The loop, once for a call that starts 8192 bytes or more into the member
// (Far: every match has 7 low bits, as PositionCount sticks at 0xFFFF) and
// once for the calls before.
template <bool Far>
#if defined(__GNUC__) && !defined(__clang__)
// Matches are a few bytes long on average: the loop vectorizer's set-up and
// alias checks around each copy cost more than they save.
__attribute__((optimize("no-tree-vectorize"), always_inline))
#endif
inline FastStop WideLoop(const uint8_t*& inRef, const uint8_t* inEnd, uint8_t*& outRef, uint8_t* output,
                         uint8_t* outEnd, uint16_t& bitBuffer, uint8_t& bitCount, uint8_t* workArea,
                         uint16_t p0, uint16_t& handoff) {
    const uint8_t* in = inRef;
    const uint8_t* const start = in;
    uint8_t* out = outRef;
    const uint8_t* const wide = workArea + WideTableAt;
    const uint8_t* const table = workArea + CodeTableAt;
    const uint8_t* const history = workArea + HistoryWindowAt;
    const uint16_t count = Load16(workArea + EntryCountAt);
    uint64_t acc = bitBuffer;
    uint32_t bits = bitCount;
    FastStop stop = FastAtSymbol;
    const uintptr_t toWindow =
        reinterpret_cast<uintptr_t>(history + HistoryWindowBytes) - reinterpret_cast<uintptr_t>(output);

    // Four bytes of room: two probes of two literals each.
    while (inEnd - in >= 8 && outEnd - out >= 4) {
        // One top-up a round, to 56 to 63 bits; the bits above the count
        // are the next bytes' first bits, which the next top-up lays down
        // again. The probe looks at bits already held, so that it need not
        // wait for the top-up's load: at least FastBits are held here but
        // for the first round and after a long code.
        uint32_t word;
        if (bits >= FastBits) {
            word = Load32(wide + 4 * (acc & LookMask));
            acc |= Load64(in) << bits;
            in += (63 - bits) >> 3;
            bits |= 56;
        } else {
            acc |= Load64(in) << bits;
            in += (63 - bits) >> 3;
            bits |= 56;
            word = Load32(wide + 4 * (acc & LookMask));
        }
        if (word & WideLiteral) {
            Store16(out, static_cast<uint16_t>(word >> 8));
            out += 1 + ((word >> 4) & 1);
            acc >>= word & 15;
            bits -= word & 15;
            // At least 44 bits are left: a second probe needs no top-up.
            word = Load32(wide + 4 * (acc & LookMask));
            if (word & WideLiteral) {
                Store16(out, static_cast<uint16_t>(word >> 8));
                out += 1 + ((word >> 4) & 1);
                acc >>= word & 15;
                bits -= word & 15;
                continue;
            }
        }
        uint32_t length;
        if (word & WideMatch) {
            length = (word >> 8) & 0x1FF;
            acc >>= word & 15;
            bits -= word & 15;
        } else if (word & WidePair) {
            // A long code: on down the tree one bit at a time, each entry
            // looked at before its bit is taken, so that the state machine
            // can go on from this pair if the bits or the table give out.
            acc >>= FastBits;
            bits -= FastBits;
            uint16_t pair = static_cast<uint16_t>((word >> 8) & 0x3FF);
            uint16_t symbol;
            for (;;) {
                if (bits == 0) {
                    if (inEnd - in < 8) {
                        stop = FastInCode;
                        handoff = pair;
                        goto leave;
                    }
                    acc = Load64(in);
                    in += 7;
                    bits = 56;
                }
                const uint16_t entry = Load16(table + 2 * (pair + (acc & 1)));
                if (entry & LeafFlag ? (entry & 0x7FFF) > LastSymbol : entry + 1 >= count) {
                    stop = FastInCode;
                    handoff = pair;
                    goto leave;
                }
                acc >>= 1;
                --bits;
                if (entry & LeafFlag) {
                    symbol = entry & 0x7FFF;
                    break;
                }
                pair = entry;
            }
            if (symbol < 256) {
                *out++ = static_cast<uint8_t>(symbol);
                continue;
            }
            if (symbol == EndSymbol) {
                stop = FastEnded;
                break;
            }
            length = symbol - 254u;
        } else if (word & WideEnd) {
            acc >>= word & 15;
            bits -= word & 15;
            stop = FastEnded;
            break;
        } else {
            break;
        }
        if (outEnd - out <= static_cast<intptr_t>(length)) {
            // No room for the whole match: the state machine holds it.
            stop = FastAtMatch;
            handoff = static_cast<uint16_t>(length);
            break;
        }
        if (bits < 15) {
            if (inEnd - in < 8) {
                stop = FastAtMatch;
                handoff = static_cast<uint16_t>(length);
                break;
            }
            acc |= Load64(in) << bits;
            in += (63 - bits) >> 3;
            bits |= 56;
        }
        const uint32_t highWord = HighPartDecode.word[acc & 0xFF];
        const uint32_t high = highWord & 0xFF;
        acc >>= highWord >> 8;
        bits -= highWord >> 8;
        const uintptr_t written = static_cast<uintptr_t>(out - output);
        const uint32_t n = Far ? 7 : LowBitCount(p0, static_cast<uint16_t>(written));
        const uint32_t distance = (high << n) + static_cast<uint32_t>(acc & ((1u << n) - 1)) + 1;
        acc >>= n;
        bits -= n;

        uint8_t* const end = out + length;
        // The source in the window or in this call's output, chosen without
        // a branch: which one it is changes too often near a call's start
        // to be guessed.
        const uintptr_t back = distance - written;
        const bool inWindow = distance > written;
        const uint8_t* from = reinterpret_cast<const uint8_t*>(
            reinterpret_cast<uintptr_t>(out) - distance + (toWindow & (uintptr_t(0) - inWindow)));
        if (inWindow & (length > back)) {
            // From the window on into this call's output, from its first
            // byte: rare, byte by byte.
            uintptr_t part = back;
            while (part--) *out++ = *from++;
            from = output;
            while (out != end) *out++ = *from++;
            continue;
        }
        if (outEnd - end < 40) {
            // Close to the end of the room: exactly the match's bytes.
            while (out != end) *out++ = *from++;
        } else if (distance >= 8) {
            // Forty bytes in eight-byte words whatever the length, which
            // covers most matches without a loop to guess; then on in words.
            // Each load lies wholly before the store it feeds (or in the
            // window), so the bytes equal a forward copy's; the stores may
            // run up to 39 bytes past the match, inside the room, and a load
            // from the window up to 39 bytes past its end, into CodeTable.
            uint64_t w;
            __builtin_memcpy(&w, from, 8), __builtin_memcpy(out, &w, 8);
            __builtin_memcpy(&w, from + 8, 8), __builtin_memcpy(out + 8, &w, 8);
            __builtin_memcpy(&w, from + 16, 8), __builtin_memcpy(out + 16, &w, 8);
            __builtin_memcpy(&w, from + 24, 8), __builtin_memcpy(out + 24, &w, 8);
            __builtin_memcpy(&w, from + 32, 8), __builtin_memcpy(out + 32, &w, 8);
            out += 40;
            from += 40;
            while (out < end) {
                __builtin_memcpy(&w, from, 8), __builtin_memcpy(out, &w, 8);
                out += 8;
                from += 8;
            }
            out = end;
        } else if (distance == 1) {
            const uint64_t v = 0x0101010101010101u * *from;
            do {
                __builtin_memcpy(out, &v, 8);
                out += 8;
            } while (out < end);
            out = end;
        } else if (distance >= 4) {
            do {
                __builtin_memcpy(out, from, 4);
                out += 4;
                from += 4;
            } while (out < end);
            out = end;
        } else {
            while (out != end) *out++ = *from++;
        }
    }

leave:
    // Give back the whole bytes loaded here and not used, so that at most
    // 16 bits stay held.
    {
        uint32_t unused = bits >> 3;
        if (unused > static_cast<uint32_t>(in - start)) unused = static_cast<uint32_t>(in - start);
        in -= unused;
        bits -= unused * 8;
    }
    bitBuffer = static_cast<uint16_t>(acc & ((1ull << bits) - 1));
    bitCount = static_cast<uint8_t>(bits);
    inRef = in;
    outRef = out;
    return stop;
}

}  // namespace

FastStop FastDecode(const uint8_t*& inRef, const uint8_t* inEnd, uint8_t*& outRef, uint8_t* output,
                    uint8_t* outEnd, uint16_t& bitBuffer, uint8_t& bitCount, uint8_t* workArea,
                    uint16_t p0, uint16_t& handoff) {
    if (p0 >= 8192)
        return WideLoop<true>(inRef, inEnd, outRef, output, outEnd, bitBuffer, bitCount, workArea, p0, handoff);
    return WideLoop<false>(inRef, inEnd, outRef, output, outEnd, bitBuffer, bitCount, workArea, p0, handoff);
}

}  // namespace method11

#else

namespace method11 {

void BuildFastTable(uint8_t* workArea, uint16_t count) {
    const uint8_t* table = workArea + CodeTableAt;
    uint8_t* fast = workArea + FastTableAt;
    // Depth-first over the tree down to FastBits levels; every node's two
    // branches split its share of the look-ahead values, so each word is
    // written exactly once. The walk stops at FastBits, so a table whose
    // pairs lead in a circle cannot keep it going.
    struct Node {
        uint16_t pair;
        uint16_t code;
        uint8_t depth;
    };
    Node stack[FastBits + 2];
    uint8_t top = 0;
    stack[top++] = Node{static_cast<uint16_t>(count - 2), 0, 0};
    while (top != 0) {
        const Node node = stack[--top];
        for (uint8_t b = 0; b < 2; ++b) {
            const uint16_t entry = Load16(table + 2 * (node.pair + b));
            const uint16_t code = static_cast<uint16_t>(node.code | (b << node.depth));
            const uint8_t depth = static_cast<uint8_t>(node.depth + 1);
            uint16_t word = 0;
            if (entry & LeafFlag) {
                const uint16_t symbol = entry & 0x7FFF;
                if (symbol <= LastSymbol) word = static_cast<uint16_t>(FastLeaf | (depth << 10) | symbol);
            } else if (entry + 1 < count) {
                if (depth < FastBits) {
                    stack[top++] = Node{entry, code, depth};
                    continue;
                }
                word = static_cast<uint16_t>(FastPair | entry);
            }
            for (uint16_t x = code; x < (1u << FastBits); x = static_cast<uint16_t>(x + (1u << depth)))
                Store16(fast + 2 * x, word);
        }
    }
    // Every look-ahead that begins with a literal: the literal's code
    // length, and a second literal when its whole code lies in the bits
    // already looked at (the word the rest of the bits lead to holds that
    // code if it is no longer than the bits known).
    uint8_t* twin = workArea + TwinTableAt;
    for (uint16_t x = 0; x < (1u << FastBits); ++x) {
        const uint16_t first = Load16(fast + 2 * x);
        uint16_t word = 0;
        if ((first & FastLeaf) && (first & 0x3FF) < 256) {
            const uint8_t length = (first >> 10) & 15;
            word = static_cast<uint16_t>(length << 8);
            const uint16_t second = Load16(fast + 2 * (x >> length));
            const uint8_t length2 = (second >> 10) & 15;
            if ((second & FastLeaf) && (second & 0x3FF) < 256 && length + length2 <= FastBits)
                word = static_cast<uint16_t>(TwinSecond | ((length + length2) << 8) | (second & 0xFF));
        }
        Store16(twin + 2 * x, word);
    }
}

// Matches are a few bytes long on average: the loop vectorizer's set-up and
// alias checks around each copy cost more than they save.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-tree-vectorize")))
#endif
FastStop FastDecode(const uint8_t*& inRef, const uint8_t* inEnd, uint8_t*& outRef, uint8_t* output,
                    uint8_t* outEnd, uint16_t& bitBuffer, uint8_t& bitCount, uint8_t* workArea,
                    uint16_t p0, uint16_t& handoff) {
    const uint8_t* in = inRef;
    const uint8_t* const start = in;
    uint8_t* out = outRef;
    const uint8_t* const fast = workArea + FastTableAt;
    const uint8_t* const table = workArea + CodeTableAt;
    const uint8_t* const history = workArea + HistoryWindowAt;
    const uint16_t count = Load16(workArea + EntryCountAt);
    uint32_t acc = bitBuffer;
    uint8_t bits = bitCount;
    FastStop stop = FastAtSymbol;
    // From 8192 bytes on (PositionCount sticks at 0xFFFF) every match has 7
    // low bits.
    const bool farOn = p0 >= 8192;

    const uint8_t* const twin = workArea + TwinTableAt;
    while (inEnd - in >= FastMinInput && outEnd - out >= 2) {
        // Top up to 24 to 31 bits with as many whole bytes as fit. The bits
        // above the count are the next byte's first bits: the next top-up
        // lays the same bits over them, and the way out masks them off.
        acc |= Load32(in) << bits;
        in += (31 - bits) >> 3;
        bits |= 24;
        const uint16_t look = static_cast<uint16_t>(acc & ((1u << FastBits) - 1));
        const uint16_t word = Load16(fast + 2 * look);
        const uint16_t pair = Load16(twin + 2 * look);
        if (pair != 0) {
            // One literal or two: both bytes are stored (the room holds
            // two), the second kept only when it is one.
            out[0] = static_cast<uint8_t>(word);
            out[1] = static_cast<uint8_t>(pair);
            out += 1 + (pair >> 15);
            const uint8_t used = (pair >> 8) & 15;
            acc >>= used;
            bits = static_cast<uint8_t>(bits - used);
            continue;
        }
        uint16_t symbol;
        if (word & FastLeaf) {
            const uint8_t codeLength = (word >> 10) & 15;
            symbol = word & 0x3FF;
            acc >>= codeLength;
            bits = static_cast<uint8_t>(bits - codeLength);
        } else if (word & FastPair) {
            // A long code: on down the tree one bit at a time, each entry
            // looked at before its bit is taken, so that the state machine
            // can go on from this pair if the bits or the table give out.
            acc >>= FastBits;
            bits = static_cast<uint8_t>(bits - FastBits);
            uint16_t pair = word & 0x3FF;
            for (;;) {
                if (bits == 0) {
                    if (inEnd - in < 2) {
                        stop = FastInCode;
                        handoff = pair;
                        goto leave;
                    }
                    acc = Load16(in);
                    in += 2;
                    bits = 16;
                }
                const uint16_t entry = Load16(table + 2 * (pair + (acc & 1)));
                if (entry & LeafFlag ? (entry & 0x7FFF) > LastSymbol : entry + 1 >= count) {
                    stop = FastInCode;
                    handoff = pair;
                    goto leave;
                }
                acc >>= 1;
                --bits;
                if (entry & LeafFlag) {
                    symbol = entry & 0x7FFF;
                    break;
                }
                pair = entry;
            }
        } else {
            break;
        }
        if (symbol < 256) {
            *out++ = static_cast<uint8_t>(symbol);
            continue;
        }
        if (symbol == EndSymbol) {
            stop = FastEnded;
            break;
        }
        const uint16_t length = static_cast<uint16_t>(symbol - 254);
        if (outEnd - out <= length) {
            // No room for the whole match: the state machine holds it.
            stop = FastAtMatch;
            handoff = length;
            break;
        }
        if (bits < 15) {
            if (inEnd - in < 4) {
                stop = FastAtMatch;
                handoff = length;
                break;
            }
            acc |= Load32(in) << bits;
            in += (31 - bits) >> 3;
            bits |= 24;
        }
        const uint16_t highWord = HighPartDecode.word[acc & 0xFF];
        const uint16_t high = highWord & 0xFF;
        acc >>= highWord >> 8;
        bits = static_cast<uint8_t>(bits - (highWord >> 8));
        const uint16_t written = static_cast<uint16_t>(out - output);
        const uint8_t n = farOn ? 7 : LowBitCount(p0, written);
        const uint16_t distance = static_cast<uint16_t>((high << n) + (acc & ((1u << n) - 1)) + 1);
        acc >>= n;
        bits = static_cast<uint8_t>(bits - n);

        uint8_t* const end = out + length;
        // The source in the window or in this call's output, chosen without
        // a branch: which one it is changes too often near a call's start
        // to be guessed.
        const uint16_t back = static_cast<uint16_t>(distance - written);
        const bool inWindow = distance > written;
        const uintptr_t toWindow =
            reinterpret_cast<uintptr_t>(history + HistoryWindowBytes) - reinterpret_cast<uintptr_t>(output);
        const uint8_t* from = reinterpret_cast<const uint8_t*>(
            reinterpret_cast<uintptr_t>(out) - distance + (toWindow & (uintptr_t(0) - inWindow)));
        if (inWindow & (length > back)) {
            // From the window on into this call's output, from its first
            // byte: rare, byte by byte.
            uint16_t part = back;
            while (part--) *out++ = *from++;
            from = output;
            while (out != end) *out++ = *from++;
            continue;
        }
        if (outEnd - end < 16) {
            // Close to the end of the room: exactly the match's bytes.
            while (out != end) *out++ = *from++;
        } else if (distance >= 8) {
            // Sixteen bytes a round, four at a time: each load lies wholly
            // before the stores it feeds (or in the window), so the bytes
            // equal a forward copy's; the last stores may run up to 15 bytes
            // past the match, inside the room, and a load from the window up
            // to 15 bytes past its end, into CodeTable.
            do {
                const uint32_t a = Load32(from);
                const uint32_t b = Load32(from + 4);
                Store32(out, a);
                Store32(out + 4, b);
                const uint32_t c = Load32(from + 8);
                const uint32_t d = Load32(from + 12);
                Store32(out + 8, c);
                Store32(out + 12, d);
                out += 16;
                from += 16;
            } while (out < end);
            out = end;
        } else if (distance == 1) {
            const uint32_t v = 0x01010101u * *from;
            do {
                Store32(out, v);
                out += 4;
            } while (out < end);
            out = end;
        } else if (distance >= 4) {
            do {
                Store32(out, Load32(from));
                out += 4;
                from += 4;
            } while (out < end);
            out = end;
        } else {
            while (out != end) *out++ = *from++;
        }
    }

leave:
    // Give back the whole bytes loaded here and not used, so that at most
    // 16 bits stay held.
    {
        uint16_t unused = static_cast<uint16_t>(bits >> 3);
        if (unused > in - start) unused = static_cast<uint16_t>(in - start);
        in -= unused;
        bits = static_cast<uint8_t>(bits - unused * 8);
    }
    bitBuffer = static_cast<uint16_t>(acc & ((1ul << bits) - 1));
    bitCount = bits;
    inRef = in;
    outRef = out;
    return stop;
}

}  // namespace method11

#endif
