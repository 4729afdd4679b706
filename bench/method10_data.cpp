#include "bench/method10_data.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "decoders/method10.h"
#include "tests/method10_samples.h"

namespace m10bench {

namespace {

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

}  // namespace

Input TextInput() {
    if (const char* p = std::getenv("SFX_BENCH_TEXT")) return {p, ReadFile(p)};
    Input in{"/usr/share/common-licenses/*", {}};
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/usr/share/common-licenses", ec))
        if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
        const auto d = ReadFile(f.string());
        in.data.insert(in.data.end(), d.begin(), d.end());
    }
    if (in.data.size() < 100000) in = {"generated text", m10test::TextSample(1 << 20)};
    return in;
}

Input BinaryInput() {
    if (const char* p = std::getenv("SFX_BENCH_BINARY")) return {p, ReadFile(p)};
    Input in{SFX_BENCH_DEFAULT_BINARY, ReadFile(SFX_BENCH_DEFAULT_BINARY)};
    if (in.data.size() < 100000) in = {"generated binary", m10test::BinarySample(1 << 20)};
    return in;
}

size_t ExpandAsTheLoopDoes(const std::vector<uint8_t>& packed, uint8_t* workArea, uint8_t* inputBuffer,
                           uint8_t* outputBuffer) {
    constexpr size_t BufferSize = 65024;
    InitMethod10(workArea);
    size_t read = 0, produced = 0, fill = 0;
    uint16_t left = 0, position = 0;
    uint8_t lastInput = 0;
    for (;;) {
        if (left == 0) {
            const size_t n = std::min(BufferSize, packed.size() - read);
            std::copy(packed.begin() + read, packed.begin() + read + n, inputBuffer);
            read += n;
            left = static_cast<uint16_t>(n);
            position = 0;
            lastInput = n == 0 || read == packed.size();
        }
        size_t room = BufferSize - fill;
        if (room <= 500) fill = 0, room = BufferSize;
        uint16_t inputCount = left;
        uint16_t outputCount = static_cast<uint16_t>(std::min<size_t>(room, 4096));
        const uint8_t done = ExpandMethod10(inputBuffer + position, inputCount, outputBuffer + fill,
                                            outputCount, workArea, lastInput);
        fill += outputCount;
        produced += outputCount;
        position = static_cast<uint16_t>(position + inputCount);
        left = static_cast<uint16_t>(left - inputCount);
        if (done) return produced;
    }
}

}  // namespace m10bench
