#!/usr/bin/env bash
# What the extension records add to an archive: the same tree made with
# records (the default) and with --dos-only, stub left out, method auto. The
# default tree is the one of the issue that brought the records in: the
# documentation of four packages, each named with -r (so their copyright
# files collide in 8.3), and the C++ standard headers below
# /usr/include/c++ (names like 12/bits/atomic_lockfree_defines.h). Sizes
# are the same at every run, so one run of each is enough. Then where the
# records' bytes go, field by field (bench/record_fields.py).
#
#   bash bench/tool_record_overhead.sh [BUILD_DIR] [DIR...]
. "$(dirname "$0")/lib.sh"
bench_build "${1:-build}"
shift || true
if [ $# -eq 0 ]; then
    set -- /usr/share/doc/bash /usr/share/doc/coreutils /usr/share/doc/dash /usr/share/doc/diffutils /usr/include/c++
fi
for d in "$@"; do [ -d "$d" ] || { echo "no directory $d" >&2; exit 2; }; done
bench_work

"$tool" create -q --stub none -r "$work/records.sfx" "$@"
"$tool" create -q --stub none -r --dos-only "$work/dos.sfx" "$@"
files=$(find -L "$@" -type f | wc -l)
with=$(stat -c %s "$work/records.sfx")
without=$(stat -c %s "$work/dos.sfx")
input=$(find -L "$@" -type f -print0 | du -cbL --files0-from=- | tail -1 | cut -f1)
echo "tree: $files files, $input bytes, from $*"
echo "with records: $with bytes; --dos-only: $without bytes"
python3 -c "import sys; w, d = int(sys.argv[1]), int(sys.argv[2]); print('records add %d bytes, %.2f%% of the archive (%.2f%% of the --dos-only size); target: under 2%%' % (w - d, 100.0 * (w - d) / w, 100.0 * (w - d) / d))" "$with" "$without"
echo "where the records' bytes go:"
python3 bench/record_fields.py "$work/records.sfx"
