#include "decoders/method11_fast.h"

#include "decoders/method11_layout.h"

namespace m11 {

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
            const uint16_t entry = Get16(table + 2 * (node.pair + b));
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
                Put16(fast + 2 * x, word);
        }
    }
    // Every look-ahead that begins with a literal: the literal's code
    // length, and a second literal when its whole code lies in the bits
    // already looked at (the word the rest of the bits lead to holds that
    // code if it is no longer than the bits known).
    uint8_t* twin = workArea + TwinTableAt;
    for (uint16_t x = 0; x < (1u << FastBits); ++x) {
        const uint16_t first = Get16(fast + 2 * x);
        uint16_t word = 0;
        if ((first & FastLeaf) && (first & 0x3FF) < 256) {
            const uint8_t length = (first >> 10) & 15;
            word = static_cast<uint16_t>(length << 8);
            const uint16_t second = Get16(fast + 2 * (x >> length));
            const uint8_t length2 = (second >> 10) & 15;
            if ((second & FastLeaf) && (second & 0x3FF) < 256 && length + length2 <= FastBits)
                word = static_cast<uint16_t>(TwinTwo | ((length + length2) << 8) | (second & 0xFF));
        }
        Put16(twin + 2 * x, word);
    }
}

namespace {

inline uint32_t Load32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void Store32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

}  // namespace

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
    const uint16_t count = Get16(workArea + EntryCountAt);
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
        const uint16_t word = Get16(fast + 2 * look);
        const uint16_t pair = Get16(twin + 2 * look);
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
                    acc = Get16(in);
                    in += 2;
                    bits = 16;
                }
                const uint16_t entry = Get16(table + 2 * (pair + (acc & 1)));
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
            reinterpret_cast<uintptr_t>(history + HistorySize) - reinterpret_cast<uintptr_t>(output);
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

}  // namespace m11
