// Test support for the method-11 decoder: drivers that call ExpandMethod11
// the way the expansion loop does (or with chosen input pieces and rooms),
// and a builder of hand-made compressed streams.
#ifndef SFX_TESTS_SUPPORT_METHOD11_SUPPORT_H
#define SFX_TESTS_SUPPORT_METHOD11_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "tests/support/decoder_probe.h"

namespace m11test {

using Bytes = std::vector<uint8_t>;

// What a run of the decoder gave (tests/support/decoder_probe.h).
using sfxtest::ProbedRun;

// Through the expansion loop itself (tools/decoder_loop.h), with InputBuffer
// and OutputBuffer of the given sizes and every call checked
// (tests/support/decoder_probe.h; a broken rule throws). Stops after
// maxCalls calls.
ProbedRun ExpandLikeLoop(const Bytes& data, uint16_t inputBufferSize = 65024,
                         uint16_t outputBufferSize = 65024, size_t maxCalls = 1000000);

// A driver with free choice: piece(k) is the size of the k-th block read
// (bytes not taken are offered again, first, before the next block), room(k)
// the room of the k-th call. Each call gets its input, its room and the
// work area in blocks of exactly that size, the room filled with junk, so a
// stray access shows under the address sanitizer and a read of an earlier
// call's output shows as wrong bytes (sfxtest::ExpandInSplits).
ProbedRun ExpandWith(const Bytes& data, const std::function<size_t(size_t)>& piece,
                     const std::function<uint16_t(size_t)>& room, size_t maxCalls = 1000000);

// Hand-made streams. The tree is given by code lengths (canonical codes,
// a complete set); its table lands in breadth-first order with the root
// pair last, behind `spare` unused entries (value 0), entry width the fewest
// bits that hold the largest entry unless a wider one is asked for.
class StreamBuilder {
public:
    explicit StreamBuilder(const std::vector<std::pair<uint16_t, uint8_t>>& symbolLengths,
                           unsigned width = 0, unsigned spare = 0);
    // A raw table: entry count, width, entries as they are sent.
    StreamBuilder(uint16_t count, unsigned width, const std::vector<uint32_t>& entries);

    StreamBuilder& Literal(uint8_t b);
    StreamBuilder& Literals(const Bytes& bytes);
    // A match at a distance of 1 to 8192; the low-bit count follows the
    // bytes written so far, as the decoder reckons it.
    StreamBuilder& Match(unsigned length, unsigned distance);
    StreamBuilder& Symbol(uint16_t symbol);
    StreamBuilder& Bits(uint32_t value, unsigned count);
    StreamBuilder& End() { return Symbol(256); }
    Bytes Build() const;

    unsigned Width() const { return width_; }
    uint16_t EntryCount() const { return count_; }
    size_t TableBits() const { return size_t(count_) * width_; }
    size_t StreamBits() const { return bitCount_; }
    size_t Written() const { return expected_.size(); }
    // The bytes the symbols so far stand for, worked out from the format's
    // rules alone (matches before the start copy spaces).
    const Bytes& Expected() const { return expected_; }
    uint8_t CodeLength(uint16_t symbol) const { return length_.at(symbol); }

private:
    void PutTable(const std::vector<uint32_t>& entries);

    uint16_t count_ = 0;
    unsigned width_ = 0;
    Bytes bits_;                 // table and stream, bit by bit
    size_t bitCount_ = 0;        // bits after the table
    std::vector<uint32_t> code_ = std::vector<uint32_t>(512, 0);
    std::vector<uint8_t> length_ = std::vector<uint8_t>(512, 0);
    Bytes expected_;
};

// The low-bit count for a match after `written` bytes of the member.
unsigned LowBits(size_t written);

}  // namespace m11test


namespace m11test {

// Sample data for round trips: word-like text, structured binary records,
// random bytes; the same seed gives the same bytes.
Bytes SampleText(size_t size, uint32_t seed);
Bytes SampleBinary(size_t size, uint32_t seed);
Bytes SampleRandom(size_t size, uint32_t seed);

}  // namespace m11test

#endif
