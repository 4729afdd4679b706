# What the benchmark scripts share; sourced by them, never run:
#   . "$(dirname "$0")/lib.sh"
# It sets -euo pipefail, makes the repository the current folder and sets:
#   SFX_BENCH_LIBDIR  this machine's shared-library folder (/usr/lib/<multiarch>),
#                     for inputs made of library bytes; exported
#   PYTHONPATH        with bench/ in front, for bench_data.py; exported
# and gives:
#   bench_build DIR       build := DIR made absolute, tool := its sfxtool;
#                         exits 2 when either is missing
#   bench_work            work := a fresh folder below TMPDIR, removed at exit
#                         (kept when SFX_KEEP is set)
#   now                   seconds since 1970 to the nanosecond
#   median [FILE]         the median of the numbers in FILE (or standard
#                         input), one a line
#   timed FILE COMMAND... runs COMMAND (quiet; a failure ends the script)
#                         and appends the seconds it took to FILE
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

SFX_BENCH_LIBDIR=/usr/lib/$(gcc -print-multiarch 2>/dev/null || echo "$(uname -m)-linux-gnu")
[ -d "$SFX_BENCH_LIBDIR" ] || SFX_BENCH_LIBDIR=/usr/lib
export SFX_BENCH_LIBDIR
export PYTHONPATH="$PWD/bench${PYTHONPATH:+:$PYTHONPATH}"

bench_build() {
    build=$(cd "$1" 2>/dev/null && pwd) || { echo "no build directory $1" >&2; exit 2; }
    tool="$build/sfxtool"
    [ -x "$tool" ] || { echo "no $tool: build first (cmake --build $1 --target sfxtool sfxstub)" >&2; exit 2; }
}

bench_work() {
    work=$(mktemp -d)
    trap '[ -n "${SFX_KEEP:-}" ] || rm -rf "$work"' EXIT
}

now() { date +%s.%N; }

median() {
    sort -g "$@" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

timed() {  # timed OUTFILE command...: appends the seconds the command took
    local t0 t1
    t0=$(now)
    "${@:2}" >/dev/null 2>&1 || { echo "failed: ${*:2}" >&2; exit 1; }
    t1=$(now)
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f\n", b - a }' >>"$1"
}
