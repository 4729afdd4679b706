// Method-10 decoder on arbitrary data: the first four bytes seed how the
// rest is split into pieces and how much room each call gets; the output
// must not depend on that split, and no call may touch memory outside the
// offered input, the offered room and the work area.
#include <cstddef>
#include <cstdint>

#include "decoder_harness.h"
#include "decoders/method10.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint32_t seed = sfxfuzz::TakeSeed(data, size);
    if (size > 65535) return 0;
    sfxfuzz::CheckSplitIndependence(InitMethod10, ExpandMethod10, data, size, seed,
                                    /*minRoom=*/1, /*outputCap=*/1u << 18);
    return 0;
}
