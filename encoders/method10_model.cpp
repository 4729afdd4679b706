#include "encoders/method10_model.h"

#include <utility>

namespace sfx {

namespace {
constexpr int HistorySize = 500;
constexpr int PlainThreshold = 375;

int CodeLimitFor(int width, bool flagMode) { return (1 << width) - (flagMode ? 0 : 256); }

// Clean child indexes that the thread's models handed back.
std::vector<std::vector<uint16_t>>& SpareIndexes() {
    thread_local std::vector<std::vector<uint16_t>> spare;
    return spare;
}
}  // namespace

Method10Model::Method10Model() {
    auto& spare = SpareIndexes();
    if (spare.empty()) {
        child_.assign(Links + MaxEntry + 1, 0);
    } else {
        child_ = std::move(spare.back());
        spare.pop_back();
    }
}

Method10Model::~Method10Model() {
    // An entry is listed only under its own prefix and suffix (a replaced
    // entry leaves its list before it gets its new string), so the entries
    // in use name every list that is not empty. The links need no clearing:
    // an entry's is set when it joins a list.
    for (int e = 1; e <= highest_; ++e)
        if (prefix_[e] >= -256 && prefix_[e] <= MaxEntry) child_[Slot(prefix_[e], suffix_[e])] = 0;
    // Two models at a time are what a member needs (the two parses).
    auto& spare = SpareIndexes();
    if (spare.size() < 2) spare.push_back(std::move(child_));
}

void Method10Model::PutBits(uint32_t value, int bits) {
    bitBuffer_ |= static_cast<uint64_t>(value & ((1u << bits) - 1u)) << bitCount_;
    bitCount_ += bits;
    while (bitCount_ >= 8) {
        out_.push_back(static_cast<uint8_t>(bitBuffer_));
        bitBuffer_ >>= 8;
        bitCount_ -= 8;
    }
}

void Method10Model::Emit(int16_t code) {
    if (flagMode_) {
        if (code < 0) {
            PutBits(0, 1);
            PutBits(static_cast<uint32_t>(-code - 1), 8);
        } else {
            PutBits(1, 1);
            PutBits(static_cast<uint32_t>(code), width_);
        }
    } else {
        PutBits(static_cast<uint32_t>(code + 256), width_);
    }
    if (code == 0) return;

    // The decoder's expansion: every entry on the chain gets count 4, and the
    // chain's literal is the first byte. Chains are followed with the
    // decoder's bounds, so that damaged test streams stay mirrored too.
    uint8_t firstByte;
    if (code > highest_) {
        firstByte = 0xFF;
    } else {
        int c = code;
        int depth = 0;
        while (c > 0 && c <= MaxEntry && depth < MaxEntry) {
            usage_[c] = 4;
            ++depth;
            c = prefix_[c];
        }
        firstByte = c > 0 ? 0xFF : static_cast<uint8_t>(-c - 1);
    }

    if (previousCode_ != 0) {
        const int isReference = code > 0 ? 1 : 0;
        historyReferences_ += isReference - history_[historyPosition_];
        history_[historyPosition_] = static_cast<uint8_t>(isReference);
        if (++historyPosition_ == HistorySize) historyPosition_ = 0;

        const bool newFlagMode = historyReferences_ < PlainThreshold;
        if (newFlagMode != flagMode_) {
            flagMode_ = newFlagMode;
            codeLimit_ = CodeLimitFor(width_, flagMode_);
        }
        int entry;
        const bool replacing = highest_ == MaxEntry;
        if (!replacing) {
            entry = ++highest_;
            if (highest_ >= codeLimit_) {
                ++width_;
                codeLimit_ = CodeLimitFor(width_, flagMode_);
            }
        } else {
            entry = ChooseEntry();
        }
        SetEntry(entry, previousCode_, firstByte, replacing);
    }
    previousCode_ = code;
}

int Method10Model::ChooseEntry() {
    int candidate = 0;
    int smallest = 257;
    int e = scanPosition_;
    uint8_t count;
    do {
        e = e == MaxEntry ? 1 : e + 1;
        count = usage_[e];
        if (count < smallest) {
            candidate = e;
            smallest = count;
        }
        usage_[e] = --count;
    } while (count != 0 && e != scanPosition_);
    scanPosition_ = e;
    return candidate;
}

void Method10Model::SetEntry(int entry, int16_t prefix, uint8_t suffix, bool replacing) {
    if (replacing && prefix_[entry] >= -256 && prefix_[entry] <= MaxEntry) {
        // Out of its list, when it is the entry indexed for its string.
        uint16_t* at = &child_[Slot(prefix_[entry], suffix_[entry])];
        while (*at && *at != entry) at = &child_[Links + *at];
        if (*at == entry) *at = child_[Links + entry];
    }
    prefix_[entry] = prefix;
    suffix_[entry] = suffix;
    usage_[entry] = 2;
    // Only strings built from a literal are indexed: a prefix that is not in
    // use (damaged test streams) would make the index lie. A string already
    // indexed keeps its entry: that one may have children, and pointing the
    // index at the new twin would hide every longer string built on it. The
    // twin (left by a code shorter than the longest match) is never named
    // and soon replaced.
    if (prefix >= -256 && prefix <= highest_ && prefix != entry && !Child(prefix, suffix)) {
        uint16_t& head = child_[Slot(prefix, suffix)];
        child_[Links + entry] = head;
        head = static_cast<uint16_t>(entry);
    }
}

void Method10Model::Finish() {
    Emit(0);
    if (bitCount_ > 0) PutBits(0, 8 - bitCount_);
}

}  // namespace sfx
