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
    const std::vector<uint8_t> packed = sfx::CompressMethod10(data, size);
    sfxfuzz::Split split;
    split.seed = seed;
    split.minRoom = 1;
    const sfxfuzz::DecodeRun run =
        sfxfuzz::RunDecoder(InitMethod10, ExpandMethod10, packed.data(), packed.size(), split,
                            size + 1);
    FUZZ_CHECK(run.done);
    FUZZ_CHECK(run.output.size() == size);
    FUZZ_CHECK(std::equal(run.output.begin(), run.output.end(), data));
    return 0;
}
