// Method-10 compressor round trip: the first four bytes seed how the
// compressed stream is split for the decoder, the rest is the file to
// compress. Compress, expand with the stub's decoder under that split, and
// compare with the original.
#include <cstddef>
#include <cstdint>

#include "decoder_harness.h"
#include "decoders/method10.h"
#include "encoders/method10_encoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint32_t seed = sfxfuzz::TakeSeed(data, size);
    if (size > 96 * 1024) return 0;
    sfxfuzz::CheckRoundTrip([](const uint8_t* d, size_t n) { return sfx::CompressMethod10(d, n); },
                            InitMethod10, ExpandMethod10, 1, seed, data, size);
    return 0;
}
