/*
 * Picks each input by falling through its sources until one yields enough bytes. A file that
 * cannot be opened reads as empty, which the 100000-byte minimum then turns into a generated
 * sample. A file named by the environment skips that minimum and is used at whatever size it has.
 */
#include "bench/method10_data.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/method10_samples.h"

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
    // With ec, a missing directory gives an empty range instead of an exception.
    for (const auto& e : std::filesystem::directory_iterator("/usr/share/common-licenses", ec))
        if (e.is_regular_file()) files.push_back(e.path());
    // Directory order is unspecified; sorting keeps the joined text the same between runs.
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

}  // namespace m10bench
