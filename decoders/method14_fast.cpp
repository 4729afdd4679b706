#include "decoders/method14_fast.h"

namespace method14 {

namespace {

// The range coder's registers while the loop runs; the caller guarantees
// the input behind in, so a bit never tests for its end.
struct Coder {
    uint32_t range;
    uint32_t code;
    const uint8_t* in;
};

inline void Normalize(Coder& c) {
    if (c.range < RangeTop) {
        c.range <<= 8;
        c.code = (c.code << 8) | *c.in++;
    }
}

inline uint32_t Bit(Coder& c, uint16_t& p) {
    const uint32_t bound = (c.range >> ProbabilityBits) * p;
    uint32_t bit;
    if (c.code < bound) {
        c.range = bound;
        p = static_cast<uint16_t>(p + ((ProbabilityOne - p) >> MoveBits));
        bit = 0;
    } else {
        c.range -= bound;
        c.code -= bound;
        p = static_cast<uint16_t>(p - (p >> MoveBits));
        bit = 1;
    }
    Normalize(c);
    return bit;
}

// A tree of bits, most significant first; the result is below 1 << bits.
inline uint32_t Tree(Coder& c, uint16_t* p, uint32_t bits) {
    uint32_t m = 1;
    for (uint32_t i = 0; i < bits; ++i) m = (m << 1) | Bit(c, p[m]);
    return m - (1u << bits);
}

// A tree of bits, least significant first.
inline uint32_t ReverseTree(Coder& c, uint16_t* p, uint32_t bits) {
    uint32_t m = 1;
    uint32_t symbol = 0;
    for (uint32_t i = 0; i < bits; ++i) {
        const uint32_t bit = Bit(c, p[m]);
        m = (m << 1) | bit;
        symbol |= bit << i;
    }
    return symbol;
}

// Bits of equal probability.
inline uint32_t Direct(Coder& c, uint32_t bits) {
    uint32_t result = 0;
    for (uint32_t i = 0; i < bits; ++i) {
        c.range >>= 1;
        c.code -= c.range;
        const uint32_t mask = 0u - (c.code >> 31);  // all ones when the bit is 0
        c.code += c.range & mask;
        Normalize(c);
        result = (result << 1) + (mask + 1);
    }
    return result;
}

// A match length less MatchMin: 0..271.
inline uint32_t Length(Coder& c, uint16_t* p, uint32_t posState) {
    if (Bit(c, p[LenChoice]) == 0) return Tree(c, p + LenLow + posState * 8, 3);
    if (Bit(c, p[LenChoice2]) == 0) return 8 + Tree(c, p + LenMid + posState * 8, 3);
    return 16 + Tree(c, p + LenHigh, 8);
}

inline uint32_t Distance(Coder& c, uint16_t* prob, uint32_t length) {
    const uint32_t lenState = length < 3 ? length : 3;
    const uint32_t slot = Tree(c, prob + PosSlotAt + lenState * 64, 6);
    if (slot < 4) return slot;
    const uint32_t directBits = (slot >> 1) - 1;
    uint32_t distance = (2 | (slot & 1)) << directBits;
    if (slot < 14) return distance + ReverseTree(c, prob + SpecialPosAt + distance - slot, directBits);
    distance += Direct(c, directBits - 4) << 4;
    return distance + ReverseTree(c, prob + AlignAt, 4);
}

// Copies n bytes from distance + 1 behind position; the caller has checked
// that the source lies in what has been produced.
inline void Copy(uint8_t* dictionary, uint32_t size, uint32_t& position, uint32_t distance, uint32_t n) {
    const uint32_t back = distance + 1;
    uint32_t from = position >= back ? position - back : position + size - back;
    uint8_t* to = dictionary + position;
    position += n;
    if (from < position - n) {
        // The source lies wholly before the destination, without a wrap.
        const uint8_t* src = dictionary + from;
        if (back >= 8) {
            while (n >= 8) {
                __builtin_memcpy(to, src, 8);
                to += 8;
                src += 8;
                n -= 8;
            }
        }
        while (n--) *to++ = *src++;
        return;
    }
    while (n--) {
        *to++ = dictionary[from++];
        if (from == size) from = 0;
    }
}

}  // namespace

void CopyPending(State& s, uint32_t limit) {
    uint32_t n = limit - s.position;
    if (n > s.pendingLength) n = s.pendingLength;
    Copy(s.dictionary, s.dictionarySize, s.position, s.rep[0], n);
    s.pendingLength -= n;
    s.total += n;
}

void DecodeSymbols(State& s, const uint8_t*& in, const uint8_t* inLimit, uint32_t limit) {
    Coder c{s.range, s.code, in};
    uint16_t* const prob = s.probability;
    uint8_t* const dictionary = s.dictionary;
    const uint32_t size = s.dictionarySize;
    uint32_t position = s.position;
    uint32_t total = s.total;
    uint32_t state = s.state;
    uint32_t rep0 = s.rep[0], rep1 = s.rep[1], rep2 = s.rep[2], rep3 = s.rep[3];
    const uint32_t posMask = (1u << s.pb) - 1;
    const uint32_t lpMask = (1u << s.lp) - 1;
    const uint32_t lc = s.lc;
    uint8_t phase = PhaseRun;

    while (c.in <= inLimit && position < limit) {
        const uint32_t posState = total & posMask;
        if (Bit(c, prob[IsMatchAt + state * PosStatesMax + posState]) == 0) {
            const uint32_t previous = position ? dictionary[position - 1] : (total ? dictionary[size - 1] : 0);
            uint16_t* const lit = prob + LiteralAt + 0x300 * (((total & lpMask) << lc) + (previous >> (8 - lc)));
            uint32_t symbol = 1;
            if (state >= 7) {
                // After a match the byte at rep0 guides the first bits, as
                // long as they agree with it.
                const uint32_t back = rep0 + 1;
                uint32_t matchByte = dictionary[position >= back ? position - back : position + size - back];
                do {
                    const uint32_t matchBit = (matchByte >> 7) & 1;
                    matchByte <<= 1;
                    const uint32_t bit = Bit(c, lit[((1 + matchBit) << 8) + symbol]);
                    symbol = (symbol << 1) | bit;
                    if (matchBit != bit) break;
                } while (symbol < 0x100);
            }
            while (symbol < 0x100) symbol = (symbol << 1) | Bit(c, lit[symbol]);
            dictionary[position++] = static_cast<uint8_t>(symbol);
            ++total;
            state = state < 4 ? 0 : (state < 10 ? state - 3 : state - 6);
            continue;
        }
        uint32_t length;
        if (Bit(c, prob[IsRepAt + state]) != 0) {
            if (total == 0) {
                phase = PhaseBroken;
                break;
            }
            if (Bit(c, prob[IsRepG0At + state]) == 0) {
                if (Bit(c, prob[IsRep0LongAt + state * PosStatesMax + posState]) == 0) {
                    // One byte from rep0.
                    state = state < 7 ? 9 : 11;
                    const uint32_t back = rep0 + 1;
                    dictionary[position] = dictionary[position >= back ? position - back : position + size - back];
                    ++position;
                    ++total;
                    continue;
                }
            } else {
                uint32_t distance;
                if (Bit(c, prob[IsRepG1At + state]) == 0) {
                    distance = rep1;
                } else {
                    if (Bit(c, prob[IsRepG2At + state]) == 0) {
                        distance = rep2;
                    } else {
                        distance = rep3;
                        rep3 = rep2;
                    }
                    rep2 = rep1;
                }
                rep1 = rep0;
                rep0 = distance;
            }
            length = Length(c, prob + RepLenCoderAt, posState);
            state = state < 7 ? 8 : 11;
        } else {
            rep3 = rep2;
            rep2 = rep1;
            rep1 = rep0;
            length = Length(c, prob + LenCoderAt, posState);
            state = state < 7 ? 7 : 10;
            rep0 = Distance(c, prob, length);
            if (rep0 == 0xFFFFFFFFu) {
                s.ended = 1;
                phase = PhaseDone;
                break;
            }
        }
        // A rep distance was checked when it was first read; a new one must
        // lie within what has been produced and what the dictionary holds.
        if (rep0 >= total || rep0 >= size) {
            phase = PhaseBroken;
            break;
        }
        length += MatchMin;
        uint32_t n = limit - position;
        if (n > length) n = length;
        Copy(dictionary, size, position, rep0, n);
        total += n;
        s.pendingLength = length - n;
    }

    in = c.in;
    s.range = c.range;
    s.code = c.code;
    s.position = position;
    s.total = total;
    s.state = static_cast<uint8_t>(state);
    s.rep[0] = rep0;
    s.rep[1] = rep1;
    s.rep[2] = rep2;
    s.rep[3] = rep3;
    if (phase != PhaseRun) s.phase = phase;
}

}  // namespace method14
