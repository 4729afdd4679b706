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
        for (unsigned s = 0; s < SymbolCount; ++s) {
            present[s] = counts[s] != 0;
            leaves_ += present[s];
        }
        for (unsigned l = MinMatch; l <= MaxMatch; ++l)
            if (present[l + 254]) lengths_.push_back(l);
    }

    // The bits of a cheap run of literals and matches at `distance` that
    // writes `length` bytes at `pos`: of the runs that start with the
    // longest or the second longest length present that fits and go on with
    // the longest that fit, literals for the last bytes that no length fits,
    // the cheaper. The run's lengths go to `out` when given. Infinite when
    // the tree cannot write them.
    uint32_t Cost(size_t pos, unsigned length, unsigned distance, std::vector<uint16_t>* out = nullptr) const {
        const unsigned fit = Fit(unsigned(lengths_.size()), length);
        uint32_t best = Infinite;
        unsigned bestFirst = 0;
        for (unsigned first = fit; first > 0 && first + 2 > fit; --first) {
            const uint32_t c = Run(pos, length, distance, lengths_[first - 1], nullptr);
            if (c < best) {
                best = c;
                bestFirst = lengths_[first - 1];
            }
        }
        const uint32_t literals = Run(pos, length, distance, 1, nullptr);
        if (literals < best) {
            best = literals;
            bestFirst = 1;
        }
        if (out && best != Infinite) Run(pos, length, distance, bestFirst, out);
        return best;
    }

    uint32_t Current(size_t pos, unsigned length, unsigned distance) const {
        return length_[length + 254] + DistanceBits(distance, LowBitCount(pos));
    }

    unsigned Width() const {
        // The longest length present is the largest symbol above the end's.
        unsigned largest = lengths_.empty() ? EndSymbol : lengths_.back() + 254;
        while (largest && !present[largest]) --largest;
        return TableWidth(leaves_, largest);
    }

    // Gives a symbol up or takes it back.
    void Set(unsigned symbol, bool in) {
        if (present[symbol] == in) return;
        present[symbol] = in;
        leaves_ += in ? 1 : -1;
        if (symbol <= EndSymbol) return;
        const unsigned l = symbol - 254;
        const auto at = std::lower_bound(lengths_.begin(), lengths_.end(), l);
        if (in)
            lengths_.insert(at, l);
        else
            lengths_.erase(at);
    }

    std::array<bool, SymbolCount> present{};

private:
    // How many of the first `fit` lengths present are `length` or shorter.
    unsigned Fit(unsigned fit, unsigned length) const {
        return unsigned(std::upper_bound(lengths_.begin(), lengths_.begin() + fit, length) - lengths_.begin());
    }

    // The run that starts with `first` (1: a literal) and goes on with the
    // longest length present that fits in what is left, or a literal.
    uint32_t Run(size_t pos, unsigned length, unsigned distance, unsigned first, std::vector<uint16_t>* out) const {
        uint32_t cost = 0;
        unsigned fit = unsigned(lengths_.size());
        for (unsigned k = 0, piece = first; k < length; k += piece) {
            if (k) {
                fit = Fit(fit, length - k);
                piece = fit ? lengths_[fit - 1] : 1;
            }
            if (piece == 1) {
                const uint8_t literal = data_[pos + k];
                if (!present[literal]) return Infinite;
                cost += length_[literal];
            } else {
                cost += length_[piece + 254] + DistanceBits(distance, LowBitCount(pos + k));
            }
            if (out) out->push_back(uint16_t(piece));
        }
        return cost;
    }

    const uint8_t* data_;
    const std::array<uint8_t, SymbolCount>& length_;
    std::vector<unsigned> lengths_;   // the match lengths present, shortest first
    unsigned leaves_ = 0;
};

}  // namespace

bool TrimTable(const uint8_t* data, TokenParts& tokens, Counts& counts, Tree& tree) {
    {
        // Nothing to try: no length rare enough, no narrower entry in reach.
        unsigned leaves = 0, largest = 0;
        for (unsigned s = 0; s < SymbolCount; ++s)
            if (counts[s]) {
                ++leaves;
                largest = s;
            }
        const unsigned width = TableWidth(leaves, largest);
        bool rare = false;
        for (unsigned s = EndSymbol + 1; s < SymbolCount; ++s) rare |= counts[s] && counts[s] < 2 * width;
        const int cap = width > 1 ? int(1u << (width - 1)) - 1 - 2 * int(leaves - 1) : 0;
        if (!rare && !(cap > int(EndSymbol) && cap < int(largest))) return false;
    }
    // The matches of the lengths that may be given up, by length: where
    // each lies and its distance; gathered for the rare lengths first, and
    // for the longest ones only when a narrower entry is in reach, so that
    // the list stays short in a member of many matches.
    struct Found {
        uint32_t distance;
        uint32_t pos;
    };
    std::vector<uint32_t> firstOf(MaxMatch + 2, 0);
    std::vector<Found> found;
    uint64_t distanceBits = 0;
    auto gather = [&](const std::array<bool, MaxMatch + 1>& want) {
        for (unsigned l = MinMatch; l <= MaxMatch; ++l) firstOf[l + 1] = firstOf[l] + (want[l] ? counts[l + 254] : 0);
        found.assign(firstOf[MaxMatch + 1], Found{});
        std::vector<uint32_t> fill(firstOf.begin(), firstOf.end() - 1);
        distanceBits = 0;
        size_t pos = 0;
        for (const std::vector<Token>& part : tokens)
            for (const Token& t : part) {
                if (t.length > 1) {
                    if (want[t.length]) found[fill[t.length]++] = {t.distance, uint32_t(pos)};
                    distanceBits += DistanceBits(t.distance, LowBitCount(pos));
                }
                pos += Covered(t);
            }
    };
    {
        unsigned leaves = 0, largest = 0;
        for (unsigned s = 0; s < SymbolCount; ++s)
            if (counts[s]) {
                ++leaves;
                largest = s;
            }
        const unsigned width = TableWidth(leaves, largest);
        std::array<bool, MaxMatch + 1> rareOnes{};
        for (unsigned l = MinMatch; l <= MaxMatch; ++l) rareOnes[l] = counts[l + 254] < 2 * width;
        gather(rareOnes);
    }
    const uint64_t before = MemberBits(tree, counts, distanceBits);
    Rewriter r(data, tree, counts);
    // What the matches of the lengths given up cost more than now, in bits;
    // `enough` ends the count early.
    auto extra = [&](const unsigned* lengths, size_t kinds, int64_t enough) {
        int64_t more = 0;
        for (size_t j = 0; j < kinds; ++j)
            for (uint32_t f = firstOf[lengths[j]]; f < firstOf[lengths[j] + 1]; ++f) {
                const unsigned l = lengths[j];
                const uint32_t d = found[f].distance;
                const uint32_t c = r.Cost(found[f].pos, l, d);
                if (c == Infinite) return enough;
                more += int64_t(c) - int64_t(r.Current(found[f].pos, l, d));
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
    std::stable_sort(rare.begin(), rare.end(),
                     [&](unsigned a, unsigned b) { return counts[a + 254] < counts[b + 254]; });
    unsigned width = r.Width();
    for (unsigned l : rare) {
        const int64_t entries = 2 * int64_t(width);
        if (counts[l + 254] >= uint32_t(entries)) break;
        r.Set(l + 254, false);
        if (extra(&l, 1, entries) >= entries) {
            r.Set(l + 254, true);
        } else {
            changed = true;
            width = r.Width();
        }
    }

    // Then a narrower entry, when the longest lengths can give way.
    unsigned leaves = 0, largest = 0;
    for (unsigned s = 0; s < SymbolCount; ++s)
        if (r.present[s]) {
            ++leaves;
            largest = s;
        }
    width = TableWidth(leaves, largest);
    const int cap = width > 1 ? int(1u << (width - 1)) - 1 - 2 * int(leaves - 1) : 0;
    if (cap > int(EndSymbol) && cap < int(largest)) {
        std::vector<unsigned> dropped;
        for (unsigned s = unsigned(cap) + 1; s <= largest; ++s)
            if (r.present[s]) {
                dropped.push_back(s - 254);
                r.Set(s, false);
            }
        std::array<bool, MaxMatch + 1> longest{};
        for (unsigned l : dropped) longest[l] = true;
        gather(longest);
        const unsigned kept = leaves - unsigned(dropped.size());
        const int64_t saving = int64_t(2 * (leaves - 1)) * width - int64_t(2 * (std::max(kept, 2u) - 1)) * (width - 1);
        if (extra(dropped.data(), dropped.size(), saving) >= saving) {
            for (unsigned l : dropped) r.Set(l + 254, true);
        } else {
            changed = true;
        }
    }
    if (!changed) return false;

    // The tokens rewritten a piece at a time: first only counted (a length
    // given up later may have been the way of one given up before, and then
    // the tree stays as it was; so does it when the member does not get
    // smaller), then, when the smaller tree wins, each piece in its place.
    Counts fresh{};
    uint64_t freshDistanceBits = 0;
    std::vector<uint16_t> run;
    auto rewrite = [&](const std::vector<Token>& part, size_t at, std::vector<Token>* out) {
        for (const Token& t : part) {
            run.clear();
            if (t.length == 0) {
                if (out) out->push_back(t);
                for (size_t end = at + t.distance; at < end; ++at) ++fresh[data[at]];
                continue;
            }
            if (t.length > 1 && !r.present[t.length + 254u]) {
                if (r.Cost(at, t.length, t.distance, &run) == Infinite) return false;
            } else {
                run.push_back(t.length);
            }
            for (uint16_t l : run) {
                if (l > 1) {
                    if (out) out->push_back({l, t.distance});
                    ++fresh[l + 254u];
                    freshDistanceBits += DistanceBits(t.distance, LowBitCount(at));
                } else {
                    if (out) out->push_back({1, 0});
                    ++fresh[data[at]];
                }
                at += l;
            }
        }
        return true;
    };
    size_t at = 0;
    for (const std::vector<Token>& part : tokens) {
        if (!rewrite(part, at, nullptr)) return false;
        for (const Token& t : part) at += Covered(t);
    }
    ++fresh[EndSymbol];
    Tree smaller = BuildTree(fresh);
    if (MemberBits(smaller, fresh, freshDistanceBits) >= before) return false;
    at = 0;
    std::vector<Token> trimmed;
    for (std::vector<Token>& part : tokens) {
        size_t covered = 0;
        for (const Token& t : part) covered += Covered(t);
        trimmed.clear();
        trimmed.reserve(part.size());
        rewrite(part, at, &trimmed);
        part.swap(trimmed);
        at += covered;
    }
    counts = fresh;
    tree = std::move(smaller);
    return true;
}

}  // namespace sfx::m11code
