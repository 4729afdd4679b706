// Test side: reproducible sample data for method-10 round trips.
#ifndef SFX_TESTS_SUPPORT_METHOD10_SAMPLES_H
#define SFX_TESTS_SUPPORT_METHOD10_SAMPLES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace m10test {

struct Sample {
    std::string name;
    std::vector<uint8_t> data;
};

std::vector<uint8_t> TextSample(size_t size, uint32_t seed = 1);    // words, lines
std::vector<uint8_t> BinarySample(size_t size, uint32_t seed = 2);  // records, small numbers
std::vector<uint8_t> RandomSample(size_t size, uint32_t seed = 3);
std::vector<uint8_t> MarkerRunsSample(size_t size, uint32_t seed = 4);  // 0x90 alone and in runs
std::vector<uint8_t> LongRunsSample(size_t size, uint32_t seed = 5);    // runs of 1 to 2000 bytes

// One of each kind, each about `size` bytes.
std::vector<Sample> AllSamples(size_t size);

}  // namespace m10test

#endif
