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

}  // namespace m10bench

#endif
