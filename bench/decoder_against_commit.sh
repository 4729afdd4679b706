#!/usr/bin/env bash
# One decoder of this tree against the same decoder of an earlier commit, in
# the same run: both are compiled here alike and linked into one benchmark
# program, and Google Benchmark interleaves their repetitions at random, so
# that both see the same machine load; the program is linked twice, once
# with each decoder first (see below). The data are the method-10
# benchmark's text and binary (bench/method10_data.h), compressed with this
# tree's compressor, expanded through the expansion loop without the CRC.
# Prints the median times and the ratio this tree / the commit for each
# order and their geometric mean (1.00: the same speed); with
# SFX_BENCH_INSTRUCTIONS=1 the instructions of one expansion instead.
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
# Both decoders are compiled here alike, each with its entry points and
# namespace renamed (Commit..., Tree...); the commit's from every decoders
# and format file it has (the byte access they include moved from one to
# the other), so that its units build as they did there.
mkdir -p "$work/commit/decoders" "$work/commit/format"
for f in $(git -C "$here" ls-tree --name-only "$commit" decoders/ format/); do
  git -C "$here" show "$commit:$f" >"$work/commit/$f"
done
flags=(-O3 -DNDEBUG -std=c++20 -fno-exceptions -fno-rtti -fno-threadsafe-statics)
for side in commit tree; do
  root=$work/commit; [ "$side" = tree ] && root=$here
  Side=${side^}
  for s in "${sources[@]}"; do
    c++ "${flags[@]}" -I"$root" -DInitMethod$method=${Side}InitMethod$method \
        -DExpandMethod$method=${Side}ExpandMethod$method -Dm11=${side}_m11 -Dmethod11=${side}_method11 \
        -c "$root/decoders/$s" -o "$work/${side}_${s%.cpp}.o"
  done
done
# The entry points became extern "C" at one point: each side is declared
# with the linkage its own header gives them.
linkage() { grep -q 'extern "C"' "$1/decoders/method$method.h" && echo 'extern "C"' || true; }
commitLinkage=$(linkage "$work/commit") treeLinkage=$(linkage "$here")
cat >"$work/against.cpp" <<CPP
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench/expansion_loop.h"
#include "bench/method10_data.h"
#include "decoders/work_area.h"
#include "encoders/method${method}_encoder.h"

$commitLinkage void CommitInitMethod$method(uint8_t* workArea);
$commitLinkage uint8_t CommitExpandMethod$method(const uint8_t*, uint16_t&, uint8_t*, uint16_t&, uint8_t*, uint8_t);
$treeLinkage void TreeInitMethod$method(uint8_t* workArea);
$treeLinkage uint8_t TreeExpandMethod$method(const uint8_t*, uint16_t&, uint8_t*, uint16_t&, uint8_t*, uint8_t);

namespace {

template <bool Commit>
void Expand(benchmark::State& state, const m10bench::Input& in) {
    const auto packed = sfx::CompressMethod$method(in.data.data(), in.data.size());
    size_t produced = 0;
    for (auto _ : state) {
        produced = Commit ? sfxbench::ExpandAsTheLoopDoes(CommitInitMethod$method, CommitExpandMethod$method, packed)
                          : sfxbench::ExpandAsTheLoopDoes(TreeInitMethod$method, TreeExpandMethod$method, packed);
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
// SFX_BENCH_ITERATIONS fixes the iterations (for counting instructions).
benchmark::internal::Benchmark* Shape(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond);
    if (const char* n = std::getenv("SFX_BENCH_ITERATIONS")) b->Iterations(std::atoi(n));
    return b;
}
BENCHMARK(BM_Text_Commit)->Apply([](benchmark::internal::Benchmark* b) { Shape(b); });
BENCHMARK(BM_Text_Tree)->Apply([](benchmark::internal::Benchmark* b) { Shape(b); });
BENCHMARK(BM_Binary_Commit)->Apply([](benchmark::internal::Benchmark* b) { Shape(b); });
BENCHMARK(BM_Binary_Tree)->Apply([](benchmark::internal::Benchmark* b) { Shape(b); });

}  // namespace

BENCHMARK_MAIN();
CPP
c++ -O3 -DNDEBUG -std=c++20 -I"$here" -c "$work/against.cpp" -o "$work/against.o"
libs=("$build/bench/libsfx_bench10_data.a" "$build/tests/support/libsfx_test_support.a"
      "$build/encoders/libsfx_encode$method.a" "$build/tools/libsfx_decoder_loop.a" "$build/format/libsfx_crc.a"
      "$build/decoders/libsfx_work_area.a" "$build/decoders/libsfx_method10.a" "$build/decoders/libsfx_method11.a"
      -lbenchmark -lpthread)
# Where a function lands in the program moves its speed by a few per cent;
# the two decoders are linked once in each order and the ratios of the two
# programs averaged (geometrically), which cancels that to first order.
commits=() trees=()
for s in "${sources[@]}"; do commits+=("$work/commit_${s%.cpp}.o"); trees+=("$work/tree_${s%.cpp}.o"); done
c++ -O3 "$work/against.o" "${commits[@]}" "${trees[@]}" -o "$work/commit_first" "${libs[@]}"
c++ -O3 "$work/against.o" "${trees[@]}" "${commits[@]}" -o "$work/tree_first" "${libs[@]}"
# SFX_BENCH_INSTRUCTIONS=1: instructions per expansion instead of times,
# counted by cachegrind (the difference of 3 and 1 iterations, halved): a
# figure that the machine's load and the layout do not move.
if [ "${SFX_BENCH_INSTRUCTIONS:-0}" = 1 ]; then
  count() {
    SFX_BENCH_ITERATIONS=$2 valgrind --tool=cachegrind --cache-sim=no --cachegrind-out-file=/dev/null \
        "$work/commit_first" --benchmark_filter="^$1" 2>&1 | grep "I *refs" | tr -d , | awk '{print $NF}'
  }
  echo "method $method: instructions per expansion (cachegrind)"
  printf '%-8s %14s %14s %12s\n' data commit tree tree/commit
  for data in Text Binary; do
    [[ $data =~ $filter ]] || [ "$filter" = . ] || continue
    c=$(( ($(count BM_${data}_Commit 3) - $(count BM_${data}_Commit 1)) / 2 ))
    t=$(( ($(count BM_${data}_Tree 3) - $(count BM_${data}_Tree 1)) / 2 ))
    printf '%-8s %14d %14d %12s\n' "$data" "$c" "$t" "$(python3 -c "print(f'{$t / $c:.4f}')")"
  done
  exit 0
fi
for order in commit_first tree_first; do
  "$work/$order" --benchmark_filter="$filter" --benchmark_repetitions="$reps" \
      --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
      --benchmark_format=json 2>/dev/null >"$work/$order.json"
done
python3 - "$work" "$reps" "$method" <<'PY'
import json, math, sys
work, reps, method = sys.argv[1], sys.argv[2], sys.argv[3]
medians = {}
for order in ("commit_first", "tree_first"):
    for b in json.load(open(f"{work}/{order}.json"))["benchmarks"]:
        if b.get("aggregate_name") == "median":
            medians[(order, b["run_name"])] = b["real_time"]
print(f"method {method}  (medians of {reps} interleaved repetitions, ms; linked commit first | tree first)")
print(f"{'data':8} {'commit':>17} {'tree':>17} {'tree/commit':>17} {'mean ratio':>11}")
for data in ("Text", "Binary"):
    if ("commit_first", f"BM_{data}_Commit") not in medians:
        continue
    row, ratios = [], []
    for order in ("commit_first", "tree_first"):
        old, new = medians[(order, f"BM_{data}_Commit")], medians[(order, f"BM_{data}_Tree")]
        row.append((old, new))
        ratios.append(new / old)
    mean = math.sqrt(ratios[0] * ratios[1])
    print(f"{data:8} {row[0][0]:8.3f} {row[1][0]:8.3f} {row[0][1]:8.3f} {row[1][1]:8.3f} "
          f"{ratios[0]:8.3f} {ratios[1]:8.3f} {mean:11.3f}")
PY
