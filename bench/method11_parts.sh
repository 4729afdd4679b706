#!/usr/bin/env bash
# A single large member parsed in parts on every core: the compressor alone
# (bench_method11_parts: parts on 1 to N threads against one piece on one
# thread, sizes and times in turns) and `sfxtool create -m 11` of the one
# member at -j1 against -jN in the same run (medians of RUNS runs in turns;
# every -j must give the same file). The inputs, 28 MB each (a member may
# expand to 30,081,023 bytes at most): the start of a tar of /usr/include
# and of the system's largest shared library.
#
#   bash bench/method11_parts.sh [BUILD_DIR] [RUNS]
. "$(dirname "$0")/lib.sh"
runs=${2:-5}
bench_build "${1:-build}"
bench="$build/bench/bench_method11_parts"
[ -x "$bench" ] || { echo "no $bench: build first" >&2; exit 2; }
bench_work

tar cf - -C /usr include 2>/dev/null | head -c $((28 << 20)) > "$work/include.tar" || true
lib=$(find "$SFX_BENCH_LIBDIR" /usr/lib -maxdepth 1 -name '*.so*' -type f -printf '%s %p\n' 2>/dev/null |
      sort -rn | head -1 | cut -d' ' -f2)
head -c $((28 << 20)) "$lib" > "$work/library.bin"
echo "include.tar: the first $(stat -c %s "$work/include.tar") bytes of a tar of /usr/include; library.bin: the first 28 MB of $lib"
"$bench" --rounds "$runs" "$work/include.tar" "$work/library.bin"

cpus=$(nproc)
jobs=(1 2 4 8)
[ "$cpus" -gt 8 ] && jobs+=("$cpus")
for input in include.tar library.bin; do
    for j in "${jobs[@]}"; do : > "$work/t$j"; done
    for ((r = 0; r < runs; r++)); do
        for j in "${jobs[@]}"; do
            t0=$(now)
            (cd "$work" && "$tool" create -q -f -m 11 -j "$j" --stub none "o$j.sfx" "$input")
            t1=$(now)
            awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f\n", b - a }' >> "$work/t$j"
        done
    done
    echo "sfxtool create -m 11 of $input alone, medians of $runs runs in turns:"
    one=$(median < "$work/t1")
    for j in "${jobs[@]}"; do
        cmp -s "$work/o1.sfx" "$work/o$j.sfx" || { echo "  -j$j: FAILED: not the bytes of -j1"; exit 1; }
        m=$(median < "$work/t$j")
        awk -v j="$j" -v m="$m" -v one="$one" 'BEGIN { printf "  -j%-4s %7.3f s   speed-up over -j1 %5.2f\n", j, m, one / m }'
    done
done
