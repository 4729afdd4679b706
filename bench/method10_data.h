// Bench side: the data the method-10 benchmarks run on. A text and a binary
// file given by the environment (SFX_BENCH_TEXT, SFX_BENCH_BINARY), else
// files every build machine has (the licence texts, the cmake program),
// else generated samples.
#ifndef SFX_BENCH_METHOD10_DATA_H
#define SFX_BENCH_METHOD10_DATA_H

#include <cstdint>
#include <string>
#include <vector>

namespace m10bench {

struct Input {
    std::string name;  // where it came from
    std::vector<uint8_t> data;
};

Input TextInput();
Input BinaryInput();

// Expands a method-10 member the way the expansion loop drives the decoder:
// 65024-byte blocks, a 65024-byte output buffer written out (here: dropped)
// once no more than 500 bytes of room are left, at most 4096 bytes per call.
// Returns the bytes produced.
size_t ExpandAsTheLoopDoes(const std::vector<uint8_t>& packed, uint8_t* workArea, uint8_t* inputBuffer,
                           uint8_t* outputBuffer);

}  // namespace m10bench

#endif
