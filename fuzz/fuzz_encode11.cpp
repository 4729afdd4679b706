// Method-11 compressor round trip at both levels: the first four bytes seed
// how the compressed stream is split for the decoder, the rest is the file
// to compress. Compress, expand with the stub's decoder under that split
// (another split for the best level), and compare with the original.
#include <cstddef>
#include <cstdint>

#include "decoder_harness.h"
#include "decoders/method11.h"
#include "encoders/method11_encoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint32_t seed = sfxfuzz::TakeSeed(data, size);
    if (size > 96 * 1024) return 0;
    // Method 11 needs more room than its longest match (255) per call.
    sfxfuzz::CheckRoundTrip([](const uint8_t* d, size_t n) { return sfx::CompressMethod11(d, n); },
                            InitMethod11, ExpandMethod11, 256, seed, data, size);
    sfxfuzz::CheckRoundTrip(
        [](const uint8_t* d, size_t n) { return sfx::CompressMethod11(d, n, sfx::Method11Level::Best); },
        InitMethod11, ExpandMethod11, 256, seed ^ 0x9E3779B9u, data, size);
    return 0;
}
