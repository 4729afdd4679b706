#!/usr/bin/env bash
# A million tiny members (a tree of separate files, 1,000 folders of 1,000)
# through sfxtool create, list, test and extract and through the made file
# itself (the Linux stub), against zip -r / unzip -l / unzip -t / unzip and
# tar -cf / tar -tf / tar -xf on the same tree in the same run. Each step is
# timed once (the tree is too large to run each many times) and its peak
# memory taken (GNU time's maximum resident set); printed per member, with
# the ratio of our time and memory over each peer's.
#
#   bash bench/tool_million_members.sh [BUILD_DIR] [MEMBERS]
#
# BUILD_DIR holds sfxtool and sfxstub (default: build); MEMBERS defaults to
# 1000000. The tree and the archives take about 6 GB of /tmp (TMPDIR).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
members=${2:-1000000}
build=$(cd "$build" 2>/dev/null && pwd) || { echo "no build directory ${1:-build}" >&2; exit 2; }
tool="$build/sfxtool"
[ -x "$tool" ] && [ -x "$build/sfxstub" ] || { echo "build sfxtool and sfxstub first" >&2; exit 2; }
for c in zip unzip tar /usr/bin/time; do
    command -v "$c" >/dev/null || { echo "$c is needed" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Files of 1 to 64 bytes, each different, as a package's many small files.
python3 - "$work/tree" "$members" <<'PY'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    d = os.path.join(root, "d%04d" % (i // 1000))
    if i % 1000 == 0:
        os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "f%07d.txt" % i), "w") as f:
        f.write(("member %d\n" % i)[: 1 + i % 64])
PY

# measure NAME COMMAND: seconds and peak kilobytes of one run, in $work/NAME.
measure() {
    local name=$1
    shift
    /usr/bin/time -f "%e %M" -o "$work/$name.m" bash -c "$*" >/dev/null 2>"$work/$name.err" ||
        { echo "failed: $*" >&2; tail -5 "$work/$name.err" >&2; exit 1; }
}
t="$work/tree"
q() { printf '%q' "$1"; }

measure create "cd $(q "$t") && $(q "$tool") create -q -r -j1 $(q "$work/out.sfx") ."
measure zip "cd $(q "$t") && zip -q -r $(q "$work/out.zip") ."
measure tar "cd $(q "$t") && tar -cf $(q "$work/out.tar") ."
measure list "$(q "$tool") list $(q "$work/out.sfx")"
measure unzip_l "unzip -l $(q "$work/out.zip")"
measure tar_t "tar -tf $(q "$work/out.tar")"
measure test "$(q "$tool") test -q $(q "$work/out.sfx")"
measure unzip_t "unzip -tq $(q "$work/out.zip")"
for d in x ux tx sx; do mkdir "$work/$d"; done
measure extract "$(q "$tool") extract -q $(q "$work/out.sfx") -d $(q "$work/x")"
measure unzip "unzip -q $(q "$work/out.zip") -d $(q "$work/ux")"
measure tar_x "tar -xf $(q "$work/out.tar") -C $(q "$work/tx")"
measure stub "cd $(q "$work/sx") && $(q "$work/out.sfx") /N"
diff -rq "$t" "$work/x" >/dev/null || { echo "sfxtool extract did not give the tree back" >&2; exit 1; }
diff -rq "$t" "$work/sx" >/dev/null || { echo "the stub did not give the tree back" >&2; exit 1; }

echo "tree: $members members in 1,000 folders; one run of each step, time per member and peak memory"
row() {  # row LABEL OURS PEER...
    local label=$1 ours=$2
    shift 2
    read -r s k <"$work/$ours.m"
    local line
    line=$(awk -v l="$label" -v s="$s" -v k="$k" -v n="$members" \
        'BEGIN { printf "%-22s %8.2f us/member %8.1f MB", l, s * 1e6 / n, k / 1024 }')
    for peer in "$@"; do
        read -r ps pk <"$work/$peer.m"
        line+=$(awk -v p="$peer" -v s="$s" -v k="$k" -v ps="$ps" -v pk="$pk" -v n="$members" \
            'BEGIN { printf "   | %-7s %7.2f us %7.1f MB  time x%.2f  memory x%.2f", p, ps * 1e6 / n, pk / 1024, ps ? s / ps : 0, pk ? k / pk : 0 }')
    done
    echo "$line"
}
row "sfxtool create -j1" create zip tar
row "sfxtool list" list unzip_l tar_t
row "sfxtool test" test unzip_t
row "sfxtool extract" extract unzip tar_x
row "the stub /N" stub unzip tar_x
ls -l "$work/out.sfx" "$work/out.zip" "$work/out.tar" | awk '{ printf "%s %d bytes\n", $9, $5 }' | sed "s#$work/##"
