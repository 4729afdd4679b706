#include "tools/method_choice.h"

#include <algorithm>

#include "format/layout.h"

namespace sfx {

namespace {

constexpr size_t SmallMember = 1024;
constexpr size_t SampledMember = 256 * 1024;
constexpr size_t SamplePieces = 8;
constexpr size_t SamplePiece = 8 * 1024;

// Bytes standing in runs of at least four equal bytes.
size_t BytesInRuns(const uint8_t* data, size_t size) {
    // Each run is measured to its end and counted whole or not at all: AAAABBCCCCC gives 4 + 5 =
    // 9.
    size_t inRuns = 0;
    for (size_t i = 0; i < size;) {
        size_t j = i + 1;
        while (j < size && data[j] == data[i]) ++j;
        if (j - i >= 4) inRuns += j - i;
        i = j;
    }
    return inRuns;
}

bool Has(const std::vector<int>& methods, int m) {
    return std::find(methods.begin(), methods.end(), m) != methods.end();
}

}  // namespace

std::vector<int> MethodsWorthTrying(const uint8_t* data, size_t size, const std::vector<int>& available,
                                    const SampleCompressor& compress) {
    if (!Has(available, Method10) || !Has(available, Method11) || size < SmallMember) return available;
    bool dictionary = false, window = true;
    if (size < SampledMember) {
        dictionary = BytesInRuns(data, size) * 5 >= size * 2;
    } else {
        std::vector<uint8_t> sample;
        for (size_t k = 0; k < SamplePieces; ++k) {
            const size_t middle = size * (2 * k + 1) / (2 * SamplePieces);
            const uint8_t* piece = data + middle - SamplePiece / 2;
            sample.insert(sample.end(), piece, piece + SamplePiece);
        }
        const size_t s10 = compress(Method10, sample.data(), sample.size());
        const size_t s11 = compress(Method11, sample.data(), sample.size());
        if (s10 >= sample.size() && s11 >= sample.size()) return {};
        dictionary = s10 * 100 <= s11 * 106;
        window = s11 * 100 <= s10 * 110;
    }
    std::vector<int> chosen;
    for (int m : available)
        if ((m == Method10 && dictionary) || (m == Method11 && window) ||
            (m != Method10 && m != Method11))
            chosen.push_back(m);
    return chosen;
}

}  // namespace sfx
