// Method-11 decoder on arbitrary data: the first four bytes seed how the
// rest is split into pieces and how much room each call gets; the output
// must not depend on that split, and no call may touch memory outside the
// offered input, the offered room and the work area. A member run in a work
// area that another member used must expand the same as in a fresh one.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "decoder_harness.h"
#include "decoders/method11.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint32_t seed = sfxfuzz::TakeSeed(data, size);
    if (size > 65535) return 0;
    const sfxfuzz::DecodeRun fresh =
        sfxfuzz::CheckSplitIndependence(InitMethod11, ExpandMethod11, data, size, seed,
                                        /*minRoom=*/256 /* above the longest match */, /*outputCap=*/1u << 18);

    // InitMethod11 starts a member afresh whatever the work area holds: the
    // same stream run in an area that another member used just before gives
    // the same bytes.
    sfxfuzz::Split whole;
    whole.piece = 65535;
    whole.room = RoomCap;
    uint8_t* area = new uint8_t[WorkAreaSize()];
    std::memset(area, 0x5A, WorkAreaSize());
    const size_t half = size / 2;
    sfxfuzz::RunDecoder(InitMethod11, ExpandMethod11, data + half, size - half, whole, 1u << 16, area);
    const sfxfuzz::DecodeRun reused =
        sfxfuzz::RunDecoder(InitMethod11, ExpandMethod11, data, size, whole, 1u << 18, area);
    delete[] area;
    FUZZ_CHECK(reused.output == fresh.output);
    return 0;
}
