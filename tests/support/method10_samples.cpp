/*
 * Generates byte sequences of an exact size from a seed: words, records, noise and two kinds of
 * runs. Apart from RandomSample, the generators append whole pieces until the size is reached and
 * then cut the surplus, so the last piece may be partial. Every draw advances the same generator,
 * so adding, dropping or moving one changes the data behind it.
 */
#include "tests/support/method10_samples.h"

#include <random>

namespace m10test {

std::vector<uint8_t> TextSample(size_t size, uint32_t seed) {
    static const char* const words[] = {
        "the", "member", "archive", "of", "and", "a", "to", "is", "file", "data", "in",
        "expanded", "bytes", "with", "code", "dictionary", "entry", "for", "each", "string",
        "it", "run", "marker", "output", "input", "when", "then", "decoder", "state", "table"};
    std::mt19937 rng(seed);
    std::vector<uint8_t> out;
    size_t lineLength = 0;
    while (out.size() < size) {
        // A skewed choice of words, as in real text.
        const size_t n = sizeof words / sizeof words[0];
        size_t i = rng() % n;
        // Scaling by a second draw pulls the index towards 0, so words at the front of the list
        // come up more often: with 30 words, draws of 20 and 15 give 20 * 15 / 30 = 10, the word
        // "in".
        i = (i * (rng() % n)) / n;
        for (const char* p = words[i]; *p; ++p) out.push_back(static_cast<uint8_t>(*p));
        // Counts a flat 4 per word whatever its length, so a line ends with its 16th word, when
        // the sum reaches 64.
        lineLength += 4;
        if (rng() % 13 == 0) out.push_back(',');
        if (lineLength > 60) {
            out.push_back('.');
            out.push_back('\r');
            out.push_back('\n');
            lineLength = 0;
        } else {
            out.push_back(' ');
        }
    }
    out.resize(size);
    return out;
}

std::vector<uint8_t> BinarySample(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out;
    uint32_t counter = 0;
    while (out.size() < size) {
        // A record: a growing counter, a small number, a tag, some zeros.
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(counter >> (8 * i)));
        // Steps of 1 to 3 change the lowest byte in every record while the upper bytes mostly
        // repeat.
        counter += 1 + rng() % 3;
        out.push_back(static_cast<uint8_t>(rng() % 16));
        out.push_back(static_cast<uint8_t>(0x80 + rng() % 32));  // 0x90 among them
        out.insert(out.end(), rng() % 6, 0);
    }
    out.resize(size);
    return out;
}

std::vector<uint8_t> RandomSample(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out(size);
    for (auto& b : out) b = static_cast<uint8_t>(rng());
    return out;
}

std::vector<uint8_t> MarkerRunsSample(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out;
    while (out.size() < size) {
        switch (rng() % 4) {
            // Pieces follow each other without a separator, so two of these in a row make one
            // marker run of up to 600 bytes.
            case 0: out.insert(out.end(), 1 + rng() % 300, 0x90); break;
            case 1: out.push_back(0x90); out.push_back(static_cast<uint8_t>(rng() % 4)); break;
            case 2: out.insert(out.end(), 1 + rng() % 8, static_cast<uint8_t>(rng() % 3)); break;
            default: out.push_back(static_cast<uint8_t>(rng())); break;
        }
    }
    out.resize(size);
    return out;
}

std::vector<uint8_t> LongRunsSample(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out;
    while (out.size() < size) {
        // A quarter of the draws force 0x90; the others may hit it by chance as well.
        const uint8_t b = static_cast<uint8_t>(rng() % 4 == 0 ? 0x90 : rng());
        out.insert(out.end(), 1 + rng() % 2000, b);
    }
    out.resize(size);
    return out;
}

std::vector<Sample> AllSamples(size_t size) {
    return {{"text", TextSample(size)},
            {"binary", BinarySample(size)},
            {"random", RandomSample(size)},
            {"marker runs", MarkerRunsSample(size)},
            {"long runs", LongRunsSample(size)}};
}

}  // namespace m10test
