#!/usr/bin/env bash
# How create scales with -j: the same tree packed with -j1, -j2, -j4, -j8
# and one job per processor, in turns, RUNS times; medians. The peer of each
# is -j1 from the same run: speedup = time at -j1 / time at -jN, and
# efficiency = speedup / N. Every -j must give the same bytes.
# Two trees: FILES small files (200 bytes to 4 KB of text), and 48 files of
# 1 to 4 MB (text of words, pieces of shared libraries).
#
#   bash bench/tool_jobs.sh [BUILD_DIR] [FILES] [RUNS]
. "$(dirname "$0")/lib.sh"
files=${2:-10000}
runs=${3:-3}
bench_build "${1:-build}"
bench_work

python3 - "$work" "$files" <<'PY'
import os, random, sys
from bench_data import library_bytes, vocabulary, word_text, word_tree
work, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(1)
word_tree(os.path.join(work, "small"), count, rng)
libs = library_bytes(32 << 20)
text = word_text(rng, vocabulary(rng), 1_500_000)
os.makedirs(os.path.join(work, "large"))
for i in range(48):
    n = rng.randint(1 << 20, 4 << 20)
    src = text if i % 2 else libs
    at = rng.randrange(0, len(src) - n)
    open(os.path.join(work, "large", "f%02d" % i), "wb").write(src[at:at + n])
PY

cpus=$(nproc)
jobs=(1 2 4 8)
[ "$cpus" -gt 8 ] && jobs+=("$cpus")
for tree in small large; do
    echo "tree $tree: $(find "$work/$tree" -type f | wc -l) files, $(du -sb "$work/$tree" | cut -f1) bytes; medians of $runs runs in turns"
    for j in "${jobs[@]}"; do rm -f "$work/t$j"; mkdir -p "$work/o$j"; done
    for ((r = 0; r < runs; r++)); do
        for j in "${jobs[@]}"; do
            t0=$(now)
            (cd "$work/$tree" && "$tool" create -q -f -j"$j" --stub none "$work/o$j/t.sfx" -r .) >/dev/null
            t1=$(now)
            awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f\n", b - a }' >>"$work/t$j"
        done
    done
    base=$(median <"$work/t1")
    for j in "${jobs[@]}"; do
        cmp -s "$work/o1/t.sfx" "$work/o$j/t.sfx" || { echo "-j$j made a different file" >&2; exit 1; }
        awk -v j="$j" -v a="$(median <"$work/t$j")" -v b="$base" \
            'BEGIN { printf "  -j%-3d %8.3f s   speedup over -j1 %5.2f   efficiency %4.2f\n", j, a, b / a, b / a / j }'
    done
done
