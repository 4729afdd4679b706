#!/usr/bin/env bash
# Peak resident memory of sfxtool create, list, test and extract on an
# archive of about 1.2 GB, against zip -r, unzip -l, unzip -t and unzip on
# the same tree in the same run (GNU time's "Maximum resident set size").
# Prints each peak, the ratio to its peer, and whether it is within 64 MB.
# create runs with -j1 and with one job per processor; the archive it makes
# is the one listed, tested and extracted.
#
#   bash bench/tool_big_archive.sh [BUILD_DIR] [INPUT_MB] [LARGEST_MB]
#
# INPUT_MB (default 1700) is the size of the tree: files from 1 KB to 8 MB
# (sizes spread evenly on a log scale) and four of LARGEST_MB (default 28,
# near the largest member); 40% random bytes, 30% pieces of the system's
# shared libraries, 30% text of words, which makes an archive of about
# 1.2 GB. create's peak follows the largest member it compresses, not the
# archive: the member and its packed form are held whole, method 10 keeps a
# copy of its run-length layer and both of its parses' outputs, and method
# 11 a token for each match and each run of literals.
. "$(dirname "$0")/lib.sh"
input_mb=${2:-1700}
largest_mb=${3:-28}
bench_build "${1:-build}"
[ -x /usr/bin/time ] || { echo "GNU time is needed (apt-get install time)" >&2; exit 2; }
command -v zip >/dev/null && command -v unzip >/dev/null || { echo "zip and unzip are needed" >&2; exit 2; }

bench_work

python3 - "$work/tree" "$input_mb" "$largest_mb" <<'PY'
import math, os, random, sys
from bench_data import library_bytes, vocabulary, word_text
root, total, largest = sys.argv[1], int(sys.argv[2]) << 20, int(sys.argv[3]) << 20
rng = random.Random(3)
libs = library_bytes(64 << 20)
text = word_text(rng, vocabulary(rng), 2_000_000, newline=0.1)
def content(kind, n):
    if kind == 0: return os.urandom(n)
    src = libs if kind == 1 else text
    out = b""
    while len(out) < n:
        at = rng.randrange(0, max(1, len(src) - n))
        out += src[at:at + n - len(out)]
    return out
i = 0
sizes = [largest] * 4
made = sum(sizes)
while made < total:
    sizes.append(int(math.exp(rng.uniform(math.log(1 << 10), math.log(8 << 20)))))
    made += sizes[-1]
for i, n in enumerate(sizes):
    d = os.path.join(root, "d%02d" % (i % 40))
    os.makedirs(d, exist_ok=True)
    kind = 0 if rng.random() < 0.4 else (1 if rng.random() < 0.5 else 2)
    with open(os.path.join(d, "f%05d.%s" % (i, ("bin", "so", "txt")[kind])), "wb") as f:
        f.write(content(kind, n))
PY

peak() {  # peak NAME command...: prints NAME's peak in KB, fails when the command does
    /usr/bin/time -f "%M" -o "$work/rss" "${@:2}" >/dev/null 2>&1 || { echo "$1 failed" >&2; exit 1; }
    cat "$work/rss"
}
row() {  # row NAME OURS_KB PEER NAME PEER_KB
    awk -v a="$1" -v x="$2" -v b="$3" -v y="$4" 'BEGIN {
        printf "%-26s %9.1f MB   %-12s %7.1f MB   ratio %7.1f   %s\n", a, x / 1024, b, y / 1024, x / y,
               (x <= 65536 ? "within 64 MB" : "ABOVE 64 MB") }'
}

echo "tree: $(find "$work/tree" -type f | wc -l) files, $(du -sb "$work/tree" | cut -f1) bytes"
cd "$work/tree"
c1=$(peak "create -j1" "$tool" create -q -f -j1 --stub none "$work/t1.sfx" -r .)
c=$(peak "create" "$tool" create -q -f --stub none "$work/t.sfx" -r .)
z=$(peak "zip -r" zip -q -r "$work/t.zip" .)
cd - >/dev/null
echo "archive: $(stat -c %s "$work/t.sfx") bytes; zip: $(stat -c %s "$work/t.zip") bytes"
l=$(peak "list" "$tool" list "$work/t.sfx"); zl=$(peak "unzip -l" unzip -l "$work/t.zip")
t=$(peak "test" "$tool" test -q "$work/t.sfx"); zt=$(peak "unzip -t" unzip -tq "$work/t.zip")
rm -f "$work/t1.sfx"
x=$(peak "extract" "$tool" extract -q --paths "$work/t.sfx" -d "$work/x1"); rm -rf "$work/x1"
zx=$(peak "unzip" unzip -q "$work/t.zip" -d "$work/x2"); rm -rf "$work/x2"
row "sfxtool create -j1" "$c1" "zip -r" "$z"
row "sfxtool create -j$(nproc)" "$c" "zip -r" "$z"
row "sfxtool list" "$l" "unzip -l" "$zl"
row "sfxtool test" "$t" "unzip -t" "$zt"
row "sfxtool extract --paths" "$x" "unzip" "$zx"
