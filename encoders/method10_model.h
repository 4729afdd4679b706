// The compressor's copy of the method-10 dictionary model (tool side). It
// replays exactly what the decoder does after each code: usage counts along
// the code's chain, the code history and the mode, width growth, new entries
// and the replacement scan, so that both dictionaries stay equal however long
// the member is. It also keeps a child index (prefix, byte) -> entry for the
// longest-match search, holding only entries whose string it reaches: a
// hash of the pair picks a list of entries (48 KB in all, so that the
// search stays in the cache). The index is taken clean from the thread's
// own store and handed back clean, only the lists the member used cleared
// again, so that a small member costs little.
#ifndef SFX_ENCODERS_METHOD10_MODEL_H
#define SFX_ENCODERS_METHOD10_MODEL_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sfx {

// Code values as the decoder holds them: -(b + 1) a literal, 0 the end code,
// 1 to 7935 an entry.
inline int16_t LiteralCode(uint8_t b) { return static_cast<int16_t>(-(b + 1)); }

class Method10Model {
public:
    static constexpr int MaxEntry = 7935;

    Method10Model();
    ~Method10Model();
    Method10Model(const Method10Model&) = delete;
    Method10Model& operator=(const Method10Model&) = delete;

    // Appends one code in the mode and width now in force and updates the
    // model as the decoder does once the code's string has been passed on.
    // Any code value is accepted (tests build damaged streams with it); the
    // string of an entry not in use is the byte 0xFF.
    void Emit(int16_t code);
    // Appends the end code and pads the last byte with zero bits.
    void Finish();

    // The entry whose string is the string of `code` followed by `next`, or 0.
    uint16_t Child(int16_t code, uint8_t next) const {
        for (uint16_t e = child_[Slot(code, next)]; e; e = child_[Links + e])
            if (prefix_[e] == code && suffix_[e] == next) return e;
        return 0;
    }

    // Bits a code takes now: a literal, or a reference.
    int LiteralBits() const { return flagMode_ ? 9 : width_; }
    int ReferenceBits() const { return flagMode_ ? width_ + 1 : width_; }

    const std::vector<uint8_t>& Bytes() const { return out_; }
    std::vector<uint8_t> TakeBytes() { return std::move(out_); }

    // State, for tests that compare it with the decoder's WorkArea.
    int Width() const { return width_; }
    bool FlagMode() const { return flagMode_; }
    int HighestEntry() const { return highest_; }
    int ScanPosition() const { return scanPosition_; }
    int16_t Prefix(int e) const { return prefix_[e]; }
    uint8_t Suffix(int e) const { return suffix_[e]; }
    uint8_t Usage(int e) const { return usage_[e]; }

private:
    static constexpr unsigned SlotBits = 14;
    static constexpr size_t Links = size_t(1) << SlotBits;   // child_: the lists' heads, then each entry's next
    static size_t Slot(int16_t code, uint8_t next) {
        return (static_cast<uint32_t>(code + 256) << 8 | next) * 2654435761u >> (32 - SlotBits);
    }
    void PutBits(uint32_t value, int bits);
    int ChooseEntry();
    void SetEntry(int entry, int16_t prefix, uint8_t suffix, bool replacing);

    std::array<int16_t, MaxEntry + 1> prefix_{};
    std::array<uint8_t, MaxEntry + 1> suffix_{};
    std::array<uint8_t, MaxEntry + 1> usage_{};
    std::array<uint8_t, 500> history_{};
    std::vector<uint16_t> child_;
    int width_ = 1;
    int codeLimit_ = 2;
    bool flagMode_ = true;
    int highest_ = 0;
    int scanPosition_ = 1;
    int historyReferences_ = 0;
    int historyPosition_ = 0;
    int16_t previousCode_ = 0;

    std::vector<uint8_t> out_;
    uint64_t bitBuffer_ = 0;
    int bitCount_ = 0;
};

}  // namespace sfx

#endif
