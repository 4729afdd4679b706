// CRC-16 speed over one buffer of 65,024 bytes (what the stub checks per
// read), each way the host has: the dispatching Crc16Update, and the two
// folding ways on their own where the processor has them. Pieces of 63
// bytes, too short to fold, show the sliced tables.
//
//   build/bench/bench_crc16
#include <benchmark/benchmark.h>

#include <vector>

#include "format/crc16.h"
#include "format/crc16_clmul.h"

namespace {

std::vector<uint8_t> Block() {
    std::vector<uint8_t> b(65024);
    uint32_t x = 1;
    for (auto& v : b) v = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 23);
    return b;
}

void Run(benchmark::State& state, uint16_t (*update)(uint16_t, uint16_t, const uint8_t*), uint16_t piece) {
    const std::vector<uint8_t> b = Block();
    uint16_t crc = 0;
    for (auto _ : state) {
        for (size_t at = 0; at + piece <= b.size(); at += piece) crc = update(crc, piece, b.data() + at);
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (b.size() / piece * piece));
}

void BM_Crc16Update(benchmark::State& state) { Run(state, Crc16Update, 65024); }
void BM_Crc16UpdateInPiecesOf63(benchmark::State& state) { Run(state, Crc16Update, 63); }
BENCHMARK(BM_Crc16Update);
BENCHMARK(BM_Crc16UpdateInPiecesOf63);

#if defined(SFX_CRC16_CLMUL)
void BM_Crc16UpdateClmul128(benchmark::State& state) {
    if (!Crc16Clmul128Available()) return state.SkipWithError("no carry-less multiply");
    Run(state, Crc16UpdateClmul128, 65024);
}
void BM_Crc16UpdateClmul512(benchmark::State& state) {
    if (!Crc16Clmul512Available()) return state.SkipWithError("no 512-bit carry-less multiply");
    Run(state, Crc16UpdateClmul512, 65024);
}
BENCHMARK(BM_Crc16UpdateClmul128);
BENCHMARK(BM_Crc16UpdateClmul512);
#endif

}  // namespace

BENCHMARK_MAIN();
