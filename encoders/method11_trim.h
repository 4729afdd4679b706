// Method-11 compressor: the code tree chosen with the parse's tokens. Every
// symbol in the tree costs two table entries, and the entries are as wide as
// the largest leaf value; so a rare match length, or the longest lengths
// when a narrower entry would do without them, are given up where that
// makes the member smaller: each of their matches becomes the cheapest run
// of shorter matches at the same distance and literals that the tree still
// holds. The result is kept only when the member's exact size falls.
#ifndef SFX_ENCODERS_METHOD11_TRIM_H
#define SFX_ENCODERS_METHOD11_TRIM_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "encoders/method11_code.h"

namespace sfx::m11code {

// Rewrites `tokens`, `counts` (the end symbol counted) and `tree` (built
// from `counts`) in place when a smaller tree wins; returns whether it did.
bool TrimTable(const uint8_t* data, TokenParts& tokens, Counts& counts, Tree& tree);

}  // namespace sfx::m11code

#endif
