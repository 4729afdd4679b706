// CRC-32 speed over one buffer of 65,024 bytes (what the stub checks per
// read), each way the host has, against zlib's crc32() on the same bytes:
// the dispatching Crc32Update, the tables alone, and the folding ways on
// their own where the processor has them. Pieces of 63 bytes, too short to
// fold, show the tables inside the dispatching call. Google Benchmark
// prints each way's bytes per second; at the end each way's speed is given
// as a ratio to zlib's on the same pieces, from the same run.
//
//   build/bench/bench_crc32
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "format/crc32.h"
#include "format/crc32_clmul.h"

namespace {

std::vector<uint8_t> Block() {
    std::vector<uint8_t> b(65024);
    uint32_t x = 1;
    for (auto& v : b) v = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 23);
    return b;
}

template <typename Update>
void Run(benchmark::State& state, Update update, uint32_t piece) {
    const std::vector<uint8_t> b = Block();
    uint32_t crc = 0;
    for (auto _ : state) {
        for (size_t at = 0; at + piece <= b.size(); at += piece) crc = update(crc, piece, b.data() + at);
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(b.size() / piece * piece));
}

// zlib's, with the arguments in our order.
uint32_t Zlib(uint32_t crc, uint32_t n, const uint8_t* p) { return static_cast<uint32_t>(crc32(crc, p, n)); }

void BM_Crc32Update(benchmark::State& state) { Run(state, Crc32Update, 65024); }
void BM_Crc32UpdateInPiecesOf63(benchmark::State& state) { Run(state, Crc32Update, 63); }
void BM_Crc32UpdateSliced(benchmark::State& state) { Run(state, Crc32UpdateSliced, 65024); }
void BM_ZlibCrc32(benchmark::State& state) { Run(state, Zlib, 65024); }
void BM_ZlibCrc32InPiecesOf63(benchmark::State& state) { Run(state, Zlib, 63); }
BENCHMARK(BM_Crc32Update);
BENCHMARK(BM_ZlibCrc32);
BENCHMARK(BM_Crc32UpdateInPiecesOf63);
BENCHMARK(BM_ZlibCrc32InPiecesOf63);
BENCHMARK(BM_Crc32UpdateSliced);

#if defined(SFX_CRC32_CLMUL)
void BM_Crc32UpdateClmul(benchmark::State& state) {
    if (!Crc32ClmulAvailable()) return state.SkipWithError("no carry-less multiply");
    Run(state, Crc32UpdateClmul, 65024);
}
BENCHMARK(BM_Crc32UpdateClmul);
#if defined(__x86_64__)
void BM_Crc32UpdateClmul512(benchmark::State& state) {
    if (!Crc32Clmul512Available()) return state.SkipWithError("no 512-bit carry-less multiply");
    Run(state, Crc32UpdateClmul512, 65024);
}
BENCHMARK(BM_Crc32UpdateClmul512);
#endif
#endif

// Keeps each benchmark's time per iteration for the ratios at the end.
class Recorder : public benchmark::ConsoleReporter {
public:
    Recorder() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (!r.error_occurred) times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Recorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    const auto ratio = [&](const char* ours, const char* peer) {
        const auto a = recorder.times.find(ours), b = recorder.times.find(peer);
        if (a != recorder.times.end() && b != recorder.times.end() && a->second > 0)
            std::printf("%-28s speed / %s = %.2f\n", ours, peer, b->second / a->second);
    };
    for (const char* way : {"BM_Crc32Update", "BM_Crc32UpdateSliced", "BM_Crc32UpdateClmul", "BM_Crc32UpdateClmul512"})
        ratio(way, "BM_ZlibCrc32");
    ratio("BM_Crc32UpdateInPiecesOf63", "BM_ZlibCrc32InPiecesOf63");
    benchmark::Shutdown();
    return 0;
}
