#include "encoders/method11_best.h"

#include <algorithm>
#include <cstring>

#include "encoders/method11_code.h"
#include "encoders/method11_trim.h"

namespace sfx {
namespace {

using namespace m11code;

constexpr unsigned Prefix = 256;                // leading spaces the finder may reach into
constexpr unsigned HashBits = 16;
constexpr uint32_t TreeNodes = 2 * Window;      // a power of two above the window
constexpr uint32_t Base = TreeNodes;            // a node is its stream position + Base; 0 is none
constexpr unsigned MaxSteps = 1024;             // nodes visited per position, at most
constexpr unsigned NarrowPasses = 3;            // passes of the narrower table's trial
constexpr uint32_t Scale = 16;                  // prices are in sixteenths of a bit

// A found match: length in the low 8 bits, distance above.
using Match = uint32_t;

// The binary tree over the member's stream (the leading spaces, then the
// data): each node's two subtrees hold the older positions whose bytes sort
// below and above its own, so that one walk from the newest position with
// the same three bytes meets, nearest first, every position that matches
// longer than all nearer ones, and re-links the tree around the new one.
class TreeFinder {
public:
    TreeFinder(const uint8_t* data, size_t size) : size_(size) {
        stream_.assign(Prefix, 0x20);
        stream_.insert(stream_.end(), data, data + size);
        stream_.resize(stream_.size() + MaxMatch + 8, 0);
        head_.resize(size_t(1) << HashBits);
        son_.resize(2 * size_t(TreeNodes));
    }

    void Reset() {
        std::fill(head_.begin(), head_.end(), 0);
        std::fill(son_.begin(), son_.end(), 0);
        for (uint32_t s = 0; s < Prefix; ++s) Insert(s, 0, nullptr);
    }

    // The matches at data positions begin .. end - 1, in order: count[j]
    // for the j-th, its matches behind those of the ones before it, shorter
    // (and nearer) first.
    void Find(size_t begin, size_t end, std::vector<uint8_t>& count, std::vector<Match>& matches) {
        count.resize(end - begin);
        matches.clear();
        Match found[MaxMatch];
        for (size_t i = begin; i < end; ++i) {
            const uint32_t maxDistance = 64u << LowBitCount(i);
            const unsigned n = Insert(uint32_t(Prefix + i), maxDistance, found);
            count[i - begin] = uint8_t(n);
            matches.insert(matches.end(), found, found + n);
        }
    }

private:
    static uint32_t Hash3(const uint8_t* p) {
        const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
        return (v * 2654435761u) >> (32 - HashBits);
    }

    // Enters stream position s into the tree; with `out`, notes the matches
    // within maxDistance that are longer than all nearer ones.
    unsigned Insert(uint32_t s, uint32_t maxDistance, Match* out) {
        const size_t left = Prefix + size_ - s;
        const unsigned limit = unsigned(std::min<size_t>(MaxMatch, left));
        if (limit < MinMatch) return 0;
        const uint8_t* const cur = stream_.data() + s;
        uint32_t* const son = son_.data();
        const uint32_t node = s + Base;
        uint32_t& head = head_[Hash3(cur)];
        uint32_t candidate = head;
        head = node;
        uint32_t* below = &son[2 * (s & (TreeNodes - 1)) + 1];
        uint32_t* above = &son[2 * (s & (TreeNodes - 1))];
        unsigned lenBelow = 0, lenAbove = 0, best = MinMatch - 1, found = 0;
        for (unsigned steps = MaxSteps;; --steps) {
            const uint32_t distance = node - candidate;
            if (distance > Window || steps == 0) {
                *below = *above = 0;
                break;
            }
            const uint32_t at = candidate - Base;
            uint32_t* const pair = &son[2 * (at & (TreeNodes - 1))];
            const uint8_t* const pb = stream_.data() + at;
            unsigned len = std::min(lenBelow, lenAbove);
            if (pb[len] == cur[len]) {
                while (++len < limit && pb[len] == cur[len]) {
                }
                if (len > best) {
                    best = len;
                    if (out && distance <= maxDistance) out[found++] = Match(len | distance << 8);
                    if (len == limit) {
                        *above = pair[0];
                        *below = pair[1];
                        break;
                    }
                }
            }
            if (pb[len] < cur[len]) {
                *above = candidate;
                above = pair + 1;
                candidate = *above;
                lenAbove = len;
            } else {
                *below = candidate;
                below = pair;
                candidate = *below;
                lenBelow = len;
            }
        }
        return found;
    }

    size_t size_;
    std::vector<uint8_t> stream_;
    std::vector<uint32_t> head_, son_;
};

struct PriceTable {
    std::array<uint32_t, SymbolCount> symbol{};   // Infinite: not allowed
};

// The prices of the next parse from the last one's tree: each symbol its
// code length and its share of its two table entries; a symbol outside the
// tree about as much as the rarest one's code and both its entries.
PriceTable PricesFrom(const Tree& t, const Counts& freq, const std::vector<bool>& allowed, bool share) {
    PriceTable p;
    uint8_t deepest = 1;
    for (uint8_t l : t.length) deepest = std::max(deepest, l);
    unsigned largest = 0;
    for (unsigned s = 0; s < SymbolCount; ++s)
        if (freq[s]) largest = s;
    const uint32_t entries = 2 * TableWidth(UsedSymbols(freq), largest) * Scale;
    for (unsigned s = 0; s < SymbolCount; ++s) {
        if (s > EndSymbol && !allowed[s]) {
            p.symbol[s] = Infinite;
        } else if (t.length[s]) {
            p.symbol[s] = t.length[s] * Scale + (share ? entries / std::max<uint32_t>(freq[s], 1) : 0);
        } else {
            p.symbol[s] = (deepest + 1u) * Scale + (share ? entries : 0);
        }
    }
    return p;
}

struct Parse {
    std::vector<Token> tokens;
    Counts counts{};
    uint64_t distanceBits = 0;
};

// The cheapest ways through a member, a chunk at a time, by the prices.
class Parser {
public:
    Parser(const uint8_t* data, size_t size, const Method11BestOptions& o)
        : data_(data), size_(size), chunk_(std::max<size_t>(o.chunkLength, 1)), keepAll_(o.keepAllUpTo),
          finder_(data, size) {}

    Parse Run(const PriceTable& prices) {
        Parse parse;
        // A member small enough keeps its matches for the passes after the
        // first; a larger one finds them again, a chunk at a time.
        const bool keep = size_ <= keepAll_;
        if (keep && found_) {
            for (size_t k = 0, begin = 0; begin < size_; ++k, begin += chunk_)
                Chunk(begin, std::min(size_, begin + chunk_), counts_[k], matches_[k], prices, parse);
        } else {
            finder_.Reset();
            counts_.clear();
            matches_.clear();
            for (size_t begin = 0; begin < size_; begin += chunk_) {
                const size_t end = std::min(size_, begin + chunk_);
                if (!keep) {
                    counts_.clear();
                    matches_.clear();
                }
                counts_.emplace_back();
                matches_.emplace_back();
                finder_.Find(begin, end, counts_.back(), matches_.back());
                Chunk(begin, end, counts_.back(), matches_.back(), prices, parse);
            }
            found_ = keep;
        }
        ++parse.counts[EndSymbol];
        return parse;
    }

private:
    void Chunk(size_t begin, size_t end, const std::vector<uint8_t>& count, const std::vector<Match>& matches,
               const PriceTable& prices, Parse& parse) {
        const size_t n = end - begin;
        price_.assign(n + 1, Infinite);
        step_.assign(n + 1, 0);
        price_[0] = 0;
        uint32_t lengthPrice[MaxMatch + 1];
        for (unsigned l = 0; l <= MaxMatch; ++l) lengthPrice[l] = l < MinMatch ? Infinite : prices.symbol[l + 254];
        size_t m = 0;
        for (size_t j = 0; j < n; ++j) {
            const uint32_t here = price_[j];
            const size_t i = begin + j;
            const uint32_t literal = here + prices.symbol[data_[i]];
            if (literal < price_[j + 1]) {
                price_[j + 1] = literal;
                step_[j + 1] = 1;
            }
            const unsigned lowBits = LowBitCount(i);
            const unsigned room = unsigned(std::min<size_t>(MaxMatch, n - j));
            unsigned shorter = MinMatch - 1;
            for (const size_t last = m + count[j]; m < last; ++m) {
                const unsigned len = std::min(unsigned(matches[m] & 0xFF), room);
                const uint32_t distance = matches[m] >> 8;
                const uint32_t base = here + DistanceBits(distance, lowBits) * Scale;
                for (unsigned l = shorter + 1; l <= len; ++l) {
                    const uint32_t p = base + lengthPrice[l];
                    if (p < price_[j + l]) {
                        price_[j + l] = p;
                        step_[j + l] = l | distance << 8;
                    }
                }
                shorter = std::max(shorter, len);
            }
        }
        const size_t mark = parse.tokens.size();
        for (size_t j = n; j > 0;) {
            const uint32_t s = step_[j];
            const Token t = {uint16_t(s & 0xFF), uint16_t(s >> 8)};
            parse.tokens.push_back(t);
            j -= t.length;
            if (t.length > 1) {
                ++parse.counts[t.length + 254u];
                parse.distanceBits += DistanceBits(t.distance, LowBitCount(begin + j));
            } else {
                ++parse.counts[data_[begin + j]];
            }
        }
        std::reverse(parse.tokens.begin() + std::ptrdiff_t(mark), parse.tokens.end());
    }

    const uint8_t* data_;
    size_t size_;
    size_t chunk_, keepAll_;
    TreeFinder finder_;
    bool found_ = false;
    std::vector<std::vector<uint8_t>> counts_;
    std::vector<std::vector<Match>> matches_;
    std::vector<uint32_t> price_, step_;
};

struct Result {
    Parse parse;
    Tree tree;
    uint64_t bits = UINT64_MAX;
};

// Match lengths allowed when a parse uses more symbols than a table holds:
// those that cover the most bytes, as many as fit beside the literals the
// data needs and the end symbol.
void KeepLengthsThatFit(const uint8_t* data, size_t size, const Counts& freq, std::vector<bool>& allowed) {
    std::array<bool, 256> present{};
    for (size_t i = 0; i < size; ++i) present[data[i]] = true;
    unsigned room = MaxLeaves - 1;
    for (bool p : present) room -= p;
    std::vector<unsigned> lengths;
    for (unsigned l = MinMatch; l <= MaxMatch; ++l)
        if (freq[l + 254]) lengths.push_back(l);
    std::stable_sort(lengths.begin(), lengths.end(), [&](unsigned a, unsigned b) {
        return uint64_t(freq[a + 254]) * a > uint64_t(freq[b + 254]) * b;
    });
    for (unsigned s = EndSymbol + 1; s < SymbolCount; ++s) allowed[s] = false;
    for (size_t k = 0; k < lengths.size() && k < room; ++k) allowed[lengths[k] + 254] = true;
}

// Parses again and again from `prices` while the size falls, at most
// `passes` times (more only until one parse fits a table); the smallest
// parse that fits goes into `best`.
void Iterate(const uint8_t* data, size_t size, Parser& parser, PriceTable prices, std::vector<bool> allowed,
             unsigned passes, Result& best) {
    uint64_t last = UINT64_MAX;
    for (unsigned pass = 0; pass < passes || best.bits == UINT64_MAX; ++pass) {
        Parse parse = parser.Run(prices);
        if (UsedSymbols(parse.counts) > MaxLeaves) {
            KeepLengthsThatFit(data, size, parse.counts, allowed);
            for (unsigned s = EndSymbol + 1; s < SymbolCount; ++s)
                if (!allowed[s]) prices.symbol[s] = Infinite;
            continue;
        }
        Tree tree = BuildTree(parse.counts);
        const uint64_t bits = MemberBits(tree, parse.counts, parse.distanceBits);
        const bool smaller = bits < last;
        last = bits;
        prices = PricesFrom(tree, parse.counts, allowed, true);
        if (bits < best.bits) {
            best.bits = bits;
            best.tree = std::move(tree);
            best.parse = std::move(parse);
        }
        if (!smaller) break;
    }
}

}  // namespace

std::vector<uint8_t> CompressMethod11Best(const uint8_t* data, size_t size, const Method11BestOptions& options) {
    Parser parser(data, size, options);
    std::vector<bool> allowed(SymbolCount, true);
    Result best;
    const Counts estimate = FirstEstimate(data, std::min<size_t>(size, options.chunkLength));
    Iterate(data, size, parser, PricesFrom(BuildTree(estimate), estimate, allowed, false), allowed,
            options.maxPasses, best);
    // A narrower table: one bit less per entry when the longest lengths
    // give way, where the literals still fit.
    unsigned leaves = 0, largest = 0;
    for (unsigned s = 0; s < SymbolCount; ++s)
        if (best.parse.counts[s]) {
            ++leaves;
            largest = s;
        }
    const unsigned width = TableWidth(leaves, largest);
    const int cap = int(1u << (width - 1)) - 1 - 2 * int(leaves - 1);
    if (cap > int(EndSymbol) && cap < int(largest)) {
        for (unsigned s = unsigned(cap) + 1; s < SymbolCount; ++s) allowed[s] = false;
        Iterate(data, size, parser, PricesFrom(best.tree, best.parse.counts, allowed, true), allowed, NarrowPasses,
                best);
    }
    TokenParts tokens(1);
    tokens[0].swap(best.parse.tokens);
    TrimTable(data, tokens, best.parse.counts, best.tree);
    return Emit(data, best.tree, best.parse.counts, tokens);
}

}  // namespace sfx
