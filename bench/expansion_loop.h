// Drives a decoder the way the stub's expansion loop does, for the decoding
// benchmarks: 65024-byte input blocks, a 65024-byte output buffer written out
// (here: dropped) once no more than 500 bytes of room are left, at most 4096
// bytes of room per call, unconsumed input offered again. Returns the bytes
// produced. The decoder is a template argument so that its call inlines as
// well as a direct one.
#ifndef SFX_BENCH_EXPANSION_LOOP_H
#define SFX_BENCH_EXPANSION_LOOP_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace sfxbench {

template <typename Init, typename Expand>
size_t ExpandAsTheLoopDoes(Init init, Expand expand, const std::vector<uint8_t>& packed, uint8_t* workArea,
                           uint8_t* inputBuffer, uint8_t* outputBuffer) {
    constexpr size_t BufferSize = 65024;
    init(workArea);
    size_t read = 0, produced = 0, fill = 0;
    uint16_t left = 0, position = 0;
    uint8_t lastInput = 0;
    for (;;) {
        if (left == 0) {
            const size_t n = std::min(BufferSize, packed.size() - read);
            if (n) std::memcpy(inputBuffer, packed.data() + read, n);
            read += n;
            left = static_cast<uint16_t>(n);
            position = 0;
            lastInput = n == 0 || read == packed.size();
        }
        size_t room = BufferSize - fill;
        if (room <= 500) fill = 0, room = BufferSize;
        uint16_t inputCount = left;
        uint16_t outputCount = static_cast<uint16_t>(std::min<size_t>(room, 4096));
        const uint8_t done =
            expand(inputBuffer + position, inputCount, outputBuffer + fill, outputCount, workArea, lastInput);
        fill += outputCount;
        produced += outputCount;
        position = static_cast<uint16_t>(position + inputCount);
        left = static_cast<uint16_t>(left - inputCount);
        if (done) return produced;
    }
}

}  // namespace sfxbench

#endif
