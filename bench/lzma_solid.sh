#!/usr/bin/env bash
# Method 14 in solid groups against the smallest archivers people use, on
# trees made as users make them, in one run:
#   - sizes: `sfxtool create -m lzma` (the Linux stub included) against
#     `7z a` and `tar cJf` (xz -6), each at its defaults;
#   - creation: sfxtool at its default -j against `7z a` at its defaults;
#   - extraction, the whole process into a fresh folder: the self-extracting
#     file (/N /P) against `xz -dc | tar x` and `7z x`.
# Each timed pair runs in turns, RUNS times; the medians are compared. A
# ratio of sizes is ours over the peer's (below 1: ours is smaller); a
# ratio of speeds is the peer's time over ours (above 1: ours is faster).
#
# The trees: "source", 10,000 files of C headers and Python sources as a
# system installs them (/usr/include, then /usr/lib/python3*); "program",
# a Python library tree with the largest shared library below 64 MiB of
# /usr/lib beside it, and programs from /usr/bin, about 100 MB in all.
#
#   bash bench/lzma_solid.sh [BUILD_DIR] [RUNS]
#
# BUILD_DIR holds sfxtool and sfxstub (default: build); RUNS defaults to 3.
. "$(dirname "$0")/lib.sh"
runs=${2:-3}
bench_build "${1:-build}"
[ -x "$build/sfxstub" ] || { echo "build sfxtool and sfxstub first" >&2; exit 2; }
for p in 7z xz tar python3; do
    command -v "$p" >/dev/null || { echo "$p is needed (scripts/deps.sh bench installs it)" >&2; exit 2; }
done

bench_work

python3 - "$work" <<'PY'
import glob, os, shutil, sys
work = sys.argv[1]

def copy(src, dst):
    os.makedirs(os.path.dirname(dst), exist_ok=True)
    shutil.copyfile(src, dst)
    shutil.copystat(src, dst)

# source: the first 10,000 regular files (in name order) of the headers
# and Python sources.
picked = []
for top in ["/usr/include"] + sorted(glob.glob("/usr/lib/python3*")):
    for root, dirs, files in os.walk(top):
        dirs.sort()
        for f in sorted(files):
            p = os.path.join(root, f)
            if os.path.isfile(p) and not os.path.islink(p) and (f.endswith((".h", ".hpp", ".py")) or "include" in p):
                picked.append(p)
picked = picked[:10000]
for p in picked:
    copy(p, os.path.join(work, "source", p.lstrip("/")))

# program: the Python library tree, the largest library below 64 MiB, and
# programs up to about 100 MB in all.
dst = os.path.join(work, "program")
total = 0
for top in sorted(glob.glob("/usr/lib/python3.*"))[:1]:
    for root, dirs, files in os.walk(top):
        dirs[:] = sorted(d for d in dirs if d != "__pycache__")
        for f in sorted(files):
            p = os.path.join(root, f)
            if os.path.isfile(p) and not os.path.islink(p):
                copy(p, os.path.join(dst, "lib", os.path.relpath(p, "/usr/lib")))
                total += os.path.getsize(p)
libs = [p for p in glob.glob(os.path.join(os.environ["SFX_BENCH_LIBDIR"], "*.so*"))
        if os.path.isfile(p) and not os.path.islink(p) and os.path.getsize(p) < 64 << 20]
big = max(libs, key=os.path.getsize)
copy(big, os.path.join(dst, "lib", os.path.basename(big)))
total += os.path.getsize(big)
for p in sorted(glob.glob("/usr/bin/*")):
    if total >= 100 << 20:
        break
    if os.path.isfile(p) and not os.path.islink(p) and os.path.getsize(p) < 16 << 20:
        copy(p, os.path.join(dst, "bin", os.path.basename(p)))
        total += os.path.getsize(p)
PY

# timed, as lib.sh's, but keeping what the command said for a failure.
timed() {  # timed OUTFILE command...: appends the seconds the command took
    local t0 t1
    t0=$(now)
    "${@:2}" >"$work/said" 2>&1 || { echo "failed: ${*:2}" >&2; tail -5 "$work/said" >&2; exit 1; }
    t1=$(now)
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f\n", b - a }' >>"$1"
}
q() { printf '%q' "$1"; }
# pair NAME PEER "OURS" "PEER'S" [SETUP]: RUNS turns each, SETUP before
# every run; prints both medians and the peer's time over ours.
pair() {
    rm -f "$work/ta" "$work/tb"
    for ((r = 0; r < runs; r++)); do
        [ -n "${5:-}" ] && eval "$5"
        timed "$work/ta" bash -c "$3"
        [ -n "${5:-}" ] && eval "$5"
        timed "$work/tb" bash -c "$4"
    done
    awk -v n="$1" -v p="$2" -v a="$(median "$work/ta")" -v b="$(median "$work/tb")" \
        'BEGIN { printf "  %-28s %8.2f s   %-16s %8.2f s   speed ratio %5.2f\n", n, a, p, b, a ? b / a : 0 }'
}
size() { stat -c %s "$1"; }

for name in source program; do
    t="$work/$name"
    files=$(find "$t" -type f | wc -l)
    bytes=$(du -sb "$t" | cut -f1)
    echo "$name: $files files, $bytes bytes; medians of $runs runs taken in turns"
    pair "sfxtool create -m lzma" "7z a" \
        "cd $(q "$t") && $(q "$tool") create -q -f -m lzma $(q "$work/$name.sfx") -r ." \
        "cd $(q "$t") && 7z a -bd $(q "$work/$name.7z") . >/dev/null" \
        "rm -f $(q "$work/$name.7z")"
    (cd "$t" && tar cJf "$work/$name.tar.xz" .)
    ours=$(size "$work/$name.sfx")
    s7=$(size "$work/$name.7z")
    sxz=$(size "$work/$name.tar.xz")
    awk -v o="$ours" -v a="$s7" -v b="$sxz" 'BEGIN {
        printf "  sizes: sfxtool -m lzma %d, 7z a %d, tar cJf %d bytes; ours/7z %.4f, ours/tar.xz %.4f\n", o, a, b, o / a, o / b }'
    fresh="rm -rf $(q "$work/x1") $(q "$work/x2") && mkdir $(q "$work/x1") $(q "$work/x2")"
    pair "the stub, /N /P" "xz -dc | tar x" \
        "cd $(q "$work/x1") && $(q "$work/$name.sfx") /N /P </dev/null | cat >/dev/null" \
        "cd $(q "$work/x2") && xz -dc $(q "$work/$name.tar.xz") | tar x" "$fresh"
    pair "the stub, /N /P" "7z x" \
        "cd $(q "$work/x1") && $(q "$work/$name.sfx") /N /P </dev/null | cat >/dev/null" \
        "cd $(q "$work/x2") && 7z x -bd $(q "$work/$name.7z") >/dev/null" "$fresh"
    rm -rf "$work/x1" && mkdir "$work/x1"
    (cd "$work/x1" && "$work/$name.sfx" /N /P </dev/null >/dev/null)
    diff -r "$t" "$work/x1" >/dev/null || { echo "the stub's tree differs from $name" >&2; exit 1; }
    # What the archive holds beside the members' data: headers, paths and
    # extension records, stored as they are.
    "$tool" list "$work/$name.sfx" | awk -v all="$ours" -v stub="$(size "$build/sfxstub")" \
        '/ members / { packed = $3 } END { printf "  beside the data: %d bytes (stub %d, headers and records %d)\n", all - packed, stub, all - packed - stub }'

done
