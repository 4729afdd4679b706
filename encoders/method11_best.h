// Method-11 compressor, best level. Every position's matches are found in a
// binary tree over the whole window (for each length the nearest distance,
// so the cheapest one, since a distance's code never shortens as it grows);
// a shortest-path parse then weighs every length of each match, priced with
// the code lengths of the previous parse and each symbol's share of the
// table, and the member is parsed again until its size stops falling
// (within a bound of passes). The code tree is chosen with the parse: a
// symbol that few tokens use carries its two table entries in its price, so
// that the parse drops it where other tokens cost less, and a narrower
// table (fewer long match lengths) is tried and kept when it wins. The same
// data gives the same bytes on every thread.
#ifndef SFX_ENCODERS_METHOD11_BEST_H
#define SFX_ENCODERS_METHOD11_BEST_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sfx {

// The bounds of the work; the defaults are what the best level uses. Tests
// set small ones to reach the seams with small members.
struct Method11BestOptions {
    size_t chunkLength = size_t(1) << 20;   // positions whose matches are found and parsed at once
    size_t keepAllUpTo = size_t(4) << 20;   // members up to this size find their matches once, not per pass
    unsigned maxPasses = 8;                 // parses while the size falls, at most
};

std::vector<uint8_t> CompressMethod11Best(const uint8_t* data, size_t size, const Method11BestOptions& options = {});

}  // namespace sfx

#endif
