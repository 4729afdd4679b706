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
            } else if (entry + 1 < count && depth < FastBits) {
                stack[top++] = Node{entry, code, depth};
                continue;
            }
            for (uint16_t x = code; x < (1u << FastBits); x = static_cast<uint16_t>(x + (1u << depth)))
                Put16(fast + 2 * x, word);
        }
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

uint8_t FastDecode(const uint8_t*& inRef, const uint8_t* inEnd, uint8_t*& outRef, uint8_t* output,
                   uint8_t* outEnd, uint16_t& bitBuffer, uint8_t& bitCount, uint8_t* workArea,
                   uint16_t p0) {
    const uint8_t* in = inRef;
    const uint8_t* const start = in;
    uint8_t* out = outRef;
    const uint8_t* const fast = workArea + FastTableAt;
    const uint8_t* const history = workArea + HistoryWindowAt;
    uint32_t acc = bitBuffer;
    uint8_t bits = bitCount;
    uint8_t ended = 0;

    while (inEnd - in >= FastMinInput && outEnd - out >= FastMinRoom) {
        if (bits < 16) {
            acc |= static_cast<uint32_t>(Get16(in)) << bits;
            in += 2;
            bits = static_cast<uint8_t>(bits + 16);
        }
        const uint16_t word = Get16(fast + 2 * (acc & ((1u << FastBits) - 1)));
        if (!(word & FastLeaf)) break;
        const uint8_t codeLength = (word >> 10) & 15;
        const uint16_t symbol = word & 0x3FF;
        acc >>= codeLength;
        bits = static_cast<uint8_t>(bits - codeLength);
        if (symbol < 256) {
            *out++ = static_cast<uint8_t>(symbol);
            continue;
        }
        if (symbol == EndSymbol) {
            ended = 1;
            break;
        }
        const uint16_t length = static_cast<uint16_t>(symbol - 254);
        if (bits < 15) {
            acc |= static_cast<uint32_t>(Get16(in)) << bits;
            in += 2;
            bits = static_cast<uint8_t>(bits + 16);
        }
        const uint8_t high = HighPartLookup.part[acc & 0xFF];
        acc >>= HighPartLength[high];
        bits = static_cast<uint8_t>(bits - HighPartLength[high]);
        const uint16_t written = static_cast<uint16_t>(out - output);
        const uint8_t n = LowBitCount(p0, written);
        const uint16_t distance = static_cast<uint16_t>((high << n) + (acc & ((1u << n) - 1)) + 1);
        acc >>= n;
        bits = static_cast<uint8_t>(bits - n);

        uint8_t* const end = out + length;
        if (distance <= written) {
            const uint8_t* from = out - distance;
            if (distance >= 4) {
                // Four bytes at a time: each load lies wholly before the
                // store it feeds, so the bytes equal a forward copy's; the
                // last store may run up to 3 bytes past the match, inside
                // the room the loop keeps.
                do {
                    Store32(out, Load32(from));
                    out += 4;
                    from += 4;
                } while (out < end);
                out = end;
            } else {
                while (out != end) *out++ = *from++;
            }
        } else {
            const uint16_t back = static_cast<uint16_t>(distance - written);
            const uint8_t* from = history + (HistorySize - back);
            uint16_t part = length < back ? length : back;
            while (part >= 4) {
                Store32(out, Load32(from));
                out += 4;
                from += 4;
                part = static_cast<uint16_t>(part - 4);
            }
            while (part--) *out++ = *from++;
            from = output;
            while (out != end) *out++ = *from++;
        }
    }

    // Give back the whole bytes loaded here and not used, so that at most
    // 16 bits stay held.
    uint16_t unused = static_cast<uint16_t>(bits >> 3);
    if (unused > in - start) unused = static_cast<uint16_t>(in - start);
    in -= unused;
    bits = static_cast<uint8_t>(bits - unused * 8);
    bitBuffer = static_cast<uint16_t>(acc & ((1ul << bits) - 1));
    bitCount = bits;
    inRef = in;
    outRef = out;
    return ended;
}

}  // namespace m11
