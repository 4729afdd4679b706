// CRC-32 speed over one buffer of 65,024 bytes (what the stub checks per
// read), each way the host has, against zlib's crc32() on the same bytes:
// the dispatching Crc32Update, the tables alone, and the folding ways on
// their own where the processor has them. Pieces of 63 bytes, too short to
// fold, show the tables inside the dispatching call. Google Benchmark
// prints each way's bytes per second; the ratio to zlib is the peer's time
// over ours.
//
//   build/bench/bench_crc32
#include <benchmark/benchmark.h>
#include <zlib.h>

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

}  // namespace

BENCHMARK_MAIN();
