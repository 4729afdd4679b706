// Method-11 decoder on arbitrary data: the first four bytes seed how the
// rest is split into pieces and how much room each call gets; the output
// must not depend on that split, and no call may touch memory outside the
// offered input, the offered room and the work area.
#include <cstddef>
#include <cstdint>

#include "decoder_harness.h"
#include "decoders/method11.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint32_t seed = sfxfuzz::TakeSeed(data, size);
    if (size > 65535) return 0;
    sfxfuzz::CheckSplitIndependence(InitMethod11, ExpandMethod11, data, size, seed,
                                    /*minRoom=*/256 /* above the longest match */, /*outputCap=*/1u << 18);
    return 0;
}
