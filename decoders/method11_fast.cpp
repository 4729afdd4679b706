#include "decoders/method11_fast.h"

#include "decoders/method11_layout.h"

// One loop over two bit readers. On 64-bit little-endian hosts (Wide) the
// bits are held in 64 bits topped up from 8-byte loads, and each short
// symbol, or two literals, is decoded with one probe of a 32-bit table;
// everywhere else (Narrow: the 16-bit build among them) in 32 bits from
// 4-byte loads, with two 16-bit tables. The policy holds what differs: the
// reader, the first probe of a symbol, the width of the copies; the walk of
// a long code, the match's distance, its source and the way out are
// written once, in FastLoop.
#if defined(__LP64__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && \
    !defined(SFX_METHOD11_PORTABLE)
#define SFX_METHOD11_WIDE 1
#endif

namespace method11 {

#if defined(SFX_METHOD11_WIDE)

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

struct Wide {
    using Acc = uint64_t;
    using Count = uint32_t;
    using Offset = uintptr_t;  // bytes written, distances
    using Word = uint32_t;     // lengths and table words
    // Four bytes of room: two probes of two literals each.
    static constexpr intptr_t RoomKept = 4;
    // The bytes a match's copy may run past it (see CopyFar).
    static constexpr intptr_t CopySlack = 40;

    // To 56 to 63 bits; the bits above the count are the next bytes' first
    // bits, which the next top-up lays down again.
    static void TopUp(Acc& acc, Count& bits, const uint8_t*& in) {
        acc |= Load64(in) << bits;
        in += (63 - bits) >> 3;
        bits |= 56;
    }
    static constexpr intptr_t TopUpNeeds = 8;
    // With no bits held inside a long code.
    static constexpr intptr_t ReloadNeeds = 8;
    static void Reload(Acc& acc, Count& bits, const uint8_t*& in) {
        acc = Load64(in);
        in += 7;
        bits = 56;
    }

    // One top-up a round. The probe looks at bits already held, so that it
    // need not wait for the top-up's load: at least FastBits are held here
    // but for the first round and after a long code. True when the probes
    // wrote literals and nothing else; word is then the probe's of the
    // symbol that follows them.
    using Probe = uint32_t;
    static bool TakeLiterals(Acc& acc, Count& bits, const uint8_t*& in, uint8_t*& out, const uint8_t* workArea,
                             Probe& word) {
        const uint8_t* const wide = workArea + WideTableAt;
        if (bits >= FastBits) {
            word = Load32(wide + 4 * (acc & LookMask));
            TopUp(acc, bits, in);
        } else {
            TopUp(acc, bits, in);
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
                return true;
            }
        }
        return false;
    }
    static bool IsMatch(Probe word) { return word & WideMatch; }
    static bool IsPair(Probe word) { return word & WidePair; }
    static bool IsEnd(Probe word) { return word & WideEnd; }
    // Takes the code of a short symbol and gives the match's length.
    static Word TakeCode(Acc& acc, Count& bits, Probe word) {
        acc >>= word & 15;
        bits -= word & 15;
        return (word >> 8) & 0x1FF;
    }
    static uint16_t PairOf(Probe word) { return static_cast<uint16_t>((word >> 8) & 0x3FF); }

    // distance >= 8: forty bytes in eight-byte words whatever the length,
    // which covers most matches without a loop to guess; then on in words.
    // Each load lies wholly before the store it feeds (or in the window), so
    // the bytes equal a forward copy's; the stores may run up to 39 bytes
    // past the match, inside the room, and a load from the window up to 39
    // bytes past its end, into CodeTable.
    static void CopyFar(uint8_t* out, const uint8_t* from, const uint8_t* end) {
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
    }
    static void Repeat(uint8_t* out, uint8_t byte, const uint8_t* end) {
        const uint64_t v = 0x0101010101010101u * byte;
        do {
            __builtin_memcpy(out, &v, 8);
            out += 8;
        } while (out < end);
    }
    static void Copy4(uint8_t* out, const uint8_t* from) { __builtin_memcpy(out, from, 4); }

    // The fast table: one 32-bit word a look-ahead (see WideLiteral).
    static Probe LeafWord(uint32_t symbol, uint32_t depth) {
        if (symbol < 256) return WideLiteral | depth | (symbol << 8) | (depth << 24);
        if (symbol == EndSymbol) return WideEnd | depth;
        if (symbol <= LastSymbol) return WideMatch | depth | ((symbol - 254) << 8);
        return 0;
    }
    static Probe PairWord(uint16_t entry) { return WidePair | (uint32_t(entry) << 8); }
    static void Put(uint8_t* workArea, Offset look, Probe word) { Store32(workArea + WideTableAt + 4 * look, word); }
    // A second literal where its whole code lies in the bits looked at. The
    // words read here keep their first literal and its length as they were.
    static void JoinLiterals(uint8_t* workArea) {
        uint8_t* const wide = workArea + WideTableAt;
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
};

using Reader = Wide;

}  // namespace

#else

namespace {

struct Narrow {
    using Acc = uint32_t;
    using Count = uint8_t;
    using Offset = uint16_t;
    using Word = uint16_t;
    // Literals are stored two at a time.
    static constexpr intptr_t RoomKept = 2;
    static constexpr intptr_t CopySlack = 16;

    // To 24 to 31 bits with as many whole bytes as fit. The bits above the
    // count are the next byte's first bits: the next top-up lays the same
    // bits over them, and the way out masks them off.
    static void TopUp(Acc& acc, Count& bits, const uint8_t*& in) {
        acc |= Load32(in) << bits;
        in += (31 - bits) >> 3;
        bits |= 24;
    }
    static constexpr intptr_t TopUpNeeds = 4;
    static constexpr intptr_t ReloadNeeds = 2;
    static void Reload(Acc& acc, Count& bits, const uint8_t*& in) {
        acc = Load16(in);
        in += 2;
        bits = 16;
    }

    // A fast-table word: every literal has a twin word, so a leaf that is
    // not one of those is a match or the end.
    using Probe = uint16_t;
    static bool TakeLiterals(Acc& acc, Count& bits, const uint8_t*& in, uint8_t*& out, const uint8_t* workArea,
                             Probe& word) {
        TopUp(acc, bits, in);
        const uint16_t look = static_cast<uint16_t>(acc & ((1u << FastBits) - 1));
        word = Load16(workArea + FastTableAt + 2 * look);
        const uint16_t pair = Load16(workArea + TwinTableAt + 2 * look);
        if (pair == 0) return false;
        // One literal or two: both bytes are stored (the room holds two),
        // the second kept only when it is one.
        out[0] = static_cast<uint8_t>(word);
        out[1] = static_cast<uint8_t>(pair);
        out += 1 + (pair >> 15);
        const uint8_t used = (pair >> 8) & 15;
        acc >>= used;
        bits = static_cast<uint8_t>(bits - used);
        return true;
    }
    static bool IsMatch(Probe word) { return (word & FastLeaf) && (word & 0x3FF) != EndSymbol; }
    static bool IsPair(Probe word) { return word & FastPair; }
    static bool IsEnd(Probe word) { return word & FastLeaf; }
    static Word TakeCode(Acc& acc, Count& bits, Probe word) {
        const uint8_t codeLength = (word >> 10) & 15;
        acc >>= codeLength;
        bits = static_cast<uint8_t>(bits - codeLength);
        return static_cast<Word>((word & 0x3FF) - 254);
    }
    static uint16_t PairOf(Probe word) { return word & 0x3FF; }

    // distance >= 8: sixteen bytes a round, four at a time. Each load lies
    // wholly before the stores it feeds (or in the window), so the bytes
    // equal a forward copy's; the last stores may run up to 15 bytes past
    // the match, inside the room, and a load from the window up to 15 bytes
    // past its end, into CodeTable.
    static void CopyFar(uint8_t* out, const uint8_t* from, const uint8_t* end) {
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
    }
    static void Repeat(uint8_t* out, uint8_t byte, const uint8_t* end) {
        const uint32_t v = 0x01010101u * byte;
        do {
            Store32(out, v);
            out += 4;
        } while (out < end);
    }
    static void Copy4(uint8_t* out, const uint8_t* from) { Store32(out, Load32(from)); }

    // The fast table: a leaf's length and symbol, or the pair a longer code
    // goes on at (see FastLeaf).
    static Probe LeafWord(uint16_t symbol, uint8_t depth) {
        return symbol <= LastSymbol ? static_cast<uint16_t>(FastLeaf | (depth << 10) | symbol) : 0;
    }
    static Probe PairWord(uint16_t entry) { return static_cast<uint16_t>(FastPair | entry); }
    static void Put(uint8_t* workArea, Offset look, Probe word) { Store16(workArea + FastTableAt + 2 * look, word); }
    // Every look-ahead that begins with a literal: the literal's code
    // length, and a second literal when its whole code lies in the bits
    // already looked at (the word the rest of the bits lead to holds that
    // code if it is no longer than the bits known).
    static void JoinLiterals(uint8_t* workArea) {
        const uint8_t* const fast = workArea + FastTableAt;
        uint8_t* const twin = workArea + TwinTableAt;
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
};

using Reader = Narrow;

}  // namespace

#endif

void BuildFastTable(uint8_t* workArea, uint16_t count) {
    const uint8_t* table = workArea + CodeTableAt;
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
            Reader::Probe word = 0;
            if (entry & LeafFlag) {
                word = Reader::LeafWord(entry & 0x7FFF, depth);
            } else if (entry + 1 < count) {
                if (depth < FastBits) {
                    stack[top++] = Node{entry, code, depth};
                    continue;
                }
                word = Reader::PairWord(entry);
            }
            using Offset = Reader::Offset;
            for (Offset x = code; x < (1u << FastBits); x = static_cast<Offset>(x + (1u << depth)))
                Reader::Put(workArea, x, word);
        }
    }
    Reader::JoinLiterals(workArea);
}

namespace {

// Decodes symbols until either limit is near or a symbol needs the state
// machine. far: the call starts 8192 bytes or more into the member, where
// every match has 7 low bits (PositionCount sticks at 0xFFFF); the wide
// build makes a copy of the loop for each value.
template <class Bits>
#if defined(__GNUC__) && !defined(__clang__)
// Matches are a few bytes long on average: the loop vectorizer's set-up and
// alias checks around each copy cost more than they save.
__attribute__((optimize("no-tree-vectorize"), always_inline))
#endif
inline FastStop FastLoop(const uint8_t*& inRef, const uint8_t* inEnd, uint8_t*& outRef, uint8_t* output,
                         uint8_t* outEnd, uint16_t& bitBuffer, uint8_t& bitCount, uint8_t* workArea,
                         uint16_t p0, uint16_t& handoff, const bool far) {
    using Acc = typename Bits::Acc;
    using Count = typename Bits::Count;
    using Offset = typename Bits::Offset;
    using Word = typename Bits::Word;
    const uint8_t* in = inRef;
    const uint8_t* const start = in;
    uint8_t* out = outRef;
    const uint8_t* const table = workArea + CodeTableAt;
    const uint8_t* const history = workArea + HistoryWindowAt;
    const uint16_t count = Load16(workArea + EntryCountAt);
    Acc acc = bitBuffer;
    Count bits = bitCount;
    FastStop stop = FastAtSymbol;
    const uintptr_t toWindow =
        reinterpret_cast<uintptr_t>(history + HistoryWindowBytes) - reinterpret_cast<uintptr_t>(output);

    while (inEnd - in >= FastMinInput && outEnd - out >= Bits::RoomKept) {
        typename Bits::Probe word;
        if (Bits::TakeLiterals(acc, bits, in, out, workArea, word)) continue;
        Word length;
        if (Bits::IsMatch(word)) {
            length = Bits::TakeCode(acc, bits, word);
        } else if (Bits::IsPair(word)) {
            // A long code: on down the tree one bit at a time, each entry
            // looked at before its bit is taken, so that the state machine
            // can go on from this pair if the bits or the table give out.
            acc >>= FastBits;
            bits = static_cast<Count>(bits - FastBits);
            uint16_t pair = Bits::PairOf(word);
            uint16_t symbol;
            for (;;) {
                if (bits == 0) {
                    if (inEnd - in < Bits::ReloadNeeds) {
                        stop = FastInCode;
                        handoff = pair;
                        goto leave;
                    }
                    Bits::Reload(acc, bits, in);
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
            length = static_cast<Word>(symbol - 254);
        } else {
            if (Bits::IsEnd(word)) {
                Bits::TakeCode(acc, bits, word);
                stop = FastEnded;
            }
            break;
        }
        if (outEnd - out <= static_cast<intptr_t>(length)) {
            // No room for the whole match: the state machine holds it.
            stop = FastAtMatch;
            handoff = static_cast<uint16_t>(length);
            break;
        }
        if (bits < 15) {
            if (inEnd - in < Bits::TopUpNeeds) {
                stop = FastAtMatch;
                handoff = static_cast<uint16_t>(length);
                break;
            }
            Bits::TopUp(acc, bits, in);
        }
        const Word highWord = HighPartDecode.word[acc & 0xFF];
        const Word high = highWord & 0xFF;
        acc >>= highWord >> 8;
        bits = static_cast<Count>(bits - (highWord >> 8));
        const Offset written = static_cast<Offset>(out - output);
        const Count n = far ? 7 : LowBitCount(p0, static_cast<uint16_t>(written));
        const Offset distance = static_cast<Offset>((Offset(high) << n) + static_cast<Offset>(acc & ((1u << n) - 1)) + 1);
        acc >>= n;
        bits = static_cast<Count>(bits - n);

        uint8_t* const end = out + length;
        // The source in the window or in this call's output, chosen without
        // a branch: which one it is changes too often near a call's start
        // to be guessed.
        const Offset back = static_cast<Offset>(distance - written);
        const bool inWindow = distance > written;
        const uint8_t* from = reinterpret_cast<const uint8_t*>(
            reinterpret_cast<uintptr_t>(out) - distance + (toWindow & (uintptr_t(0) - inWindow)));
        if (inWindow & (length > back)) {
            // From the window on into this call's output, from its first
            // byte: rare, byte by byte.
            Offset part = back;
            while (part--) *out++ = *from++;
            from = output;
            while (out != end) *out++ = *from++;
            continue;
        }
        if (outEnd - end < Bits::CopySlack) {
            // Close to the end of the room: exactly the match's bytes.
            while (out != end) *out++ = *from++;
        } else if (distance >= 8) {
            Bits::CopyFar(out, from, end);
            out = end;
        } else if (distance == 1) {
            Bits::Repeat(out, *from, end);
            out = end;
        } else if (distance >= 4) {
            do {
                Bits::Copy4(out, from);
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
        Count unused = static_cast<Count>(bits >> 3);
        if (unused > in - start) unused = static_cast<Count>(in - start);
        in -= unused;
        bits = static_cast<Count>(bits - unused * 8);
    }
    bitBuffer = static_cast<uint16_t>(acc & ((Acc(1) << bits) - 1));
    bitCount = static_cast<uint8_t>(bits);
    inRef = in;
    outRef = out;
    return stop;
}

}  // namespace

FastStop FastDecode(const uint8_t*& inRef, const uint8_t* inEnd, uint8_t*& outRef, uint8_t* output,
                    uint8_t* outEnd, uint16_t& bitBuffer, uint8_t& bitCount, uint8_t* workArea,
                    uint16_t p0, uint16_t& handoff) {
#if defined(SFX_METHOD11_WIDE)
    if (p0 >= 8192)
        return FastLoop<Wide>(inRef, inEnd, outRef, output, outEnd, bitBuffer, bitCount, workArea, p0, handoff, true);
    return FastLoop<Wide>(inRef, inEnd, outRef, output, outEnd, bitBuffer, bitCount, workArea, p0, handoff, false);
#else
    return FastLoop<Narrow>(inRef, inEnd, outRef, output, outEnd, bitBuffer, bitCount, workArea, p0, handoff,
                            p0 >= 8192);
#endif
}

}  // namespace method11
