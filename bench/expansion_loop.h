// Drives a decoder through the one expansion loop (tools/decoder_loop.h),
// for the decoding benchmarks: 65024-byte input and output buffers, the
// output dropped, the CRC left out so that the figure is the decoder's
// alone. Returns the bytes produced.
#ifndef SFX_BENCH_EXPANSION_LOOP_H
#define SFX_BENCH_EXPANSION_LOOP_H

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "tools/decoder_loop.h"

namespace sfxbench {

inline size_t ExpandAsTheLoopDoes(InitDecoderFn init, ExpandDecoderFn expand, const std::vector<uint8_t>& packed) {
    sfx::LoopShape shape;
    shape.keepCrc = false;
    const sfx::Expansion e = sfx::ExpandWithDecoder(
        {init, expand}, packed.data(), static_cast<uint32_t>(packed.size()),
        [](const uint8_t*, size_t) { return true; }, {}, std::numeric_limits<uint64_t>::max(), shape);
    return e.complete ? static_cast<size_t>(e.produced) : 0;
}

}  // namespace sfxbench

#endif
