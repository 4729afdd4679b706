// Which compressors `create -m auto` runs on a member, from a cheap look at
// it, so that a second compressor runs only where it can win:
//   - below 1 KiB, every one (method 11's code table weighs most there, and
//     method 10 often wins);
//   - up to 256 KiB, method 11, and method 10 as well when at least 40% of
//     the bytes stand in runs of four or more (its run-length layer);
//   - from 256 KiB on, both compress a sample (eight pieces of 8 KiB, one
//     from the middle of each eighth): method 10 runs when its sample is at
//     most 6% larger than method 11's, method 11 when its sample is at most
//     10% larger than method 10's, and neither (the member is stored) when
//     neither makes the sample smaller. On text method 10's sample comes out
//     2-5% larger than method 11's even where method 10 wins on the whole
//     member, on the binaries measured 9% or more.
// The look depends on the member's bytes alone, so the choice is the same
// for every -j. The smallest of the methods run is kept, as before.
#ifndef SFX_TOOLS_METHOD_CHOICE_H
#define SFX_TOOLS_METHOD_CHOICE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace sfx {

// The compressed size of data under method.
using SampleCompressor = std::function<size_t(int method, const uint8_t* data, size_t size)>;

// The methods of `available` (in its order) worth running on the member.
// With fewer than both methods 10 and 11 available, all of them.
std::vector<int> MethodsWorthTrying(const uint8_t* data, size_t size, const std::vector<int>& available,
                                    const SampleCompressor& compress);

}  // namespace sfx

#endif
