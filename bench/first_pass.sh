#!/usr/bin/env bash
# What the Linux stub's first pass costs: the walk over the member and
# record headers that comes before anything is written (seeks and reads of
# 29 and 8 bytes, never the members' data), on an archive of about 1 GB made
# by sfxtool create with its default options (four jobs). Each command runs with the
# pass and with --salvage (the walk alone, as the DOS stub has it) in turns,
# best of RUNS, in the same run; prints the times and the ratio.
#
#   bash bench/first_pass.sh [BUILD_DIR] [INPUT_MB] [RUNS]
#
# INPUT_MB (default 1024) is the tree: files from 1 KB to 4 MB, sizes spread
# evenly on a log scale, half random bytes and half text of words, in 32
# folders. The times are with the archive in the page cache: on a cold disk
# each header read may cost a seek, which this does not measure.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
input_mb=${2:-1024}
runs=${3:-3}
build=$(cd "$build" 2>/dev/null && pwd) || { echo "no build directory ${1:-build}" >&2; exit 2; }
tool="$build/sfxtool"
stub="$build/sfxstub"
[ -x "$tool" ] && [ -x "$stub" ] || { echo "no $tool or $stub: build first" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work/tree" "$input_mb" <<'PY'
import math, os, random, sys
root, total = sys.argv[1], int(sys.argv[2]) << 20
rng = random.Random(5)
words = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 11))) for _ in range(20000)]
text = " ".join(rng.choice(words) for _ in range(1_500_000)).encode()
made, i = 0, 0
while made < total:
    n = int(math.exp(rng.uniform(math.log(1 << 10), math.log(4 << 20))))
    d = os.path.join(root, "d%02d" % (i % 32))
    os.makedirs(d, exist_ok=True)
    if i % 2:
        data = os.urandom(n)
    else:
        at = rng.randrange(0, len(text) - n) if n < len(text) else 0
        data = (text[at:at + n] * (1 + n // max(1, len(text))))[:n]
    with open(os.path.join(d, "f%05d.dat" % i), "wb") as f:
        f.write(data)
    made += n
    i += 1
print("tree: %d files, %d MB" % (i, made >> 20))
PY

# -j 4: the machine this runs on is shared; the archive is the same bytes.
"$tool" create -q -j 4 -r "$work/SETUP.EXE" "$work/tree"
chmod +x "$work/SETUP.EXE"
size=$(stat -c %s "$work/SETUP.EXE")
members=$("$tool" list "$work/SETUP.EXE" | tail -1 | awk '{print $1}')
echo "archive: $((size >> 20)) MB, $members members"

now() { date +%s%N; }
# best NAME WORDS...: the least wall time of RUNS runs, in milliseconds.
declare -A best
measure() {
    local name=$1
    shift
    rm -rf "$work/out"
    mkdir -p "$work/out"
    local t0 t1
    t0=$(now)
    (cd "$work/out" && "$work/SETUP.EXE" "$@" > /dev/null) || true
    t1=$(now)
    local ms=$(( (t1 - t0) / 1000000 ))
    if [ -z "${best[$name]:-}" ] || [ "$ms" -lt "${best[$name]}" ]; then best[$name]=$ms; fi
}

cat "$work/SETUP.EXE" > /dev/null  # into the page cache for both sides alike
for ((r = 0; r < runs; ++r)); do
    measure extract-with /W /P /N
    measure extract-without --salvage /W /P /N
    measure list-with --list
    measure list-without --salvage --list
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == 0) b = 1; printf "%.3f", a / b }'; }
printf "%-10s %12s %12s %8s\n" "command" "first pass" "--salvage" "ratio"
for c in extract list; do
    w=${best[$c-with]} o=${best[$c-without]}
    printf "%-10s %10d ms %10d ms %8s\n" "$c" "$w" "$o" "$(ratio "$w" "$o")"
done
echo "first pass alone: about $(( best[list-with] - best[list-without] )) ms" \
     "(--list with the pass, less --list without it)"
