#!/usr/bin/env bash
# One decoder of this tree against the same decoder of an earlier commit, in
# the same run: both are linked into one benchmark program (the old one's
# entry points and namespace renamed) and Google Benchmark interleaves their
# repetitions at random, so that both see the same machine load. The data
# are the method-10 benchmark's text and binary (bench/method10_data.h),
# compressed with this tree's compressor, expanded as the stub's loop does.
# Prints the median time of each and the ratio this tree / the commit (1.00:
# the same speed).
#   bash bench/decoder_against_commit.sh 10|11 COMMIT [BUILD_DIR] [REPETITIONS] [FILTER]
# BUILD_DIR (default build) must hold a built bench_method10.
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 10|11 COMMIT [BUILD_DIR] [REPETITIONS] [FILTER]" >&2; exit 2; }
here=$(cd "$(dirname "$0")/.." && pwd)
method=$1 commit=$2 build=$(cd "${3:-build}" && pwd) reps=${4:-15} filter=${5:-.}
case $method in
  10) sources=(method10.cpp) ;;
  11) sources=(method11.cpp method11_fast.cpp) ;;
  *) echo "method 10 or 11" >&2; exit 2 ;;
esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/old/decoders"
# Every decoders header and source the commit has, so that its units build
# as they did there.
for f in $(git -C "$here" ls-tree --name-only "$commit" decoders/); do
  git -C "$here" show "$commit:$f" >"$work/old/$f"
done
flags=(-O3 -DNDEBUG -std=c++20 -fno-exceptions -fno-rtti -fno-threadsafe-statics)
rename=(-DInitMethod$method=OldInitMethod$method -DExpandMethod$method=OldExpandMethod$method
        -Dm11=old_m11 -Dmethod11=old_method11)
olds=()
for s in "${sources[@]}"; do
  c++ "${flags[@]}" -I"$work/old" "${rename[@]}" -c "$work/old/decoders/$s" -o "$work/old_${s%.cpp}.o"
  olds+=("$work/old_${s%.cpp}.o")
done
cat >"$work/against.cpp" <<CPP
#include <benchmark/benchmark.h>

#include "bench/expansion_loop.h"
#include "bench/method10_data.h"
#include "decoders/method$method.h"
#include "decoders/work_area.h"
#include "encoders/method${method}_encoder.h"

void OldInitMethod$method(uint8_t* workArea);
uint8_t OldExpandMethod$method(const uint8_t*, uint16_t&, uint8_t*, uint16_t&, uint8_t*, uint8_t);

namespace {

template <bool Old>
void Expand(benchmark::State& state, const m10bench::Input& in) {
    const auto packed = sfx::CompressMethod$method(in.data.data(), in.data.size());
    size_t produced = 0;
    for (auto _ : state) {
        produced = Old ? sfxbench::ExpandAsTheLoopDoes(OldInitMethod$method, OldExpandMethod$method, packed)
                       : sfxbench::ExpandAsTheLoopDoes(InitMethod$method, ExpandMethod$method, packed);
        benchmark::DoNotOptimize(produced);
    }
    if (produced != in.data.size()) state.SkipWithError("expanded size differs");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.data.size()));
}

const m10bench::Input& Text() {
    static const m10bench::Input in = m10bench::TextInput();
    return in;
}
const m10bench::Input& Binary() {
    static const m10bench::Input in = m10bench::BinaryInput();
    return in;
}

void BM_Text_Commit(benchmark::State& s) { Expand<true>(s, Text()); }
void BM_Text_Tree(benchmark::State& s) { Expand<false>(s, Text()); }
void BM_Binary_Commit(benchmark::State& s) { Expand<true>(s, Binary()); }
void BM_Binary_Tree(benchmark::State& s) { Expand<false>(s, Binary()); }
BENCHMARK(BM_Text_Commit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Text_Tree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Binary_Commit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Binary_Tree)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
CPP
c++ -O3 -DNDEBUG -std=c++20 -I"$here" -c "$work/against.cpp" -o "$work/against.o"
c++ -O3 "$work/against.o" "${olds[@]}" -o "$work/against" "$build/bench/libsfx_bench10_data.a" \
    "$build/encoders/libsfx_encode$method.a" "$build/decoders/libsfx_work_area.a" \
    "$build/decoders/libsfx_method$method.a" "$build/decoders/libsfx_method10.a" \
    "$build/tools/libsfx_decoder_loop.a" "$build/archive/libsfx_crc.a" "$build/decoders/libsfx_work_area.a" \
    -lbenchmark -lpthread
"$work/against" --benchmark_filter="$filter" --benchmark_repetitions="$reps" \
    --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
    --benchmark_format=json 2>/dev/null >"$work/out.json"
python3 - "$work/out.json" "$reps" "$method" <<'PY'
import json, sys
medians = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name") == "median":
        medians[b["run_name"]] = b["real_time"]
print(f"method {sys.argv[3]}: {'data':8} {'commit ms':>10} {'tree ms':>10} {'tree/commit':>12}"
      f"   (medians of {sys.argv[2]} interleaved repetitions)")
for data in ("Text", "Binary"):
    if f"BM_{data}_Commit" not in medians:
        continue
    old, new = medians[f"BM_{data}_Commit"], medians[f"BM_{data}_Tree"]
    print(f"method {sys.argv[3]}: {data:8} {old:10.3f} {new:10.3f} {new / old:12.3f}")
PY
