#!/usr/bin/env bash
# Ten thousand small files (a tree of separate files) through sfxtool create,
# list, test and extract, against zip -r -9, unzip -l, unzip -t and unzip on the
# same tree in the same run. Both sides run on one core (create -j1 beside
# zip, which packs on one thread); each pair runs in turns, RUNS times, and
# the medians are compared: the ratio is our time over the peer's.
# create on every processor is shown against create -j1, its own peer; the
# made file itself (the stub) extracts the tree against unzip, into a fresh
# folder, against the same tree made with --dos-only, and over the tree it
# made before (/W, against unzip -o).
#
#   bash bench/tool_many_files.sh [BUILD_DIR] [FILES] [RUNS]
#
# BUILD_DIR holds sfxtool and sfxstub (default: build); FILES defaults to
# 10000, RUNS to 5.
. "$(dirname "$0")/lib.sh"
files=${2:-10000}
runs=${3:-5}
bench_build "${1:-build}"
command -v zip >/dev/null && command -v unzip >/dev/null || { echo "zip and unzip are needed" >&2; exit 2; }
stub_opt=()
[ -x "$build/sfxstub" ] || stub_opt=(--stub none)

bench_work

# The tree: 100 directories of files between 200 bytes and 4 KB of text-like
# data (words from a small vocabulary), different in every file.
python3 - "$work/tree" "$files" <<'PY'
import random, sys
from bench_data import word_tree
word_tree(sys.argv[1], int(sys.argv[2]), random.Random(1))
PY

# pair NAME PEER_NAME "OUR COMMAND" "PEER COMMAND" [SETUP]: RUNS turns each,
# SETUP (if any) before every single run (zip adds to an archive that is
# there, unzip asks before it overwrites).
pair() {
    rm -f "$work/a" "$work/b"
    for ((r = 0; r < runs; r++)); do
        [ -n "${5:-}" ] && eval "$5"
        timed "$work/a" bash -c "$3"
        [ -n "${5:-}" ] && eval "$5"
        timed "$work/b" bash -c "$4"
    done
    awk -v n="$1" -v p="$2" -v a="$(median "$work/a")" -v b="$(median "$work/b")" -v f="$files" \
        'BEGIN { printf "%-24s %8.3f s %9.0f /s   %-18s %8.3f s   ratio %5.2f\n", n, a, f / a, p, b, b ? a / b : 0 }'
}

bytes=$(du -sb "$work/tree" | cut -f1)
mkdir "$work/n" "$work/1"
echo "tree: $files files, $bytes bytes; medians of $runs runs taken in turns"
t="$work/tree"
q() { printf '%q' "$1"; }
pair "sfxtool create -j1" "zip -r -9" \
    "cd $(q "$t") && $(q "$tool") create -q -f -j1 ${stub_opt[*]} $(q "$work/t.exe") -r ." \
    "cd $(q "$t") && zip -q -r -9 $(q "$work/t.zip") ." \
    "rm -f $(q "$work/t.zip")"
pair "sfxtool create -j$(nproc)" "sfxtool create -j1" \
    "cd $(q "$t") && $(q "$tool") create -q -f ${stub_opt[*]} $(q "$work/n/t.exe") -r ." \
    "cd $(q "$t") && $(q "$tool") create -q -f -j1 ${stub_opt[*]} $(q "$work/1/t.exe") -r ."
cmp -s "$work/n/t.exe" "$work/1/t.exe" || { echo "create -j$(nproc) and -j1 made different files" >&2; exit 1; }
pair "sfxtool list" "unzip -l" "$(q "$tool") list $(q "$work/t.exe")" "unzip -l $(q "$work/t.zip")"
pair "sfxtool test" "unzip -t" "$(q "$tool") test -q $(q "$work/t.exe")" "unzip -tq $(q "$work/t.zip")"
pair "sfxtool extract" "unzip" \
    "$(q "$tool") extract -q --paths $(q "$work/t.exe") -d $(q "$work/x1")" \
    "unzip -q $(q "$work/t.zip") -d $(q "$work/x2")" \
    "rm -rf $(q "$work/x1") $(q "$work/x2")"
if [ ${#stub_opt[@]} -eq 0 ]; then
    # The self-extracting file itself, its console to a pipe, against unzip.
    pair "the stub, /W /N /P" "unzip" \
        "mkdir -p $(q "$work/x1") && cd $(q "$work/x1") && $(q "$work/t.exe") /W /N /P </dev/null | cat >/dev/null" \
        "unzip -q -o $(q "$work/t.zip") -d $(q "$work/x2")" \
        "rm -rf $(q "$work/x1") $(q "$work/x2")"
    # The same tree made with --dos-only (8.3 names, no records to check)
    # against the file made with the defaults, both by the stub.
    (cd "$t" && "$tool" create -q -f -j1 --dos-only "$work/d.exe" -r .)
    pair "the stub, records" "the stub, --dos-only" \
        "mkdir -p $(q "$work/x1") && cd $(q "$work/x1") && $(q "$work/t.exe") /W /N /P </dev/null | cat >/dev/null" \
        "mkdir -p $(q "$work/x2") && cd $(q "$work/x2") && $(q "$work/d.exe") /W /N /P </dev/null | cat >/dev/null" \
        "rm -rf $(q "$work/x1") $(q "$work/x2")"
    # Over the tree as the last turn left it: every file is there, and /W
    # replaces each one, against unzip -o on its own copy of the tree.
    rm -rf "$work/x1" "$work/x2"
    mkdir -p "$work/x1" && (cd "$work/x1" && "$work/t.exe" /W /N /P </dev/null >/dev/null)
    unzip -q -o "$work/t.zip" -d "$work/x2"
    pair "the stub over it, /W /N /P" "unzip -qo over it" \
        "cd $(q "$work/x1") && $(q "$work/t.exe") /W /N /P </dev/null | cat >/dev/null" \
        "unzip -q -o $(q "$work/t.zip") -d $(q "$work/x2")"
    diff -r "$work/x1" "$work/tree" >/dev/null || { echo "the tree the stub replaced differs from the source" >&2; exit 1; }
fi
echo "sizes: sfxtool $(stat -c %s "$work/t.exe") bytes, zip $(stat -c %s "$work/t.zip") bytes"
