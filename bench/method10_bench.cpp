// In-process speed of the method-10 decoder as the expansion loop drives it,
// and of the compressor. Run: build/bench/bench_method10
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/expansion_loop.h"
#include "bench/method10_data.h"
#include "decoders/method10.h"
#include "decoders/work_area.h"
#include "encoders/method10_encoder.h"

namespace {

// Packing happens once, before the timed loop, so only expansion is measured. Throughput counts
// expanded bytes, not packed ones.
void Expand(benchmark::State& state, const m10bench::Input& in) {
    const auto packed = sfx::CompressMethod10(in.data.data(), in.data.size());
    size_t produced = 0;
    for (auto _ : state) {
        produced = sfxbench::ExpandAsTheLoopDoes(InitMethod10, ExpandMethod10, packed);
        benchmark::DoNotOptimize(produced);
    }
    // Compares the size alone, outside the timing, using the count left by the last pass.
    if (produced != in.data.size()) state.SkipWithError("expanded size differs");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.data.size()));
    // Packed over original: 400 bytes from 1000 give 0.4, so lower is better.
    state.counters["ratio"] = double(packed.size()) / double(in.data.size());
    state.SetLabel(in.name);
}

// The result vector is allocated and freed inside the timed loop, so that cost is part of the
// figure.
void Compress(benchmark::State& state, const m10bench::Input& in) {
    for (auto _ : state) {
        auto packed = sfx::CompressMethod10(in.data.data(), in.data.size());
        benchmark::DoNotOptimize(packed.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.data.size()));
    state.SetLabel(in.name);
}

// Loaded on the first call and then kept, as the library may call a benchmark function several
// times while settling its iteration count. The wrappers fetch it before the loop starts, so
// loading is not timed, and both directions work on the same bytes.
const m10bench::Input& Text() {
    static const m10bench::Input in = m10bench::TextInput();
    return in;
}
const m10bench::Input& Binary() {
    static const m10bench::Input in = m10bench::BinaryInput();
    return in;
}

void BM_ExpandMethod10Text(benchmark::State& s) { Expand(s, Text()); }
void BM_ExpandMethod10Binary(benchmark::State& s) { Expand(s, Binary()); }
void BM_CompressMethod10Text(benchmark::State& s) { Compress(s, Text()); }
void BM_CompressMethod10Binary(benchmark::State& s) { Compress(s, Binary()); }

BENCHMARK(BM_ExpandMethod10Text)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpandMethod10Binary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompressMethod10Text)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompressMethod10Binary)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
