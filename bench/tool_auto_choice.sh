#!/usr/bin/env bash
# What -m auto's look at each member costs in size and saves in time. Its
# peer is the choice that runs every compressor on every member and keeps
# the smallest: its size is each member's best of -m 10, -m 11 and stored
# (from the listings of those two archives), its time that of -m 10 and
# -m 11 together. All on one core (-j1), in turns, RUNS times; medians.
# Trees: FILES small text files (200 bytes to 4 KB), this source tree with
# the system's documentation and some of its programs, and 24 files of 256
# KB to 8 MB (text of words, pieces of shared libraries, random bytes).
#
#   bash bench/tool_auto_choice.sh [BUILD_DIR] [FILES] [RUNS]
. "$(dirname "$0")/lib.sh"
src=$(pwd)
files=${2:-3000}
runs=${3:-3}
bench_build "${1:-build}"
bench_work

python3 - "$work" "$files" "$src" <<'PY'
import glob, os, random, shutil, sys
from bench_data import library_bytes, vocabulary, word_text, word_tree
work, count, src = sys.argv[1], int(sys.argv[2]), sys.argv[3]
rng = random.Random(1)
word_tree(os.path.join(work, "small"), count, rng)
mixed = os.path.join(work, "mixed")
for part in ("archive", "format", "decoders", "docs", "driver", "encoders", "tests", "tools"):
    shutil.copytree(os.path.join(src, part), os.path.join(mixed, part))
docs = sorted(f for f in glob.glob("/usr/share/doc/**/*", recursive=True) if os.path.isfile(f) and not os.path.islink(f))
os.makedirs(os.path.join(mixed, "doc"))
for i, f in enumerate(docs[:1500]):
    if os.path.getsize(f) < 2 << 20: shutil.copyfile(f, os.path.join(mixed, "doc", "%04d_%s" % (i, os.path.basename(f))))
os.makedirs(os.path.join(mixed, "bin"))
for f in sorted(glob.glob("/usr/bin/*"))[:300]:
    if os.path.isfile(f) and not os.path.islink(f) and os.path.getsize(f) < 3 << 20:
        shutil.copyfile(f, os.path.join(mixed, "bin", os.path.basename(f)))
libs = library_bytes(32 << 20)
text = word_text(rng, vocabulary(rng), 1_500_000)
os.makedirs(os.path.join(work, "large"))
for i in range(24):
    n = rng.randint(256 << 10, 8 << 20)
    kind = i % 3
    if kind == 2:
        data = os.urandom(n)
    else:
        s = text if kind else libs
        at = rng.randrange(0, len(s) - n)
        data = s[at:at + n]
    open(os.path.join(work, "large", "f%02d" % i), "wb").write(data)
PY

for tree in small mixed large; do
    rm -f "$work"/t_*
    for ((r = 0; r < runs; r++)); do
        for m in auto 10 11; do
            t0=$(now)
            (cd "$work/$tree" && "$tool" create -q -f -j1 -m "$m" --stub none "$work/$m.sfx" -r .) >/dev/null
            t1=$(now)
            awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f\n", b - a }' >>"$work/t_$m"
        done
    done
    for m in auto 10 11; do "$tool" list --json "$work/$m.sfx" >"$work/$m.json"; done
    python3 - "$work" "$tree" "$(median <"$work/t_auto")" "$(median <"$work/t_10")" "$(median <"$work/t_11")" <<'PY'
import json, sys
work, tree, ta, t10, t11 = sys.argv[1], sys.argv[2], *map(float, sys.argv[3:])
load = lambda m: json.load(open("%s/%s.json" % (work, m)))["members"]
auto, m10, m11 = load("auto"), load("10"), load("11")
best = sum(min(a["compressedSize"], b["compressedSize"]) for a, b in zip(m10, m11))
got = sum(m["compressedSize"] for m in auto)
only11 = sum(m["compressedSize"] for m in m11)
worse = sum(1 for m, a, b in zip(auto, m10, m11) if m["compressedSize"] > min(a["compressedSize"], b["compressedSize"]))
print("tree %s: %d members, %d bytes" % (tree, len(auto), sum(m["expandedSize"] for m in auto)))
print("  -m auto      %8.3f s  %11d bytes of data" % (ta, got))
print("  every method %8.3f s  %11d bytes (time of -m 10 and -m 11 together)" % (t10 + t11, best))
print("  time ratio %.2f; size given up %.3f%% (%d bytes, %d members not at their best); -m 11 alone gives up %.3f%%"
      % (ta / (t10 + t11), 100.0 * (got - best) / best, got - best, worse, 100.0 * (only11 - best) / best))
PY
done
