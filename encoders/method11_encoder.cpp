#include "encoders/method11_encoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <queue>

#include "decoders/method11_layout.h"

namespace sfx {
namespace {

constexpr unsigned Window = 8192;
constexpr unsigned MinMatch = 3;
constexpr unsigned MaxMatch = 255;
constexpr unsigned EndSymbol = 256;
constexpr unsigned SymbolCount = 510;
constexpr unsigned MaxLeaves = 315;      // 629 entries hold 314 pairs
constexpr unsigned Prefix = 256;         // leading spaces the finder may reach into
constexpr unsigned HashBits = 15;
constexpr unsigned MaxChain = 12;        // chain steps per position
constexpr unsigned LongChain = 24;       // ... behind a position whose best match was short
constexpr unsigned ShortMatch = 6;
constexpr unsigned NiceLength = 48;      // a match this long ends the search
constexpr unsigned SkipLength = 6;       // positions inside a match this long get no search ...
constexpr unsigned Keep = 1;             // ... but for this many behind its start
constexpr size_t RunLength = size_t(1) << 20;   // positions searched and priced at a time
constexpr size_t ParseLength = size_t(1) << 16;    // ... and parsed at a time
constexpr uint32_t Infinite = std::numeric_limits<uint32_t>::max() / 4;

// The low-bit count for a match that begins after `written` bytes of the
// member: the decoder's position starts at 60.
unsigned LowBitCount(size_t written) {
    const size_t p = 60 + written;
    if (p >= 8192) return 7;
    return 31u - unsigned(__builtin_clz(unsigned(p >> 5)));   // p >> 5 is at least 1
}

struct Candidate {
    uint16_t length;
    uint16_t distance;
};

// Candidate matches for a run of positions: strictly longer ones at
// strictly larger distances, so each length is best served by the first
// candidate that reaches it.
struct Candidates {
    size_t begin = 0;              // the first position covered
    std::vector<Candidate> list;
    std::vector<uint32_t> first;   // first[k] .. first[k + 1]: candidates at position begin + k
};

// Hash chains over the data with the leading spaces in front. Runs of
// positions are searched in order; each position is entered into the chains
// as it is passed.
class MatchFinder {
public:
    MatchFinder(const uint8_t* data, size_t size)
        : size_(size), buf_(Prefix + size + 8, 0x20), head_(size_t(1) << HashBits, -1),
          head3_(size_t(1) << 12, -1), prev_(Window, -1) {
        // A few zero bytes behind the data, so that hashing may look past
        // the last byte.
        if (size) std::memcpy(buf_.data() + Prefix, data, size);
        std::memset(buf_.data() + Prefix + size, 0, 8);
        for (size_t q = 0; q < Prefix; ++q) Insert(q, Hash4(buf_.data(), q), Hash3(buf_.data(), q));
    }

    void Find(size_t begin, size_t end, Candidates& out) {
        // Filled in a local of its own, whose storage nothing else can
        // reach, then handed over.
        Candidates c;
        c.begin = begin;
        c.list.swap(out.list);
        c.list.clear();
        c.list.reserve(end - begin);
        c.first.swap(out.first);
        c.first.assign(end - begin + 1, 0);
        // Locals, so that the pushes onto the list cannot be taken to
        // change them.
        const uint8_t* const b = buf_.data();
        int32_t* const head = head_.data();
        int32_t* const head3 = head3_.data();
        int32_t* const prev = prev_.data();
        const size_t size = size_;
        const size_t total = Prefix + size;
        size_t skipUntil = skipUntil_, skipFrom = skipFrom_;
        unsigned lastBest = 0;
        for (size_t i = begin; i < end; ++i) {
            c.first[i - begin] = uint32_t(c.list.size());
            const size_t q = Prefix + i;
            if (q + MinMatch > total) continue;
            const uint32_t h4 = Hash4(b, q), h3 = Hash3(b, q);
            if (i < skipFrom || i >= skipUntil) {
                const size_t maxDistance = size_t(64) << LowBitCount(i);
                const size_t limit = std::min<size_t>(MaxMatch, size - i);
                unsigned best = MinMatch - 1;
                const uint8_t* y = b + q;
                // Chains link positions with the same four bytes; the last
                // position of each three bytes serves the length-3 matches.
                const int32_t c3 = head3[h3];
                if (c3 >= 0 && q - size_t(c3) <= maxDistance && b[c3] == y[0] && b[c3 + 1] == y[1] &&
                    b[c3 + 2] == y[2] && (limit == 3 || b[c3 + 3] != y[3])) {
                    best = 3;
                    c.list.push_back({3, uint16_t(q - size_t(c3))});
                }
                int32_t cand = limit >= 4 ? head[h4] : -1;
                const unsigned chain = lastBest < ShortMatch ? LongChain : MaxChain;
                for (unsigned steps = 0; cand >= 0 && steps < chain; ++steps) {
                    const size_t distance = q - size_t(cand);
                    if (distance > maxDistance) break;
                    const uint8_t* x = b + cand;
                    if (x[best] == y[best]) {
                        const size_t len = MatchLength(x, y, limit);
                        if (len > best) {
                            best = unsigned(len);
                            c.list.push_back({uint16_t(len), uint16_t(distance)});
                            if (len >= NiceLength || len == limit) break;
                        }
                    }
                    cand = prev[size_t(cand) & (Window - 1)];
                }
                // The inside of a long match is not searched, but for the
                // first positions behind its start, where a match that
                // begins a little later may serve better; matches found
                // there only push the end of the skip out.
                if (best >= SkipLength && i + best > skipUntil) {
                    if (i >= skipUntil) skipFrom = i + 1 + Keep;
                    skipUntil = i + best;
                }
                lastBest = best;
            }
            prev[q & (Window - 1)] = head[h4];
            head[h4] = int32_t(q);
            head3[h3] = int32_t(q);
        }
        c.first[end - begin] = uint32_t(c.list.size());
        skipUntil_ = skipUntil;
        skipFrom_ = skipFrom;
        out = std::move(c);
    }

private:
    static size_t MatchLength(const uint8_t* x, const uint8_t* y, size_t limit) {
        size_t len = 0;
        while (len + 8 <= limit) {
            uint64_t u, v;
            std::memcpy(&u, x + len, 8);
            std::memcpy(&v, y + len, 8);
            if (u != v) return len + size_t(__builtin_ctzll(u ^ v) >> 3);
            len += 8;
        }
        while (len < limit && x[len] == y[len]) ++len;
        return len;
    }
    static uint32_t Hash4(const uint8_t* b, size_t q) {
        uint32_t v;
        std::memcpy(&v, b + q, 4);
        return (v * 2654435761u) >> (32 - HashBits);
    }
    static uint32_t Hash3(const uint8_t* b, size_t q) {
        uint32_t v;
        std::memcpy(&v, b + q, 4);
        return ((v << 8) * 2654435761u) >> (32 - 12);
    }
    void Insert(size_t q, uint32_t h4, uint32_t h3) {
        prev_[q & (Window - 1)] = head_[h4];
        head_[h4] = int32_t(q);
        head3_[h3] = int32_t(q);
    }

    size_t size_;
    std::vector<uint8_t> buf_;
    std::vector<int32_t> head_, head3_, prev_;
    size_t skipUntil_ = 0, skipFrom_ = 0;
};

// A parse token: length 1 is a literal, otherwise a match.
struct Token {
    uint16_t length;
    uint16_t distance;
};

struct Prices {
    std::array<uint32_t, SymbolCount> symbol{};   // Infinite: not allowed
};

// The cheapest parse of `size` positions from `at` on within the run the
// candidates cover, priced in bits; from[j] is the last token of the
// cheapest way to the j-th position behind `at`.
void ParseSection(const uint8_t* data, const Candidates& c, size_t at, size_t size, const Prices& prices,
                  std::vector<uint32_t>& price, std::vector<Token>& from) {
    const uint8_t* run = data + c.begin + at;
    price.assign(size + 1, Infinite);
    from.resize(size + 1);
    price[0] = 0;
    for (size_t i = 0; i < size; ++i) {
        const uint32_t here = price[i];
        const uint32_t lit = here + prices.symbol[run[i]];
        if (lit < price[i + 1]) {
            price[i + 1] = lit;
            from[i + 1] = {1, 0};
        }
        unsigned shorter = MinMatch - 1;
        const unsigned n = LowBitCount(c.begin + at + i);
        for (uint32_t k = c.first[at + i]; k < c.first[at + i + 1]; ++k) {
            const Candidate m = c.list[k];
            const uint32_t base = here + m11::HighPartLength[(m.distance - 1u) >> n] + n;
            // A match ends inside the section.
            const unsigned top = unsigned(std::min<size_t>(m.length, size - i));
            for (unsigned l = shorter + 1; l <= top; ++l) {
                const uint32_t p = base + prices.symbol[l + 254];
                if (p < price[i + l]) {
                    price[i + l] = p;
                    from[i + l] = {uint16_t(l), m.distance};
                }
            }
            shorter = m.length;
        }
    }
}

// The cheapest parse of the run of positions the candidates cover, a
// section at a time (so that its tables stay in the cache); the tokens are
// appended to `tokens`.
void Parse(const uint8_t* data, const Candidates& c, const Prices& prices, std::vector<Token>& tokens) {
    const size_t positions = c.first.size() - 1;
    std::vector<uint32_t> price;
    std::vector<Token> from;
    for (size_t at = 0; at < positions; at += ParseLength) {
        const size_t size = std::min(ParseLength, positions - at);
        ParseSection(data, c, at, size, prices, price, from);
        const size_t mark = tokens.size();
        for (size_t j = size; j > 0; j -= from[j].length) tokens.push_back(from[j]);
        std::reverse(tokens.begin() + std::ptrdiff_t(mark), tokens.end());
    }
}

std::array<uint32_t, SymbolCount> Frequencies(const uint8_t* data, const std::vector<Token>& tokens) {
    std::array<uint32_t, SymbolCount> f{};
    size_t i = 0;
    for (const Token& t : tokens) {
        ++f[t.length == 1 ? data[i] : t.length + 254u];
        i += t.length;
    }
    ++f[EndSymbol];
    return f;
}

// A code tree over the used symbols. Nodes 0..leaves-1 are leaves.
struct Tree {
    struct Node {
        int child[2];
        int symbol;   // -1 for an inner node
    };
    std::vector<Node> nodes;
    int root = 0;
    std::array<uint32_t, SymbolCount> code{};
    std::array<uint8_t, SymbolCount> length{};   // 0: symbol not in the tree
};

Tree BuildTree(std::array<uint32_t, SymbolCount> freq) {
    Tree t;
    unsigned used = 0;
    for (unsigned s = 0; s < SymbolCount; ++s) used += freq[s] != 0;
    // A tree needs two leaves: give the end symbol a partner nobody uses.
    if (used < 2)
        for (unsigned s = 0; s < SymbolCount && used < 2; ++s)
            if (!freq[s]) {
                freq[s] = 0;
                t.nodes.push_back({{-1, -1}, int(s)});
                ++used;
                break;
            }
    using Item = std::pair<uint64_t, int>;   // (weight, node), smallest first
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> heap;
    for (unsigned s = 0; s < SymbolCount; ++s)
        if (freq[s]) t.nodes.push_back({{-1, -1}, int(s)});
    for (size_t k = 0; k < t.nodes.size(); ++k) heap.push({freq[size_t(t.nodes[k].symbol)], int(k)});
    while (heap.size() > 1) {
        const Item a = heap.top();
        heap.pop();
        const Item b = heap.top();
        heap.pop();
        t.nodes.push_back({{a.second, b.second}, -1});
        heap.push({a.first + b.first, int(t.nodes.size() - 1)});
    }
    t.root = heap.top().second;
    // Codes: the first bit read is bit 0 of the code value.
    struct Walk {
        int node;
        uint32_t code;
        uint8_t depth;
    };
    std::vector<Walk> stack{{t.root, 0, 0}};
    while (!stack.empty()) {
        const Walk w = stack.back();
        stack.pop_back();
        const Tree::Node& n = t.nodes[size_t(w.node)];
        if (n.symbol >= 0) {
            t.code[size_t(n.symbol)] = w.code;
            t.length[size_t(n.symbol)] = w.depth;
            continue;
        }
        for (uint32_t b = 0; b < 2; ++b)
            stack.push_back({n.child[b], w.code | (b << w.depth), uint8_t(w.depth + 1)});
    }
    return t;
}

Prices PricesFrom(const Tree& t, const std::vector<bool>& allowed) {
    Prices p;
    uint8_t deepest = 1;
    for (uint8_t l : t.length) deepest = std::max(deepest, l);
    for (unsigned s = 0; s < SymbolCount; ++s) {
        // A symbol outside the tree would get a code about as long as the
        // rarest one's.
        p.symbol[s] = t.length[s] ? t.length[s] : deepest + 2u;
        if (s > EndSymbol && !allowed[s]) p.symbol[s] = Infinite;
    }
    return p;
}

class BitWriter {
public:
    void Put(uint32_t value, unsigned bits) {
        acc_ |= uint64_t(value & ((uint64_t(1) << bits) - 1)) << fill_;
        fill_ += bits;
        while (fill_ >= 8) {
            out_.push_back(uint8_t(acc_));
            acc_ >>= 8;
            fill_ -= 8;
        }
    }
    std::vector<uint8_t> Finish() {
        if (fill_) out_.push_back(uint8_t(acc_));
        acc_ = 0;
        fill_ = 0;
        return std::move(out_);
    }
    std::vector<uint8_t>& Bytes() { return out_; }

private:
    std::vector<uint8_t> out_;
    uint64_t acc_ = 0;
    unsigned fill_ = 0;
};

std::vector<uint8_t> Emit(const uint8_t* data, const Tree& t, const std::vector<Token>& tokens) {
    // The flat table: inner nodes in breadth-first order from the root,
    // the root's pair at the end of the table.
    std::vector<int> order{t.root};
    for (size_t k = 0; k < order.size(); ++k)
        for (int c : t.nodes[size_t(order[k])].child)
            if (t.nodes[size_t(c)].symbol < 0) order.push_back(c);
    const uint32_t count = uint32_t(2 * order.size());
    std::vector<uint32_t> pairAt(t.nodes.size(), 0);
    for (size_t k = 0; k < order.size(); ++k) pairAt[size_t(order[k])] = count - 2 - 2 * uint32_t(k);
    std::vector<uint32_t> entries(count);
    uint32_t largest = 0;
    for (size_t k = 0; k < order.size(); ++k) {
        const Tree::Node& n = t.nodes[size_t(order[k])];
        for (int b = 0; b < 2; ++b) {
            const Tree::Node& c = t.nodes[size_t(n.child[b])];
            const uint32_t v = c.symbol >= 0 ? count + uint32_t(c.symbol) : pairAt[size_t(n.child[b])];
            entries[pairAt[size_t(order[k])] + uint32_t(b)] = v;
            largest = std::max(largest, v);
        }
    }
    unsigned width = 1;
    while ((largest >> width) != 0) ++width;

    BitWriter w;
    w.Bytes().push_back(uint8_t(count));
    w.Bytes().push_back(uint8_t(count >> 8));
    w.Bytes().push_back(uint8_t(width));
    for (uint32_t v : entries) w.Put(v, width);
    size_t i = 0;
    for (const Token& k : tokens) {
        if (k.length == 1) {
            w.Put(t.code[data[i]], t.length[data[i]]);
        } else {
            const unsigned s = k.length + 254u;
            w.Put(t.code[s], t.length[s]);
            const unsigned n = LowBitCount(i);
            const unsigned d = k.distance - 1u;
            const unsigned high = d >> n;
            w.Put(m11::HighPartCode[high], m11::HighPartLength[high]);
            w.Put(d & ((1u << n) - 1), n);
        }
        i += k.length;
    }
    w.Put(t.code[EndSymbol], t.length[EndSymbol]);
    return w.Finish();
}

unsigned UsedSymbols(const std::array<uint32_t, SymbolCount>& f) {
    unsigned used = 0;
    for (uint32_t x : f) used += x != 0;
    return used;
}


// The whole member's parse, a run of positions at a time (so that the
// parse's tables stay small however large the member), each run priced with
// the code lengths a greedy walk over its candidates would get: close
// enough to the final ones that one optimal pass lands within a fraction of
// a percent of several.
// A member of one run keeps its candidates in `c` for a second parse.
std::vector<Token> ParseMember(const uint8_t* data, size_t size, const std::vector<bool>& allowed,
                               Candidates& c) {
    std::vector<Token> tokens;
    const bool again = size <= RunLength && c.first.size() == size + 1;
    MatchFinder finder(data, again ? 0 : size);
    for (size_t begin = 0; begin < size; begin += RunLength) {
        if (!again) finder.Find(begin, std::min(size, begin + RunLength), c);
        // The greedy walk only counts the symbols it would send.
        const uint8_t* run = data + begin;
        std::array<uint32_t, SymbolCount> greedy{};
        ++greedy[EndSymbol];
        for (size_t i = 0; i + 1 < c.first.size();) {
            const size_t left = c.first.size() - 1 - i;
            if (c.first[i + 1] > c.first[i] && left >= MinMatch) {
                const Candidate m = c.list[c.first[i + 1] - 1];
                const unsigned length = unsigned(std::min<size_t>(m.length, left));
                ++greedy[length + 254u];
                i += length;
            } else {
                ++greedy[run[i]];
                ++i;
            }
        }
        Parse(data, c, PricesFrom(BuildTree(greedy), allowed), tokens);
    }
    return tokens;
}

}  // namespace

std::vector<uint8_t> CompressMethod11(const uint8_t* data, size_t size) {
    std::vector<bool> allowed(SymbolCount, true);
    Candidates candidates;
    for (;;) {
        const std::vector<Token> tokens = ParseMember(data, size, allowed, candidates);
        const std::array<uint32_t, SymbolCount> freq = Frequencies(data, tokens);
        if (UsedSymbols(freq) <= MaxLeaves) return Emit(data, BuildTree(freq), tokens);
        // Too many symbols for one table: keep the match lengths that cover
        // the most bytes, as many as fit beside the literals the data needs
        // and the end symbol, and parse again without the others; their
        // matches become shorter matches and literals.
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
}

}  // namespace sfx
