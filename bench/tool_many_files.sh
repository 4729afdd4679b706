#!/usr/bin/env bash
# Ten thousand small files through sfxtool create, list, test and extract,
# against zip -r and unzip (-l, -t, extract) on the same tree in the same run.
# Prints seconds and members per second for each step, and the archive sizes.
# create runs twice: on one core (-j1, like zip) and on every processor.
#
#   bash bench/tool_many_files.sh [BUILD_DIR] [FILES]
#
# BUILD_DIR holds sfxtool and sfxstub (default: build); FILES defaults to 10000.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
files=${2:-10000}
build=$(cd "$build" 2>/dev/null && pwd) || { echo "no build directory ${1:-build}" >&2; exit 2; }
tool="$build/sfxtool"
[ -x "$tool" ] || { echo "no $tool: build first (cmake --build $build --target sfxtool sfxstub)" >&2; exit 2; }
command -v zip >/dev/null && command -v unzip >/dev/null || { echo "zip and unzip are needed" >&2; exit 2; }
stub_opt=()
[ -x "$build/sfxstub" ] || stub_opt=(--stub none)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The tree: 100 directories of files between 200 bytes and 4 KB of text-like
# data (words from a small vocabulary), different in every file.
python3 - "$work/tree" "$files" <<'PY'
import os, random, sys
root, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(1)
words = ("alpha beta gamma delta file data record member archive stub table "
         "value index block window code tree length offset").split()
for i in range(count):
    d = os.path.join(root, "dir%03d" % (i % 100))
    os.makedirs(d, exist_ok=True)
    size = rng.randint(200, 4096)
    text = []
    n = 0
    while n < size:
        w = rng.choice(words) + (" " if rng.random() < 0.9 else "\n")
        text.append(w); n += len(w)
    with open(os.path.join(d, "file%05d.txt" % i), "w") as f:
        f.write("".join(text)[:size])
PY

now() { date +%s.%N; }
step() {  # step NAME command...
    local t0 t1
    t0=$(now)
    "${@:2}" >/dev/null 2>&1 || { echo "$1 failed" >&2; exit 1; }
    t1=$(now)
    awk -v n="$1" -v a="$t0" -v b="$t1" -v f="$files" \
        'BEGIN { s = b - a; printf "%-22s %8.3f s %10.0f members/s\n", n, s, f / s }'
}

bytes=$(du -sb "$work/tree" | cut -f1)
echo "tree: $files files, $bytes bytes"
cd "$work/tree"
step "sfxtool create -r -j1" "$tool" create -q -j1 "${stub_opt[@]}" "$work/t1.exe" -r .
step "sfxtool create -r" "$tool" create -q "${stub_opt[@]}" "$work/t.exe" -r .
step "zip -r" zip -q -r "$work/t.zip" .
cd - >/dev/null
step "sfxtool list" "$tool" list "$work/t.exe"
step "unzip -l" unzip -l "$work/t.zip"
step "sfxtool test" "$tool" test -q "$work/t.exe"
step "unzip -t" unzip -tq "$work/t.zip"
step "sfxtool extract" "$tool" extract -q --paths "$work/t.exe" -d "$work/x1"
step "unzip" unzip -q "$work/t.zip" -d "$work/x2"
echo "sizes: sfxtool $(stat -c %s "$work/t.exe") bytes, zip $(stat -c %s "$work/t.zip") bytes"
