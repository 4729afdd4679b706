#include "encoders/method11_encoder.h"

#include "encoders/compress_progress.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <atomic>

#include "encoders/method11_best.h"
#include "encoders/method11_code.h"
#include "encoders/method11_trim.h"
#include "encoders/parallel_for.h"

namespace sfx {
namespace {

using namespace m11code;

constexpr unsigned Prefix = 256;         // leading spaces the finder may reach into
constexpr unsigned HashBits = 15;
constexpr unsigned Hash3Bits = 12;
constexpr unsigned MaxChain = 24;        // chain steps per position
constexpr unsigned LongChain = 48;       // ... behind a position whose best match was short
constexpr unsigned ShortMatch = 6;
constexpr unsigned NiceLength = 48;      // a match this long ends the search
constexpr unsigned SkipLength = 6;       // positions inside a match this long get no search ...
constexpr unsigned Keep = 1;             // ... but for this many behind its start,
constexpr unsigned KeepBelow = 12;       // ... when the match is shorter than this
constexpr size_t SectionLength = size_t(1) << 16;   // positions parsed with one set of prices
constexpr size_t FirstSection = size_t(1) << 13;    // ... the first, priced by a trial parse of it
constexpr size_t KeptTokens = size_t(1) << 20;      // tokens a thread keeps for the next member, at most
constexpr size_t PartLength = size_t(1) << 20;      // a larger member is parsed in parts this long, each on its own

struct Prices {
    std::array<uint32_t, SymbolCount> symbol{};   // Infinite: not allowed
};

// The tables of the parse, kept from member to member on each thread, so
// that a member does not pay for fresh memory, nor for clearing the chains:
// each parse enters its positions above `next` and a window further on, so
// that what an earlier one left lies further back than any distance allowed.
struct Workspace {
    std::vector<uint8_t> buf;
    std::vector<uint32_t> head, head3, prev;
    std::vector<uint64_t> costs;
    std::vector<Token> tokens;
    std::vector<uint32_t> found;   // the matches of a section, for a second parse of it
    size_t next = 0;      // every chain entry lies below this (less Base)
    bool clean = false;   // the chains hold nothing but zeros and entries below `next`
};

Workspace& ThreadWorkspace() {
    thread_local Workspace w;
    return w;
}

// The search and the parse in one pass over a section of positions: hash
// chains over the member's stream (the leading spaces, then the data) find
// the matches at a position, and each match found that is longer than the
// ones before it prices its lengths into the cheapest ways to the positions
// it reaches, in bits. Positions are entered into the chains as they are
// passed; sections follow one another. A chain entry is a stream position
// plus `start_` less `shift_` plus Base, so that an empty slot (0) lies
// further back than any distance allowed, and so does every entry of the
// parses before.
class Parser {
public:
    Parser(const uint8_t* data, size_t size, Workspace& w)
        : data_(data), size_(size), w_(w), buf_(w.buf), head_(w.head), head3_(w.head3), prev_(w.prev),
          costs_(w.costs) {
        buf_.resize(Window + SectionLength + MaxMatch + 16);
        head_.resize(size_t(1) << HashBits);
        head3_.resize(size_t(1) << Hash3Bits);
        prev_.resize(Window);
        // Behind the section's last position, room for the length-3 way
        // that a position near its end tries (priced out).
        costs_.resize(SectionLength + 4);
        Reset();
    }

    // Back to position `from` of the member, with the window before it in
    // the chains: the leading spaces at the start, the data before it
    // further on (its bytes are known, so a part parsed on its own finds
    // the matches into the part before).
    void Reset(size_t from = 0) {
        // Cleared only once in a long while: entries stay below 2^31 for
        // members up to 1 GiB without moving back.
        if (!w_.clean || w_.next >= (size_t(1) << 30)) {
            std::fill(head_.begin(), head_.end(), 0);
            std::fill(head3_.begin(), head3_.end(), 0);
            std::fill(prev_.begin(), prev_.end(), 0);
            w_.next = 0;
            w_.clean = true;
        }
        // More than a window above every entry there is: out of reach.
        start_ = w_.next + Window;
        w_.next = start_ + Prefix + size_ + 1;
        skipUntil_ = skipFrom_ = 0;
        lastBest_ = 0;
        shift_ = 0;
        const size_t entered = std::min<size_t>(Prefix + from, Window);
        const size_t first = Prefix + from - entered;
        uint8_t lead[Window + 8];
        Fill(lead, first, entered + 8);
        for (uint32_t q = 0; q < entered; ++q) {
            const uint32_t y4 = Load32(lead + q);
            const uint32_t at = uint32_t(start_ + first + q) + Base;
            prev_[at & (Window - 1)] = head_[Hash4(y4)];
            head_[Hash4(y4)] = at;
            head3_[Hash3(y4)] = at;
        }
    }

    // The cheapest parse of positions begin .. end - 1, appended to `tokens`.
    // cost[j] holds the price of the cheapest way to the j-th position of the
    // section in its high half and the last token of that way in its low
    // half, so that one comparison keeps both.
    // With `found`, the matches that each position prices are noted there
    // too (the search does not depend on the prices), for Replay. Not
    // inlined into its one caller: the loop gets its registers to itself
    // (about 6 % fewer instructions on large members).
    [[gnu::noinline]] void Section(size_t begin, size_t end, const Prices& prices, std::vector<Token>& tokens,
                 std::array<uint32_t, SymbolCount>& counts, std::vector<uint32_t>* found = nullptr) {
        if (found) found->clear();
        const size_t count = end - begin;
        std::fill(costs_.begin(), costs_.begin() + std::ptrdiff_t(count + 1), uint64_t(Infinite) << 32);
        uint64_t* const cost = costs_.data();
        cost[0] = 0;
        // Match prices by length; lengths below 3 never win, so that a
        // match's lengths may be tried four at a time from below its range.
        uint32_t lengthPrice[MaxMatch + 1];
        for (unsigned l = 0; l < MinMatch; ++l) lengthPrice[l] = Infinite;
        for (unsigned l = MinMatch; l <= MaxMatch; ++l) lengthPrice[l] = prices.symbol[l + 254];
        // The bytes a section's matches may reach: the window before it and
        // the longest match behind it, and eight bytes for the loads.
        const size_t origin = Prefix + begin > Window ? Prefix + begin - Window : 0;
        Fill(buf_.data(), origin, Prefix + end + MaxMatch + 8 - origin);
        // Chain entries have 32 bits: far into a large member they all move
        // back by whole windows (prev_ is indexed by their low bits), those
        // older than the window to 0.
        if (start_ + Prefix + end - shift_ >= (size_t(1) << 31)) {
            const uint32_t by = uint32_t(start_ + origin - shift_) & ~(Window - 1);
            for (std::vector<uint32_t>* table : {&head_, &head3_, &prev_})
                for (uint32_t& e : *table) e = e > by ? e - by : 0;
            shift_ += by;
        }
        const uint8_t* const b = buf_.data();
        const uint32_t o = uint32_t(start_ + origin - shift_) + Base;   // a chain entry less o: its place in buf_
        const uint8_t* const data = data_;
        uint32_t* const head = head_.data();
        uint32_t* const head3 = head3_.data();
        uint32_t* const prev = prev_.data();
        const size_t size = size_;
        size_t skipUntil = skipUntil_, skipFrom = skipFrom_;
        unsigned lastBest = lastBest_;
        for (size_t i = begin; i < end; ++i) {
            uint64_t* const to = cost + (i - begin);
            const uint32_t here = uint32_t(to[0] >> 32);
            to[1] = std::min(to[1], uint64_t(here + prices.symbol[data[i]]) << 32 | 1u);
            if (i + MinMatch > size) continue;
            const size_t note = found ? found->size() : 0;
            if (found) found->push_back(0);
            const uint32_t at = uint32_t(start_ + Prefix + i - shift_) + Base;
            const uint8_t* const y = b + (Prefix + i - origin);
            const uint32_t y4 = Load32(y);
            const uint32_t h4 = Hash4(y4), h3 = Hash3(y4);
            if (i < skipFrom || i >= skipUntil) {
                const unsigned n = LowBitCount(i);
                const uint32_t maxDistance = 64u << n;
                const unsigned limit = unsigned(std::min<size_t>(MaxMatch, size - i));
                // A match ends inside the section.
                const unsigned room = unsigned(std::min<size_t>(limit, end - i));
                const uint64_t y8 = Load64(y);
                // Chains link positions with the same four bytes; the last
                // position of each three bytes serves the length-3 matches
                // (a fourth byte that agrees too is the chain's to find).
                const uint32_t s3 = head3[h3];
                const uint32_t d3 = at - s3;
                const bool near3 = d3 <= maxDistance;
                const uint32_t x4 = Load32(b + (near3 ? s3 - o : at - o));
                const bool three = near3 && ((x4 ^ y4) & 0xFFFFFF) == 0 && (limit == 3 || (x4 ^ y4) >> 24 != 0);
                const uint32_t p3 = three && room >= 3 ? here + DistancePrice(d3, n) + lengthPrice[3] : Infinite;
                to[3] = std::min(to[3], uint64_t(p3) << 32 | d3 << 16 | 3u);
                unsigned best = three ? 3 : MinMatch - 1;
                if (found && three && room >= 3) (*found)[note] = d3 << 8;
                uint32_t s = limit >= 4 ? head[h4] : 0;
                const unsigned chain = lastBest < ShortMatch ? LongChain : MaxChain;
                for (unsigned steps = 0; steps < chain; ++steps) {
                    const uint32_t distance = at - s;
                    if (distance > maxDistance) break;
                    const uint8_t* const x = b + (s - o);
                    const uint64_t diff = Load64(x) ^ y8;
                    unsigned len = diff ? unsigned(__builtin_ctzll(diff)) >> 3
                                        : limit <= 8 ? 8 : 8 + MatchLength(x + 8, y + 8, limit - 8);
                    len = std::min(len, limit);
                    if (len > best) {
                        const unsigned top = std::min(len, room);
                        const uint32_t base = here + DistancePrice(distance, n);
                        const uint32_t token = distance << 16;
                        if (found) {
                            found->push_back(distance << 16 | best << 8 | len);
                            ++(*found)[note];
                        }
                        for (int l = int(top) - int((top - best + 3) & ~3u) + 1; l <= int(top); l += 4)
                            for (int u = 0; u < 4; ++u)
                                to[l + u] = std::min(to[l + u], uint64_t(base + lengthPrice[l + u]) << 32 | token |
                                                                    uint32_t(l + u));
                        best = len;
                        if (best >= NiceLength || best == limit) break;
                    }
                    s = prev[s & (Window - 1)];
                }
                // The inside of a long match is not searched, but for the
                // first positions behind its start, where a match that
                // begins a little later may serve better; matches found
                // there only push the end of the skip out.
                if (best >= SkipLength && i + best > skipUntil) {
                    if (i >= skipUntil) skipFrom = i + 1 + (best < KeepBelow ? Keep : 0);
                    skipUntil = i + best;
                }
                lastBest = best;
            }
            prev[at & (Window - 1)] = head[h4];
            head[h4] = at;
            head3[h3] = at;
        }
        skipUntil_ = skipUntil;
        skipFrom_ = skipFrom;
        lastBest_ = lastBest;
        Trace(begin, count, tokens, counts);
    }

    // The section that Section last parsed, with the matches it noted,
    // parsed again by other prices: the same ways as Section would take,
    // without the search. The chains stay as Section left them.
    void Replay(size_t begin, size_t end, const Prices& prices, const std::vector<uint32_t>& found,
                std::vector<Token>& tokens, std::array<uint32_t, SymbolCount>& counts) {
        const size_t count = end - begin;
        std::fill(costs_.begin(), costs_.begin() + std::ptrdiff_t(count + 1), uint64_t(Infinite) << 32);
        uint64_t* const cost = costs_.data();
        cost[0] = 0;
        uint32_t lengthPrice[MaxMatch + 1];
        for (unsigned l = 0; l < MinMatch; ++l) lengthPrice[l] = Infinite;
        for (unsigned l = MinMatch; l <= MaxMatch; ++l) lengthPrice[l] = prices.symbol[l + 254];
        const uint32_t* f = found.data();
        for (size_t i = begin; i < end; ++i) {
            uint64_t* const to = cost + (i - begin);
            const uint32_t here = uint32_t(to[0] >> 32);
            to[1] = std::min(to[1], uint64_t(here + prices.symbol[data_[i]]) << 32 | 1u);
            if (i + MinMatch > size_) continue;
            const uint32_t note = *f++;
            const unsigned n = LowBitCount(i);
            const unsigned room = unsigned(std::min<size_t>(std::min<size_t>(MaxMatch, size_ - i), end - i));
            if (const uint32_t d3 = note >> 8) {
                const uint32_t p3 = here + DistancePrice(d3, n) + lengthPrice[3];
                to[3] = std::min(to[3], uint64_t(p3) << 32 | d3 << 16 | 3u);
            }
            for (uint32_t k = note & 0xFF; k > 0; --k) {
                const uint32_t m = *f++;
                const unsigned len = m & 0xFF, best = m >> 8 & 0xFF;
                const uint32_t distance = m >> 16;
                const unsigned top = std::min(len, room);
                const uint32_t base = here + DistancePrice(distance, n);
                const uint32_t token = distance << 16;
                for (int l = int(top) - int((top - best + 3) & ~3u) + 1; l <= int(top); l += 4)
                    for (int u = 0; u < 4; ++u)
                        to[l + u] = std::min(to[l + u], uint64_t(base + lengthPrice[l + u]) << 32 | token |
                                                            uint32_t(l + u));
            }
        }
        Trace(begin, count, tokens, counts);
    }

private:
    // The cheapest way back from the end of the section, as tokens.
    void Trace(size_t begin, size_t count, std::vector<Token>& tokens, std::array<uint32_t, SymbolCount>& counts) {
        const uint64_t* const cost = costs_.data();
        const size_t mark = tokens.size();
        for (size_t j = count; j > 0;) {
            const Token t = {uint16_t(cost[j]), uint16_t(cost[j] >> 16)};
            j -= t.length;
            ++counts[t.length > 1 ? t.length + 254u : data_[begin + j]];
            // Literals one behind the other become a run.
            if (t.length == 1 && tokens.size() > mark) {
                Token& after = tokens.back();
                if (after.length == 1) {
                    after = {0, 2};
                    continue;
                }
                if (after.length == 0 && after.distance < 0xFFFF) {
                    ++after.distance;
                    continue;
                }
            }
            tokens.push_back(t);
        }
        std::reverse(tokens.begin() + std::ptrdiff_t(mark), tokens.end());
    }

    static constexpr uint32_t Base = 2 * Window;

    // `count` bytes of the member's stream from `from` on: the leading
    // spaces, the data, zeros behind it.
    void Fill(uint8_t* to, size_t from, size_t count) const {
        while (count) {
            size_t piece;
            if (from < Prefix) {
                piece = std::min(count, Prefix - from);
                std::memset(to, 0x20, piece);
            } else if (from < Prefix + size_) {
                piece = std::min(count, Prefix + size_ - from);
                std::memcpy(to, data_ + (from - Prefix), piece);
            } else {
                piece = count;
                std::memset(to, 0, piece);
            }
            to += piece;
            from += piece;
            count -= piece;
        }
    }
    static uint32_t DistancePrice(uint32_t distance, unsigned n) { return DistanceBits(distance, n); }
    static unsigned MatchLength(const uint8_t* x, const uint8_t* y, unsigned limit) {
        unsigned len = 0;
        while (len + 8 <= limit) {
            const uint64_t diff = Load64(x + len) ^ Load64(y + len);
            if (diff) return len + (unsigned(__builtin_ctzll(diff)) >> 3);
            len += 8;
        }
        while (len < limit && x[len] == y[len]) ++len;
        return len;
    }
    static uint64_t Load64(const uint8_t* p) {
        uint64_t v;
        std::memcpy(&v, p, 8);
        return v;
    }
    static uint32_t Hash4(uint32_t v) { return (v * 2654435761u) >> (32 - HashBits); }
    static uint32_t Hash3(uint32_t v) { return ((v << 8) * 2654435761u) >> (32 - Hash3Bits); }

    const uint8_t* data_;
    size_t size_;
    Workspace& w_;
    std::vector<uint8_t>& buf_;   // the stream from `origin` on, for the current section
    std::vector<uint32_t>& head_;
    std::vector<uint32_t>& head3_;
    std::vector<uint32_t>& prev_;
    std::vector<uint64_t>& costs_;
    size_t skipUntil_ = 0, skipFrom_ = 0;
    unsigned lastBest_ = 0;
    size_t start_ = 0;   // where the parse's stream begins among the chain entries
    size_t shift_ = 0;   // how far they have moved back since
};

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

// Positions begin .. end - 1 of the member parsed, a section at a time (so
// that the parse's table stays in the cache however large the member),
// each section priced with the code lengths of the tokens chosen so far in
// the range: close enough to the final ones that one optimal pass lands
// within a fraction of a percent of several. Before the first section has
// tokens of its own, a trial parse of it, priced by a fixed estimate,
// stands in for them (and its counts stay in the prices of the later
// sections). With every length allowed and `mayGiveUp`, the parse gives up
// (false) once half the range or more is parsed and its tokens use more
// symbols than a table holds: half a member tells well enough which
// lengths to keep, at half the cost of a whole one. `counts` gets the
// tokens' symbols, without the end symbol.
bool ParseRange(const uint8_t* data, size_t size, size_t from, size_t to, const std::vector<bool>& allowed,
                Workspace& w, std::vector<Token>& tokens, Counts& counts, bool mayGiveUp) {
    const bool restricted = std::find(allowed.begin(), allowed.end(), false) != allowed.end();
    tokens.clear();
    std::array<uint32_t, SymbolCount> trial{};
    const size_t first = std::min(to, from + FirstSection);
    Parser parser(data, size, w);
    if (from != 0) parser.Reset(from);
    parser.Section(from, first, PricesFrom(BuildTree(FirstEstimate(data + from, first - from)), allowed), tokens,
                   trial, &w.found);
    tokens.clear();
    counts.fill(0);
    for (size_t begin = from; begin < to;) {
        const size_t end = std::min(to, begin == from ? first : begin + SectionLength);
        std::array<uint32_t, SymbolCount> estimate;
        for (unsigned s = 0; s < SymbolCount; ++s) estimate[s] = trial[s] + counts[s];
        ++estimate[EndSymbol];
        if (begin == from)
            parser.Replay(begin, end, PricesFrom(BuildTree(estimate), allowed), w.found, tokens, counts);
        else
            parser.Section(begin, end, PricesFrom(BuildTree(estimate), allowed), tokens, counts);
        begin = end;
        if (mayGiveUp) NoteCompressed(begin, size);
        if (mayGiveUp && !restricted && begin - from >= (to - from) / 2 && UsedSymbols(counts) + 1 > MaxLeaves)
            return false;
    }
    return true;
}

// Too many symbols for one table: keep the match lengths that cover the
// most bytes in the tokens so far, as many as fit beside the literals the
// data needs and the end symbol; the member is parsed again without the
// others, whose matches become shorter matches and literals.
void KeepCommonLengths(const uint8_t* data, size_t size, const Counts& freq, std::vector<bool>& allowed) {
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

std::vector<uint8_t> Finish(const uint8_t* data, TokenParts& tokens, Counts& freq, unsigned threads = 1) {
    Tree tree = BuildTree(freq);
    TrimTable(data, tokens, freq, tree);
    return Emit(data, tree, freq, tokens, threads);
}

// A member larger than one part: its parts parsed each on its own, on up to
// `threads` threads, taken in order, then one tree over all their tokens.
// As with a whole member, the parse gives up once the first half of the
// parts uses more symbols than a table holds; the verdict rests on those
// parts alone, whichever thread parsed them and whatever else was parsed
// by then.
std::vector<uint8_t> CompressInParts(const uint8_t* data, size_t size, unsigned threads, size_t partLength) {
    const size_t parts = (size + partLength - 1) / partLength;
    const size_t half = (parts + 1) / 2;
    TokenParts tokens(parts);
    std::vector<Counts> counts(parts);
    std::vector<bool> allowed(SymbolCount, true);
    auto sum = [&](size_t upTo) {
        Counts freq{};
        for (size_t k = 0; k < upTo; ++k)
            for (unsigned s = 0; s < SymbolCount; ++s) freq[s] += counts[k][s];
        ++freq[EndSymbol];
        return freq;
    };
    for (;;) {
        const bool restricted = std::find(allowed.begin(), allowed.end(), false) != allowed.end();
        std::atomic<size_t> taken{0}, firstDone{0};
        std::atomic<bool> gaveUp{false};
        ParallelForWhile(threads, parts, [&](size_t k, bool onCaller) {
            const size_t from = k * partLength, to = std::min(size, from + partLength);
            ParseRange(data, size, from, to, allowed, ThreadWorkspace(), tokens[k], counts[k], false);
            tokens[k].shrink_to_fit();
            const size_t done = taken += to - from;
            if (onCaller) NoteCompressed(done, size);
            if (k < half && ++firstDone == half && !restricted && UsedSymbols(sum(half)) > MaxLeaves) {
                gaveUp = true;
                return false;
            }
            return true;
        });
        Counts freq = sum(gaveUp ? half : parts);
        if (!gaveUp && UsedSymbols(freq) <= MaxLeaves) return Finish(data, tokens, freq, threads);
        KeepCommonLengths(data, size, freq, allowed);
    }
}

}  // namespace

std::vector<uint8_t> CompressMethod11(const uint8_t* data, size_t size, Method11Level level, unsigned threads) {
    if (level == Method11Level::Best) return CompressMethod11Best(data, size);
    return CompressMethod11Parts(data, size, threads, PartLength);
}

std::vector<uint8_t> CompressMethod11Parts(const uint8_t* data, size_t size, unsigned threads, size_t partLength) {
    if (partLength < size) return CompressInParts(data, size, std::max(threads, 1u), partLength);
    std::vector<bool> allowed(SymbolCount, true);
    for (;;) {
        Workspace& w = ThreadWorkspace();
        std::array<uint32_t, SymbolCount> freq;
        const bool whole = ParseRange(data, size, 0, size, allowed, w, w.tokens, freq, true);
        ++freq[EndSymbol];
        if (whole && UsedSymbols(freq) <= MaxLeaves) {
            TokenParts whole(1);
            whole[0].swap(w.tokens);
            std::vector<uint8_t> out = Finish(data, whole, freq);
            w.tokens.swap(whole[0]);
            // The tokens of a large member are not kept.
            if (w.tokens.capacity() > KeptTokens) std::vector<Token>().swap(w.tokens);
            return out;
        }
        KeepCommonLengths(data, size, freq, allowed);
    }
}

}  // namespace sfx
