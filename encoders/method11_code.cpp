#include "encoders/method11_code.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "decoders/method11_layout.h"
#include "encoders/parallel_for.h"

namespace sfx::m11code {

// Huffman's merging with two queues: the leaves sorted by weight, and the
// inner nodes, whose weights grow in the order they are made; of equal
// weights the node made first goes first, a leaf before an inner node.
Tree BuildTree(Counts freq) {
    Tree t;
    t.nodes.reserve(2 * SymbolCount);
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
    for (unsigned s = 0; s < SymbolCount; ++s)
        if (freq[s]) t.nodes.push_back({{-1, -1}, int(s)});
    const size_t leaves = t.nodes.size();
    uint64_t weight[2 * SymbolCount];
    int order[SymbolCount];
    // By weight, of equal weights the leaf first made first: a radix sort
    // a byte at a time from the lowest, as many bytes as the largest
    // count has (one for most small members).
    int other[SymbolCount];
    uint64_t heaviest = 0;
    for (size_t k = 0; k < leaves; ++k) {
        weight[k] = freq[size_t(t.nodes[k].symbol)];
        order[k] = int(k);
        heaviest = std::max(heaviest, weight[k]);
    }
    int* from = order;
    int* to = other;
    for (unsigned shift = 0; shift < 64 && (heaviest >> shift) != 0; shift += 8) {
        size_t start[257] = {};
        for (size_t k = 0; k < leaves; ++k) ++start[(weight[from[k]] >> shift & 0xFF) + 1];
        for (size_t d = 1; d < 257; ++d) start[d] += start[d - 1];
        for (size_t k = 0; k < leaves; ++k) to[start[weight[from[k]] >> shift & 0xFF]++] = from[k];
        std::swap(from, to);
    }
    if (from != order) std::copy(from, from + leaves, order);
    size_t nextLeaf = 0, nextInner = leaves;
    const auto take = [&]() -> int {
        if (nextLeaf < leaves && (nextInner == t.nodes.size() || weight[order[nextLeaf]] <= weight[nextInner]))
            return order[nextLeaf++];
        return int(nextInner++);
    };
    while ((leaves - nextLeaf) + (t.nodes.size() - nextInner) > 1) {
        const int a = take();
        const int b = take();
        weight[t.nodes.size()] = weight[a] + weight[b];
        t.nodes.push_back({{a, b}, -1});
    }
    t.root = int(t.nodes.size()) - 1;
    // Codes, parents before children (a parent is made after them): the
    // first bit read is bit 0 of the code value.
    uint64_t code[2 * SymbolCount];
    uint8_t depth[2 * SymbolCount];
    code[t.root] = 0;
    depth[t.root] = 0;
    for (size_t k = t.nodes.size(); k-- > leaves;)
        for (uint64_t b = 0; b < 2; ++b) {
            const int c = t.nodes[k].child[b];
            code[c] = code[k] | (b << depth[k]);
            depth[c] = uint8_t(depth[k] + 1);
        }
    for (size_t k = 0; k < leaves; ++k) {
        t.code[size_t(t.nodes[k].symbol)] = code[k];
        t.length[size_t(t.nodes[k].symbol)] = depth[k];
    }
    return t;
}


unsigned UsedSymbols(const Counts& f) {
    unsigned used = 0;
    for (uint32_t x : f) used += x != 0;
    return used;
}


unsigned TableWidth(unsigned leaves, unsigned largest) {
    const uint32_t top = 2 * (std::max(leaves, 2u) - 1) + largest;
    unsigned width = 1;
    while ((top >> width) != 0) ++width;
    return width;
}

uint64_t TableBits(const Counts& freq) {
    unsigned leaves = 0, largest = 0;
    for (unsigned s = 0; s < SymbolCount; ++s)
        if (freq[s]) {
            ++leaves;
            largest = s;
        }
    // A lone symbol gets a partner below it (see BuildTree).
    leaves = std::max(leaves, 2u);
    return uint64_t(2 * (leaves - 1)) * TableWidth(leaves, largest);
}

uint32_t DistanceBits(uint32_t distance, unsigned n) { return method11::HighPartLength[(distance - 1u) >> n] + n; }

uint64_t MemberBits(const Tree& t, const Counts& freq, uint64_t distanceBits) {
    uint64_t bits = TableBits(freq) + distanceBits;
    for (unsigned s = 0; s < SymbolCount; ++s) bits += uint64_t(freq[s]) * t.length[s];
    return bits;
}

// Symbol counts that stand in for a parse before there is one: the bytes
// of the first section, about one in eight of them sent as a literal, and
// about as many matches, most of them short.
Counts FirstEstimate(const uint8_t* data, size_t size) {
    Counts f{};
    for (size_t i = 0; i < size; ++i) ++f[data[i]];
    uint64_t weight = 4 * uint64_t(size);   // of the matches of length 5
    for (unsigned l = MinMatch; l <= MaxMatch; ++l) {
        if (l > 6) weight = weight * 4 / 5;
        f[l + 254] = uint32_t(std::max<uint64_t>(weight / 256, 1));
    }
    for (unsigned s = 0; s < 256; ++s) f[s] = (f[s] + 7) / 8;
    ++f[EndSymbol];
    return f;
}


namespace {

// The bits in the order the decoder reads them: the first bit of a field is
// its least significant one. Eight bytes are stored at every field and the
// position moves on by the whole bytes filled, so that a field costs no
// branch; a field has at most 56 bits (a code that long needs more symbols
// than a member can have).
struct BitWriter {
    uint8_t* to;
    size_t pos;
    uint64_t acc = 0;
    unsigned fill = 0;
    void Put(uint64_t value, unsigned bits) {
        acc |= value << fill;
        fill += bits;
        std::memcpy(to + pos, &acc, 8);
        pos += fill >> 3;
        acc >>= fill & ~7u;
        fill &= 7;
    }
};

// The tokens of one piece, the first at member position i; returns the
// position behind the piece. A literal sends its code and a distance of no
// bits.
size_t PutTokens(BitWriter& w, const uint8_t* data, const Tree& t, const std::vector<Token>& part, size_t i) {
    for (const Token& k : part) {
        if (k.length == 0) {
            for (const size_t end = i + k.distance; i < end; ++i) w.Put(t.code[data[i]], t.length[data[i]]);
            continue;
        }
        const bool match = k.length > 1;
        const unsigned s = match ? k.length + 254u : data[i];
        w.Put(t.code[s], t.length[s]);
        const unsigned n = LowBitCount(i);
        const unsigned d = match ? k.distance - 1u : 0;
        const unsigned high = d >> n;
        const unsigned highLength = method11::HighPartLength[high];
        const unsigned distance = method11::HighPartCode[high] | (d & ((1u << n) - 1)) << highLength;
        w.Put(match ? distance : 0, match ? highLength + n : 0);
        i += k.length;
    }
    return i;
}

// The bits PutTokens writes for a piece that begins at member position i.
uint64_t PieceBits(const uint8_t* data, const Tree& t, const std::vector<Token>& part, size_t i) {
    uint64_t bits = 0;
    for (const Token& k : part) {
        if (k.length == 0) {
            for (const size_t end = i + k.distance; i < end; ++i) bits += t.length[data[i]];
        } else if (k.length == 1) {
            bits += t.length[data[i++]];
        } else {
            const unsigned n = LowBitCount(i);
            bits += t.length[k.length + 254u] + method11::HighPartLength[(k.distance - 1u) >> n] + n;
            i += k.length;
        }
    }
    return bits;
}


}  // namespace

std::vector<uint8_t> Emit(const uint8_t* data, const Tree& t, const Counts& freq, const TokenParts& tokens,
                          unsigned threads) {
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

    // The room: the table, each symbol's code, at most 15 bits for each
    // match's distance, and the eight bytes of the last store.
    uint64_t bits = uint64_t(count) * width;
    for (unsigned s = 0; s < SymbolCount; ++s) bits += uint64_t(freq[s]) * (t.length[s] + (s > EndSymbol ? 15 : 0));
    std::vector<uint8_t> out(3 + size_t(bits / 8) + 16);
    out[0] = uint8_t(count);
    out[1] = uint8_t(count >> 8);
    out[2] = uint8_t(width);
    BitWriter w{out.data(), 3};
    for (uint32_t v : entries) w.Put(v, width);
    if (threads <= 1 || tokens.size() <= 1) {
        size_t i = 0;
        for (const std::vector<Token>& part : tokens) i = PutTokens(w, data, t, part, i);
    } else {
        // Each piece's bits first, then the pieces written side by side,
        // `threads` at a time, each into a buffer of its own that begins at
        // its bit within its first byte, and laid into place in order: a
        // piece's first byte shares the bits of the last byte before it.
        const size_t pieces = tokens.size();
        std::vector<size_t> firstPosition(pieces);
        ParallelFor(threads, pieces, [&](size_t k) {
            size_t covered = 0;
            for (const Token& x : tokens[k]) covered += Covered(x);
            firstPosition[k] = covered;
        });
        for (size_t k = 0, position = 0; k < pieces; ++k) position += std::exchange(firstPosition[k], position);
        std::vector<uint64_t> pieceBits(pieces);
        ParallelFor(threads, pieces, [&](size_t k) { pieceBits[k] = PieceBits(data, t, tokens[k], firstPosition[k]); });
        std::vector<uint64_t> firstBit(pieces);
        uint64_t bit = uint64_t(w.pos) * 8 + w.fill;
        for (size_t k = 0; k < pieces; ++k) {
            firstBit[k] = bit;
            bit += pieceBits[k];
        }
        std::vector<std::vector<uint8_t>> buffers(pieces);
        for (size_t wave = 0; wave < pieces; wave += threads) {
            const size_t last = std::min(pieces, wave + threads);
            ParallelFor(threads, last - wave, [&](size_t j) {
                const size_t k = wave + j;
                const unsigned lead = unsigned(firstBit[k] & 7);
                buffers[k].assign(size_t((lead + pieceBits[k] + 7) / 8) + 16, 0);
                BitWriter own{buffers[k].data(), 0, 0, lead};
                PutTokens(own, data, t, tokens[k], firstPosition[k]);
            });
            for (size_t k = wave; k < last; ++k) {
                const size_t at = size_t(firstBit[k] / 8);
                const size_t bytes = size_t(((firstBit[k] & 7) + pieceBits[k] + 7) / 8);
                out[at] |= buffers[k][0];
                if (bytes > 1) std::memcpy(out.data() + at + 1, buffers[k].data() + 1, bytes - 1);
                std::vector<uint8_t>().swap(buffers[k]);
            }
        }
        w.pos = size_t(bit / 8);
        w.fill = unsigned(bit & 7);
        w.acc = out[w.pos] & ((1u << w.fill) - 1);
    }
    w.Put(t.code[EndSymbol], t.length[EndSymbol]);
    out.resize(w.pos + (w.fill != 0));
    return out;
}


}  // namespace sfx::m11code
