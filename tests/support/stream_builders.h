// Hand-made compressed streams for seeds and tests, built code by code so
// that each seed reaches a chosen corner of a decoder (a mode change, a table
// entry that straddles three bytes, a match into the history window) without
// relying on an encoder's choices.
#ifndef SFX_TESTS_SUPPORT_STREAM_BUILDERS_H
#define SFX_TESTS_SUPPORT_STREAM_BUILDERS_H

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace sfxtest {

using ByteVec = std::vector<uint8_t>;

// Bits are packed from bit 0 of each byte upward; a value's first bit is its
// least significant.
class BitWriter {
public:
    void Put(uint32_t value, unsigned bits) {
        for (unsigned i = 0; i < bits; ++i) {
            if (fill_ == 0) bytes_.push_back(0);
            if (value >> i & 1) bytes_.back() |= uint8_t(1u << fill_);
            fill_ = (fill_ + 1) & 7;
        }
    }
    void PutByte(uint8_t b) { Put(b, 8); }
    const ByteVec& Bytes() const { return bytes_; }

private:
    ByteVec bytes_;
    unsigned fill_ = 0;
};

// Method 10: the dictionary coder's code stream, with the decoder's model
// (width, mode, history of the last 500 codes) followed so that every code
// gets the width and the flag the decoder expects. Strings are not tracked:
// references are emitted by entry number.
class Method10Builder {
public:
    void Literal(uint8_t b) {
        if (flagMode_) {
            bits_.Put(0, 1);
            bits_.PutByte(b);
        } else {
            bits_.Put(255u - b, width_);
        }
        literals_.push_back(b);
        After(false);
    }
    // What a stream of literals alone expands to: the literals through the
    // run-length layer (0x90 n repeats the byte before, 0x90 0 is 0x90).
    // Meaningless once a reference was emitted; the first literal must not
    // be a marker.
    ByteVec LiteralExpansion() const {
        ByteVec out;
        uint8_t previous = 0;
        for (size_t i = 0; i < literals_.size(); ++i) {
            const uint8_t b = literals_[i];
            if (b != 0x90) {
                out.push_back(previous = b);
                continue;
            }
            if (++i == literals_.size()) break;
            const uint8_t n = literals_[i];
            if (n == 0) out.push_back(0x90);
            for (unsigned k = 1; k < n; ++k) out.push_back(previous);
        }
        return out;
    }
    // A reference to entry n; n above HighestEntry() names an unused entry.
    void Reference(uint16_t n) {
        if (flagMode_) {
            bits_.Put(1, 1);
            bits_.Put(n, width_);
        } else {
            bits_.Put(n + 256u, width_);
        }
        After(true);
    }
    ByteVec End() {
        if (flagMode_) {
            bits_.Put(1, 1);
            bits_.Put(0, width_);
        } else {
            bits_.Put(256, width_);
        }
        return bits_.Bytes();
    }
    ByteVec Unended() const { return bits_.Bytes(); }
    uint16_t HighestEntry() const { return highest_; }
    bool FlagMode() const { return flagMode_; }
    unsigned Width() const { return width_; }

private:
    void After(bool reference) {
        if (codes_++ == 0) return;
        if (history_[historyPos_]) --references_;
        history_[historyPos_] = reference;
        references_ += reference;
        historyPos_ = (historyPos_ + 1) % 500;
        const bool flag = references_ < 375;
        if (flag != flagMode_) {
            flagMode_ = flag;
            limit_ = (1u << width_) - (flagMode_ ? 0 : 256);
        }
        if (highest_ < 7935) {
            ++highest_;
            if (highest_ >= limit_) {
                ++width_;
                limit_ = (1u << width_) - (flagMode_ ? 0 : 256);
            }
        }
    }

    BitWriter bits_;
    ByteVec literals_;
    unsigned width_ = 1;
    uint32_t limit_ = 2;
    bool flagMode_ = true;
    uint16_t highest_ = 0;
    uint32_t codes_ = 0;
    bool history_[500] = {};
    unsigned historyPos_ = 0;
    unsigned references_ = 0;
};

// Method 11: a member's code table for a chosen set of symbols (literals
// 0-255, end 256, match lengths 257-509), then its symbol stream. The tree
// is built by pairing nodes front to back, so the last pair made is the
// root and lands at the end of the table.
class Method11Builder {
public:
    explicit Method11Builder(const std::vector<uint16_t>& symbols, unsigned minWidth = 0) {
        struct Node { bool leaf; uint16_t value; };
        std::vector<Node> queue;
        for (uint16_t s : symbols) queue.push_back({true, s});
        std::vector<Node> table;
        size_t head = 0;
        while (queue.size() - head > 1) {
            Node a = queue[head++], b = queue[head++];
            const uint16_t at = static_cast<uint16_t>(table.size());
            table.push_back(a);
            table.push_back(b);
            queue.push_back({false, at});
        }
        const uint16_t count = static_cast<uint16_t>(table.size());
        unsigned width = minWidth;
        for (const Node& n : table) {
            const uint32_t v = n.leaf ? n.value + count : n.value;
            while ((v >> width) != 0) ++width;
        }
        width_ = width;
        header_.push_back(uint8_t(count));
        header_.push_back(uint8_t(count >> 8));
        header_.push_back(uint8_t(width));
        for (const Node& n : table) bits_.Put(n.leaf ? n.value + count : n.value, width);
        // Codes: walk down from the root, first entry of a pair = bit 0.
        codeBits_.assign(512, 0);
        codeLength_.assign(512, 0);
        struct Walk { uint16_t pair; uint32_t bits; unsigned length; };
        std::vector<Walk> stack{{uint16_t(count - 2), 0, 0}};
        while (!stack.empty()) {
            Walk w = stack.back();
            stack.pop_back();
            for (unsigned b = 0; b < 2; ++b) {
                const Node& n = table[w.pair + b];
                const uint32_t bits = w.bits | (b << w.length);
                if (n.leaf) {
                    codeBits_[n.value] = bits;
                    codeLength_[n.value] = w.length + 1;
                } else {
                    stack.push_back({n.value, bits, w.length + 1});
                }
            }
        }
    }
    void Literal(uint8_t b) {
        Symbol(b);
        ++written_;
        out_.push_back(b);
    }
    // A match of 3 to 255 bytes at distance 1 to 8192; the low-bit count
    // follows the amount written so far.
    void Match(unsigned length, unsigned distance) {
        Symbol(uint16_t(length + 254));
        const uint32_t p = 60 + written_;
        unsigned n = 7;
        if (p < 8192) {
            n = 0;
            for (uint32_t q = p / 32; q > 1; q >>= 1) ++n;
        }
        const unsigned d = distance - 1;
        const unsigned high = d >> n;
        bits_.Put(HighCode(high), HighLength(high));
        bits_.Put(d & ((1u << n) - 1), n);
        written_ += length;
        for (unsigned i = 0; i < length; ++i)
            out_.push_back(out_.size() >= distance ? out_[out_.size() - distance] : uint8_t(0x20));
    }
    // The bytes the stream expands to.
    const ByteVec& Expansion() const { return out_; }
    ByteVec End() {
        Symbol(256);
        ByteVec out = header_;
        out.insert(out.end(), bits_.Bytes().begin(), bits_.Bytes().end());
        return out;
    }
    unsigned Width() const { return width_; }

    static unsigned HighLength(unsigned h) {
        static const uint8_t len[64] = {3, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 6, 6,
                                        6, 6, 6, 6, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7,
                                        7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
                                        8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8};
        return len[h];
    }
    static unsigned HighCode(unsigned h) {
        static const uint8_t code[64] = {
            0,  2,  4,  12, 1,  6,  10, 14, 17, 22,  26,  30,  5,   9,   13,  21,
            25, 29, 37, 41, 45, 53, 57, 61, 3,  7,   11,  19,  23,  27,  35,  39,
            43, 51, 55, 59, 67, 71, 75, 83, 87, 91,  99,  103, 107, 115, 119, 123,
            15, 31, 47, 63, 79, 95, 111, 127, 143, 159, 175, 191, 207, 223, 239, 255};
        return code[h];
    }

private:
    void Symbol(uint16_t s) {
        if (codeLength_.at(s) == 0) throw std::logic_error("symbol not in this member's tree");
        bits_.Put(codeBits_[s], codeLength_[s]);
    }

    ByteVec header_;
    BitWriter bits_;
    std::vector<uint32_t> codeBits_;
    std::vector<unsigned> codeLength_;
    unsigned width_ = 0;
    uint32_t written_ = 0;
    ByteVec out_;
};

}  // namespace sfxtest

#endif
