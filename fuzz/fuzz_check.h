// Small helpers shared by the fuzz targets: a check that aborts (a fuzz
// target has no test framework; libFuzzer and the replay both take an abort
// as a found fault) and a deterministic stream of choices drawn from a seed
// taken from the fuzz input, so that one input always runs the same way.
#ifndef SFX_FUZZ_FUZZ_CHECK_H
#define SFX_FUZZ_FUZZ_CHECK_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(cond)                                                               \
    do {                                                                               \
        if (!(cond)) {                                                                 \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                              \
        }                                                                              \
    } while (0)

namespace sfxfuzz {

// xorshift32: cheap, and the same on every platform.
class Choices {
public:
    explicit Choices(uint32_t seed) : state_(seed ? seed : 0x9E3779B9u) {}
    uint32_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    // A value in [lo, hi].
    uint32_t Between(uint32_t lo, uint32_t hi) { return lo + Next() % (hi - lo + 1); }

private:
    uint32_t state_;
};

// Takes a little-endian 32-bit seed off the front of the input (fewer bytes
// give a smaller seed) and advances data and size past it.
inline uint32_t TakeSeed(const uint8_t*& data, size_t& size) {
    uint32_t seed = 0;
    for (int i = 0; i < 4 && size; ++i, ++data, --size) seed |= uint32_t(*data) << (8 * i);
    return seed;
}

}  // namespace sfxfuzz

#endif
