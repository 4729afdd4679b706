#!/usr/bin/env bash
# Installs the build into a scratch prefix and runs the installed sfxtool
# from there (it must find its stubs relative to itself); then builds the
# Debian package, unpacks it with dpkg-deb -x and does the same from the
# unpacked tree. Usage: scripts/package_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

run_from() {  # BIN_DIR LABEL
    local bin=$1 label=$2
    mkdir -p "$work/$label/run"
    "$bin/sfxtool" create -q -r "$work/$label/demo.exe" "$src/samples"
    "$bin/sfxtool" test -q "$work/$label/demo.exe"
    (cd "$work/$label/run" && "$work/$label/demo.exe" /N /P </dev/null >/dev/null)
    for f in $(cd "$src/samples" && find . -type f); do
        upper=$(echo "$f" | tr '[:lower:]' '[:upper:]')
        cmp -s "$src/samples/$f" "$work/$label/run/$upper" || { echo "$label: $f differs"; exit 1; }
    done
    if [ -f "$(dirname "$bin")/libexec/sfxstub/sfxstub.exe" ]; then
        "$bin/sfxtool" create -q --stub dos "$work/$label/dos.exe" "$src/samples/README.TXT"
    fi
    echo "$label: create, test and the made file work"
}

cmake --install "$build" --prefix "$work/prefix" >/dev/null
for f in bin/sfxtool libexec/sfxstub/sfxstub share/man/man1/sfxtool.1 share/man/man1/sfxstub.1; do
    [ -e "$work/prefix/$f" ] || { echo "install: $f missing"; exit 1; }
done
run_from "$work/prefix/bin" installed

(cd "$build" && cpack -G DEB -B "$work/package" >/dev/null)
deb=$(ls "$work"/package/*.deb)
dpkg-deb -x "$deb" "$work/unpacked"
dpkg-deb -I "$deb" | grep -q "Package: sfxstub"
run_from "$work/unpacked/usr/bin" package
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"
