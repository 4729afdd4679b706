#!/usr/bin/env bash
# How create scales with -j: the same tree packed with -j1, -j2, -j4, -j8
# and one job per processor, in turns, RUNS times; medians. The peer of each
# is -j1 from the same run: speedup = time at -j1 / time at -jN, and
# efficiency = speedup / N. Every -j must give the same bytes.
# Two trees: FILES small files (200 bytes to 4 KB of text), and 48 files of
# 1 to 4 MB (text of words, pieces of shared libraries).
#
#   bash bench/tool_jobs.sh [BUILD_DIR] [FILES] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
files=${2:-10000}
runs=${3:-3}
build=$(cd "$build" 2>/dev/null && pwd) || { echo "no build directory ${1:-build}" >&2; exit 2; }
tool="$build/sfxtool"
[ -x "$tool" ] || { echo "no $tool: build first" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work" "$files" <<'PY'
import glob, os, random, sys
work, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(1)
words = ("alpha beta gamma delta file data record member archive stub table "
         "value index block window code tree length offset").split()
for i in range(count):
    d = os.path.join(work, "small", "dir%03d" % (i % 100))
    os.makedirs(d, exist_ok=True)
    size = rng.randint(200, 4096)
    text = []
    n = 0
    while n < size:
        w = rng.choice(words) + (" " if rng.random() < 0.9 else "\n")
        text.append(w); n += len(w)
    with open(os.path.join(d, "file%05d.txt" % i), "w") as f:
        f.write("".join(text)[:size])
libs = b""
for f in sorted(glob.glob("/usr/lib/x86_64-linux-gnu/*.so*")):
    if len(libs) > 32 << 20: break
    if os.path.isfile(f) and not os.path.islink(f): libs += open(f, "rb").read()
vocab = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 11))) for _ in range(20000)]
text = " ".join(rng.choice(vocab) for _ in range(1_500_000)).encode()
os.makedirs(os.path.join(work, "large"))
for i in range(48):
    n = rng.randint(1 << 20, 4 << 20)
    src = text if i % 2 else libs
    at = rng.randrange(0, len(src) - n)
    open(os.path.join(work, "large", "f%02d" % i), "wb").write(src[at:at + n])
PY

now() { date +%s.%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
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
