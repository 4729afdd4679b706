#include "encoders/method11_trim.h"

#include <algorithm>
#include <array>

namespace sfx::m11code {
namespace {

// Rewrites of one match with the symbols the tree still holds, priced with
// the code lengths of the tree before any is given up.
class Rewriter {
public:
    Rewriter(const uint8_t* data, const Tree& t, const Counts& counts) : data_(data), length_(t.length) {
        for (unsigned s = 0; s < SymbolCount; ++s) present[s] = counts[s] != 0;
    }

    // The bits of the cheapest run of literals and matches at `distance`
    // that writes `length` bytes at `pos`; the run's lengths in `out` when
    // given. Infinite when the tree cannot write them.
    uint32_t Cost(size_t pos, unsigned length, unsigned distance, std::vector<uint16_t>* out = nullptr) const {
        unsigned lengths[MaxMatch];
        unsigned kinds = 0;
        for (unsigned l = MinMatch; l <= length; ++l)
            if (present[l + 254]) lengths[kinds++] = l;
        uint32_t cost[MaxMatch + 1];
        uint16_t step[MaxMatch + 1];
        cost[0] = 0;
        std::fill(cost + 1, cost + length + 1, Infinite);
        for (unsigned k = 0; k < length; ++k) {
            if (cost[k] == Infinite) continue;
            const uint8_t literal = data_[pos + k];
            if (present[literal] && cost[k] + length_[literal] < cost[k + 1]) {
                cost[k + 1] = cost[k] + length_[literal];
                step[k + 1] = 1;
            }
            const uint32_t base = cost[k] + DistanceBits(distance, LowBitCount(pos + k));
            for (unsigned j = 0; j < kinds && lengths[j] <= length - k; ++j) {
                const unsigned l = lengths[j];
                const uint32_t c = base + length_[l + 254];
                if (c < cost[k + l]) {
                    cost[k + l] = c;
                    step[k + l] = uint16_t(l);
                }
            }
        }
        if (out && cost[length] != Infinite) {
            const size_t mark = out->size();
            for (unsigned k = length; k > 0; k -= step[k]) out->push_back(step[k]);
            std::reverse(out->begin() + std::ptrdiff_t(mark), out->end());
        }
        return cost[length];
    }

    uint32_t Current(size_t pos, unsigned length, unsigned distance) const {
        return length_[length + 254] + DistanceBits(distance, LowBitCount(pos));
    }

    unsigned Width() const {
        unsigned leaves = 0, largest = 0;
        for (unsigned s = 0; s < SymbolCount; ++s)
            if (present[s]) {
                ++leaves;
                largest = s;
            }
        return TableWidth(leaves, largest);
    }

    std::array<bool, SymbolCount> present{};

private:
    const uint8_t* data_;
    const std::array<uint8_t, SymbolCount>& length_;
};

}  // namespace

bool TrimTable(const uint8_t* data, std::vector<Token>& tokens, Counts& counts) {
    const Tree tree = BuildTree(counts);
    std::vector<size_t> at(tokens.size());
    std::vector<std::vector<uint32_t>> byLength(MaxMatch + 1);
    uint64_t distanceBits = 0;
    for (size_t k = 0, pos = 0; k < tokens.size(); pos += tokens[k].length, ++k) {
        at[k] = pos;
        if (tokens[k].length > 1) {
            byLength[tokens[k].length].push_back(uint32_t(k));
            distanceBits += DistanceBits(tokens[k].distance, LowBitCount(pos));
        }
    }
    const uint64_t before = MemberBits(tree, counts, distanceBits);
    Rewriter r(data, tree, counts);
    // What the matches of the lengths given up cost more than now, in bits;
    // `enough` ends the count early.
    auto extra = [&](const std::vector<unsigned>& lengths, int64_t enough) {
        int64_t more = 0;
        for (unsigned l : lengths)
            for (uint32_t k : byLength[l]) {
                const uint32_t c = r.Cost(at[k], l, tokens[k].distance);
                if (c == Infinite) return enough;
                more += int64_t(c) - int64_t(r.Current(at[k], l, tokens[k].distance));
                if (more >= enough) return enough;
            }
        return more;
    };
    bool changed = false;

    // Rare lengths first: one gives up its two entries when its matches
    // cost less than those more written otherwise.
    std::vector<unsigned> rare;
    for (unsigned l = MinMatch; l <= MaxMatch; ++l)
        if (counts[l + 254]) rare.push_back(l);
    std::stable_sort(rare.begin(), rare.end(), [&](unsigned a, unsigned b) { return counts[a + 254] < counts[b + 254]; });
    for (unsigned l : rare) {
        const unsigned width = r.Width();
        const int64_t entries = 2 * int64_t(width);
        if (counts[l + 254] >= uint32_t(entries)) break;
        r.present[l + 254] = false;
        if (extra({l}, entries) >= entries)
            r.present[l + 254] = true;
        else
            changed = true;
    }

    // Then a narrower entry, when the longest lengths can give way.
    unsigned leaves = 0, largest = 0;
    for (unsigned s = 0; s < SymbolCount; ++s)
        if (r.present[s]) {
            ++leaves;
            largest = s;
        }
    const unsigned width = TableWidth(leaves, largest);
    const int cap = width > 1 ? int(1u << (width - 1)) - 1 - 2 * int(leaves - 1) : 0;
    if (cap > int(EndSymbol) && cap < int(largest)) {
        std::vector<unsigned> dropped;
        for (unsigned s = unsigned(cap) + 1; s <= largest; ++s)
            if (r.present[s]) {
                dropped.push_back(s - 254);
                r.present[s] = false;
            }
        const unsigned kept = leaves - unsigned(dropped.size());
        const int64_t saving = int64_t(2 * (leaves - 1)) * width - int64_t(2 * (std::max(kept, 2u) - 1)) * (width - 1);
        if (extra(dropped, saving) >= saving) {
            for (unsigned l : dropped) r.present[l + 254] = true;
        } else {
            changed = true;
        }
    }
    if (!changed) return false;

    std::vector<Token> trimmed;
    trimmed.reserve(tokens.size());
    Counts fresh{};
    uint64_t freshDistanceBits = 0;
    std::vector<uint16_t> run;
    for (size_t k = 0; k < tokens.size(); ++k) {
        const Token t = tokens[k];
        run.clear();
        if (t.length > 1 && !r.present[t.length + 254u]) {
            // A length given up later may have been the way of one given up
            // before: then the tree stays as it was.
            if (r.Cost(at[k], t.length, t.distance, &run) == Infinite) return false;
        } else
            run.push_back(t.length);
        size_t pos = at[k];
        for (uint16_t l : run) {
            if (l > 1) {
                trimmed.push_back({l, t.distance});
                ++fresh[l + 254u];
                freshDistanceBits += DistanceBits(t.distance, LowBitCount(pos));
            } else {
                trimmed.push_back({1, 0});
                ++fresh[data[pos]];
            }
            pos += l;
        }
    }
    ++fresh[EndSymbol];
    if (MemberBits(BuildTree(fresh), fresh, freshDistanceBits) >= before) return false;
    tokens.swap(trimmed);
    counts = fresh;
    return true;
}

}  // namespace sfx::m11code
