#!/usr/bin/env bash
# Demo: builds sfxtool and the host stub into build/, makes a self-extracting
# file from samples/ (or from a small tree of its own when samples/ is empty)
# with an archive comment, runs it in a fresh folder with /N (and /P when the
# samples have subdirectories), and shows its console output and the files it
# wrote. Needs no terminal.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/deps.sh build
# Only the programs: the tests and benchmarks need packages the demo does not.
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DSFX_BUILD_TESTS=OFF -DSFX_BUILD_BENCH=OFF
cmake --build build -j "$(nproc)" --target sfxtool sfxstub

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

src=samples
if [ -z "$(find samples -mindepth 1 -type f 2>/dev/null | head -1)" ]; then
    src="$work/samples"
    mkdir -p "$src/docs/notes"
    printf 'Hello from a self-extracting file.\r\n' > "$src/hello.txt"
    for i in $(seq 1 200); do echo "line $i of a file that compresses well"; done > "$src/docs/Long Lines.text"
    printf 'a note\r\n' > "$src/docs/notes/note.txt"
    head -c 3000 /dev/urandom > "$src/noise.bin"
    touch -d '2024-05-17 13:45:30' "$src"/hello.txt "$src"/docs/*.text
fi
echo "== sources: $src"
(cd "$src" && find . -type f | sort)

echo "== sfxtool create"
"$root/build/sfxtool" create "$work/demo.exe" -r "$src" \
    -c "Demo archive made by sfxtool on $(date -u +%Y-%m-%d)."
echo "== sfxtool list"
"$root/build/sfxtool" list "$work/demo.exe"
echo "== sfxtool test"
"$root/build/sfxtool" test "$work/demo.exe"

switches=(/N)
[ -n "$(find "$src" -mindepth 1 -type d | head -1)" ] && switches+=(/P)
mkdir "$work/run"
echo "== running demo.exe ${switches[*]} in a fresh folder"
status=0
(cd "$work/run" && "$work/demo.exe" "${switches[@]}" </dev/null) || status=$?
echo
echo "== exit status: $status"
echo "== extracted files"
(cd "$work/run" && find . -type f | sort | while read -r f; do
    printf '%s  %s bytes  %s\n' "$f" "$(stat -c %s "$f")" "$(date -r "$f" '+%Y-%m-%d %H:%M:%S')"
done)
[ "$status" -eq 0 ]
