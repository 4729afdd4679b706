// Method-11 figures against zlib and libdeflate in the same run.
//   Decode11/*     ExpandMethod11 driven as the expansion loop drives it
//                  (65024-byte blocks, 4096 bytes of room per call), bytes
//                  of output per second;
//   Inflate/*      zlib's inflate on the same data deflated at level 9 with
//                  the same 8 KB window (windowBits 13);
//   Libdeflate/*   libdeflate's whole-buffer decoder on that same stream;
//   Compress11/*   CompressMethod11, input bytes per second, counter
//                  "vs_zlib13" = our size / zlib level 9 windowBits 13 size;
//   Deflate13/*    zlib level 9, windowBits 13, on the same data.
// Data 0 is the text, 1 the binary, 2 the text as the separate files it
// came from (each compressed on its own, as members are).
// The data: SFX_BENCH_TEXT and SFX_BENCH_BINARY if set, else the licence
// texts under /usr/share/common-licenses and the first MiB of the cmake
// program, else generated samples.
// The repetitions run in turns (random interleaving, five by default), and
// the medians of each contender against its peer are printed at the end.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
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

// The text as the files it is made of.
const std::vector<Bytes>& TextFiles() {
    static const std::vector<Bytes> files = [] {
        std::vector<Bytes> out;
        if (const char* p = std::getenv("SFX_BENCH_TEXT")) return std::vector<Bytes>{ReadFile(p)};
        std::vector<std::filesystem::path> paths;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator("/usr/share/common-licenses", ec))
            if (e.is_regular_file()) paths.push_back(e.path());
        std::sort(paths.begin(), paths.end());
        size_t total = 0;
        for (const auto& f : paths) {
            out.push_back(ReadFile(f.string()));
            total += out.back().size();
        }
        return total >= 100000 ? out : std::vector<Bytes>{m11test::SampleText(1 << 20, 1)};
    }();
    return files;
}

const Bytes& Text() {
    static const Bytes text = [] {
        Bytes all;
        for (const auto& f : TextFiles()) all.insert(all.end(), f.begin(), f.end());
        return all;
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

const Bytes& Data(int which) { return which == 1 ? Binary() : Text(); }
const char* Name(int which) { return which == 0 ? "text" : which == 1 ? "binary" : "text, file by file"; }

// The pieces compressed one by one: the whole data, or each text file.
std::vector<const Bytes*> Pieces(int which) {
    std::vector<const Bytes*> pieces;
    if (which == 2)
        for (const auto& f : TextFiles()) pieces.push_back(&f);
    else
        pieces.push_back(&Data(which));
    return pieces;
}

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
    const Bytes packed = Deflate(data, 13);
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

void Libdeflate(benchmark::State& state) {
    const Bytes& data = Data(int(state.range(0)));
    const Bytes packed = Deflate(data, 13);
    Bytes output(data.size());
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    for (auto _ : state) {
        size_t produced = 0;
        if (libdeflate_zlib_decompress(d, packed.data(), packed.size(), output.data(), output.size(), &produced) !=
                LIBDEFLATE_SUCCESS ||
            produced != data.size())
            state.SkipWithError("libdeflate failed");
        benchmark::DoNotOptimize(output.data());
    }
    libdeflate_free_decompressor(d);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
    state.SetLabel(Name(int(state.range(0))));
}

void Compress11(benchmark::State& state) {
    const auto pieces = Pieces(int(state.range(0)));
    size_t size = 0, bytes = 0;
    for (auto _ : state) {
        size = 0;
        for (const Bytes* p : pieces) {
            const Bytes packed = sfx::CompressMethod11(p->data(), p->size());
            size += packed.size();
            benchmark::DoNotOptimize(packed.data());
        }
    }
    size_t zlib13 = 0;
    for (const Bytes* p : pieces) {
        zlib13 += Deflate(*p, 13).size();
        bytes += p->size();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.counters["size"] = double(size);
    state.counters["zlib13_size"] = double(zlib13);
    state.counters["vs_zlib13"] = double(size) / double(zlib13);
    state.SetLabel(Name(int(state.range(0))));
}

void Deflate13(benchmark::State& state) {
    const auto pieces = Pieces(int(state.range(0)));
    size_t size = 0, bytes = 0;
    for (const Bytes* p : pieces) bytes += p->size();
    for (auto _ : state) {
        size = 0;
        for (const Bytes* p : pieces) {
            const Bytes packed = Deflate(*p, 13);
            size += packed.size();
            benchmark::DoNotOptimize(packed.data());
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.counters["size"] = double(size);
    state.SetLabel(Name(int(state.range(0))));
}

// Collects the median time of every benchmark for the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs)
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                medians[r.run_name.function_name + "/" + r.run_name.args] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> medians;
};

}  // namespace

BENCHMARK(Decode11)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Inflate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Libdeflate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Compress11)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(Deflate13)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=5", interleave = "--benchmark_enable_random_interleaving=true";
    auto given = [&](const char* flag) {
        for (int i = 1; i < argc; ++i)
            if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) return true;
        return false;
    };
    if (!given("--benchmark_repetitions")) args.push_back(repetitions.data());
    if (!given("--benchmark_enable_random_interleaving")) args.push_back(interleave.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const std::pair<const char*, const char*> pairs[] = {
        {"Decode11", "Inflate"}, {"Decode11", "Libdeflate"}, {"Compress11", "Deflate13"}};
    std::printf("\nmedian time over the peer's, same run:\n");
    for (const auto& [ours, peer] : pairs)
        for (const char* arg : {"/0", "/1", "/2"}) {
            const auto a = reporter.medians.find(std::string(ours) + arg);
            const auto b = reporter.medians.find(std::string(peer) + arg);
            if (a != reporter.medians.end() && b != reporter.medians.end() && b->second > 0)
                std::printf("  %-13s over %-13s %-20s %6.2f\n", (ours + std::string(arg)).c_str(),
                            (peer + std::string(arg)).c_str(), Name(arg[1] - '0'), a->second / b->second);
        }
    benchmark::Shutdown();
}
