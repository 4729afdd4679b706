#!/bin/bash
# The corpora of the method-11 size figures, each file compressed on its own
# against zlib level 9 with windowBits 13:
#   licences  /usr/share/common-licenses
#   man       the first 2 MB of man pages (man1, in name order, expanded)
#   c++       /usr/include/c++
#   binaries  /usr/bin/scalar and /usr/bin/strace (2.2 and 2.0 MB)
#   tree      /usr/include, the system's C and C++ headers
# and as single files: licences.cat (the licence texts one behind the other)
# and man.cat (the man pages likewise).
# bash bench/method11_corpora.sh BUILD_DIR [bench_method11_corpus options]
set -euo pipefail
build=${1:-build}
shift || true
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/man" "$tmp/bin"
total=0
for f in $(ls /usr/share/man/man1/*.gz | sort); do
  out="$tmp/man/$(basename "$f" .gz)"
  gzip -dc "$f" > "$out"
  total=$((total + $(stat -c %s "$out")))
  [ "$total" -ge 2000000 ] && break
done
for b in scalar strace; do
  [ -f "/usr/bin/$b" ] && cp "/usr/bin/$b" "$tmp/bin/"
done
find /usr/share/common-licenses -type f | sort | xargs cat > "$tmp/licences.cat"
find "$tmp/man" -type f | sort | xargs cat > "$tmp/man.cat"
corpora=(licences=/usr/share/common-licenses "man=$tmp/man" c++=/usr/include/c++ "binaries=$tmp/bin"
         "licences.cat=$tmp/licences.cat" "man.cat=$tmp/man.cat")
[ -n "${SFX_BENCH_NO_TREE:-}" ] || corpora+=(tree=/usr/include)
"$build/bench/bench_method11_corpus" "$@" "${corpora[@]}"
