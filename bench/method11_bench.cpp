// Method-11 figures against zlib in the same run.
//   Decode11/*   ExpandMethod11 driven as the expansion loop drives it
//                (65024-byte blocks, 4096 bytes of room per call), bytes of
//                output per second;
//   Inflate/*    zlib's inflate on the same data deflated at level 9;
//   Compress11/* CompressMethod11, input bytes per second, counter
//                "vs_zlib13" = our size / zlib level 9 windowBits 13 size;
//   Deflate13/*  zlib level 9, windowBits 13, on the same data.
// The data: SFX_BENCH_TEXT and SFX_BENCH_BINARY if set, else the licence
// texts under /usr/share/common-licenses and the first MiB of the cmake
// program, else generated samples.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/expansion_loop.h"
#include "decoders/method11.h"
#include "decoders/work_area.h"
#include "encoders/method11_encoder.h"
#include "tests/method11_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const std::string& path, size_t limit = SIZE_MAX) {
    std::ifstream f(path, std::ios::binary);
    Bytes d((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (d.size() > limit) d.resize(limit);
    return d;
}

const Bytes& Text() {
    static const Bytes text = [] {
        if (const char* p = std::getenv("SFX_BENCH_TEXT")) return ReadFile(p);
        std::vector<std::filesystem::path> files;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator("/usr/share/common-licenses", ec))
            if (e.is_regular_file()) files.push_back(e.path());
        std::sort(files.begin(), files.end());
        Bytes all;
        for (const auto& f : files) {
            const Bytes d = ReadFile(f.string());
            all.insert(all.end(), d.begin(), d.end());
        }
        return all.size() >= 100000 ? all : m11test::SampleText(1 << 20, 1);
    }();
    return text;
}

const Bytes& Binary() {
    static const Bytes binary = [] {
        if (const char* p = std::getenv("SFX_BENCH_BINARY")) return ReadFile(p);
        Bytes d = ReadFile(SFX_BENCH_DEFAULT_BINARY, 1 << 20);
        return d.size() >= 100000 ? d : m11test::SampleBinary(1 << 20, 2);
    }();
    return binary;
}

const Bytes& Data(int which) { return which == 0 ? Text() : Binary(); }
const char* Name(int which) { return which == 0 ? "text" : "binary"; }

Bytes Deflate(const Bytes& data, int windowBits) {
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    Bytes out(deflateBound(&z, data.size()));
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = uInt(data.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

size_t Expand11(const Bytes& packed, uint8_t* area, uint8_t* input, uint8_t* output) {
    return sfxbench::ExpandAsTheLoopDoes(InitMethod11, ExpandMethod11, packed, area, input, output);
}

void Decode11(benchmark::State& state) {
    const Bytes& data = Data(int(state.range(0)));
    const Bytes packed = sfx::CompressMethod11(data.data(), data.size());
    std::vector<uint8_t> area(WorkAreaSize()), input(65024), output(65024);
    if (Expand11(packed, area.data(), input.data(), output.data()) != data.size())
        state.SkipWithError("round trip failed");
    for (auto _ : state) {
        benchmark::DoNotOptimize(Expand11(packed, area.data(), input.data(), output.data()));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
    state.SetLabel(Name(int(state.range(0))));
}

void Inflate(benchmark::State& state) {
    const Bytes& data = Data(int(state.range(0)));
    const Bytes packed = Deflate(data, 15);
    Bytes output(65024);
    for (auto _ : state) {
        z_stream z{};
        inflateInit(&z);
        z.next_in = const_cast<Bytef*>(packed.data());
        z.avail_in = uInt(packed.size());
        int r = Z_OK;
        size_t produced = 0;
        while (r == Z_OK) {
            z.next_out = output.data();
            z.avail_out = uInt(output.size());
            r = inflate(&z, Z_NO_FLUSH);
            produced += output.size() - z.avail_out;
        }
        inflateEnd(&z);
        if (r != Z_STREAM_END || produced != data.size()) state.SkipWithError("inflate failed");
        benchmark::DoNotOptimize(produced);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
    state.SetLabel(Name(int(state.range(0))));
}

void Compress11(benchmark::State& state) {
    const Bytes& data = Data(int(state.range(0)));
    size_t size = 0;
    for (auto _ : state) {
        const Bytes packed = sfx::CompressMethod11(data.data(), data.size());
        size = packed.size();
        benchmark::DoNotOptimize(packed.data());
    }
    const size_t zlib13 = Deflate(data, 13).size();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
    state.counters["size"] = double(size);
    state.counters["zlib13_size"] = double(zlib13);
    state.counters["vs_zlib13"] = double(size) / double(zlib13);
    state.SetLabel(Name(int(state.range(0))));
}

void Deflate13(benchmark::State& state) {
    const Bytes& data = Data(int(state.range(0)));
    size_t size = 0;
    for (auto _ : state) {
        const Bytes packed = Deflate(data, 13);
        size = packed.size();
        benchmark::DoNotOptimize(packed.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
    state.counters["size"] = double(size);
    state.SetLabel(Name(int(state.range(0))));
}

}  // namespace

BENCHMARK(Decode11)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Inflate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Compress11)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Deflate13)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
