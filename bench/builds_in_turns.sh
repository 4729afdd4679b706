#!/usr/bin/env bash
# Two builds of one Google Benchmark program, in turns: OLD and NEW run one
# after the other ROUNDS times (default 7), each round with the benchmarks
# FILTER picks, and the median real time of each benchmark is printed for
# both with the ratio NEW / OLD (below 1: NEW is faster). For a change whose
# speed must stay as it was, e.g. a decoder before and after:
#   bash bench/builds_in_turns.sh OLD/bench_method10 build/bench/bench_method10 Expand
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 OLD NEW [FILTER] [ROUNDS]" >&2; exit 2; }
old=$1 new=$2 filter=${3:-.} rounds=${4:-7}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for ((r = 0; r < rounds; ++r)); do
  for side in old new; do
    prog=$old; [ "$side" = new ] && prog=$new
    "$prog" --benchmark_filter="$filter" --benchmark_format=json >"$work/$side.$r.json" 2>/dev/null
  done
done
python3 - "$work" "$rounds" <<'PY'
import json, statistics, sys
work, rounds = sys.argv[1], int(sys.argv[2])
times = {"old": {}, "new": {}}
for side in times:
    for r in range(rounds):
        for b in json.load(open(f"{work}/{side}.{r}.json"))["benchmarks"]:
            times[side].setdefault(b["name"], []).append(b["real_time"])
print(f"{'benchmark':40} {'old':>10} {'new':>10} {'new/old':>8}   (median of {rounds} turns, ms)")
for name, old in times["old"].items():
    new = times["new"].get(name)
    if not new:
        continue
    o, n = statistics.median(old), statistics.median(new)
    print(f"{name:40} {o:10.3f} {n:10.3f} {n / o:8.3f}")
PY
