#!/usr/bin/env bash
# Installs the build into a scratch prefix and runs the installed sfxtool
# from there (it must find its stubs relative to itself), with every stub
# the build made; then builds the Debian package, unpacks it with
# dpkg-deb -x and does the same from the unpacked tree.
# Usage: scripts/package_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The stubs by the word create --stub takes and the file the build makes;
# the native Linux stub is build/sfxstub under either word.
native=linux-x86-64
[ "$(uname -m)" = aarch64 ] && native=linux-arm64
stubs=("$native sfxstub")
for pair in "linux-x86-64 sfxstub-linux-x86-64" "linux-arm64 sfxstub-linux-arm64" "dos sfxstub.exe" \
            "windows-x64 sfxstub-win64.exe" "windows-x86 sfxstub-win32.exe" \
            "windows-gui-x64 sfxstub-wingui64.exe" "windows-gui-x86 sfxstub-wingui32.exe"; do
    [ -f "$build/${pair#* }" ] && stubs+=("$pair")
done
[ -f "$build/sfxstub.exe" ] && [ -f "$build/sfxstub-win32.exe" ] && stubs+=("dos+windows -")
docs=(LICENSE CHANGELOG.md README.md copyright sfxtool.md dos.md windows.md format.md)

run_from() {  # PREFIX LABEL
    local prefix=$1 label=$2 bin=$1/bin
    for f in "${stubs[@]}"; do
        file=${f#* }
        [ "$file" = - ] || cmp -s "$build/$file" "$prefix/libexec/sfxstub/$file" ||
            { echo "$label: stub $file missing or not the one built"; exit 1; }
    done
    # Only the stubs create --stub names: no test build of a stub.
    for f in "$prefix"/libexec/sfxstub/*; do
        case " ${stubs[*]#* } " in *" $(basename "$f") "*) ;; *) echo "$label: $(basename "$f") is installed, no stub of create"; exit 1 ;; esac
    done
    for f in "${docs[@]}"; do
        [ -f "$prefix/share/doc/sfxstub/$f" ] || { echo "$label: share/doc/sfxstub/$f missing"; exit 1; }
    done
    for f in sfxtool.1 sfxstub.1; do
        [ -f "$prefix/share/man/man1/$f" ] || { echo "$label: share/man/man1/$f missing"; exit 1; }
    done
    mkdir -p "$work/$label/run"
    "$bin/sfxtool" create -q -r "$work/$label/demo.exe" "$src/samples"
    "$bin/sfxtool" test -q "$work/$label/demo.exe"
    (cd "$work/$label/run" && "$work/$label/demo.exe" /N /P </dev/null >/dev/null)
    for f in $(cd "$src/samples" && find . -type f); do
        upper=$(echo "$f" | tr '[:lower:]' '[:upper:]')
        cmp -s "$src/samples/$f" "$work/$label/run/$upper" || { echo "$label: $f differs"; exit 1; }
    done
    # Every stub from the installed tree: the file made with it is longer
    # than the stub, and its archive reads back.
    for f in "${stubs[@]}"; do
        word=${f%% *} file=${f#* }
        out="$work/$label/with-$word.exe"
        "$bin/sfxtool" create -q --stub "$word" "$out" "$src/samples/README.TXT" ||
            { echo "$label: create --stub $word failed"; exit 1; }
        "$bin/sfxtool" test -q "$out" || { echo "$label: the file made with --stub $word does not test"; exit 1; }
        if [ "$file" != - ]; then
            size=$(stat -c %s "$prefix/libexec/sfxstub/$file")
            [ "$(stat -c %s "$out")" -gt "$size" ] || { echo "$label: $out is not its stub and an archive"; exit 1; }
        fi
    done
    echo "$label: create, test and the made file work, and create --stub with each of$(printf ' %s' "${stubs[@]%% *}")"
}

cmake --install "$build" --prefix "$work/prefix" >/dev/null
run_from "$work/prefix" installed

# A stub missing from an installed tree is named with the folders looked in.
rm "$work/prefix/libexec/sfxstub/sfxstub.exe" 2>/dev/null || true
if [ -f "$build/sfxstub.exe" ]; then
    set +e
    message=$("$work/prefix/bin/sfxtool" create -q --stub dos "$work/missing.exe" "$src/samples/README.TXT" 2>&1)
    status=$?
    set -e
    [ "$status" = 3 ] || { echo "a missing stub: exit $status, not 3"; exit 1; }
    case $message in
        *"$work/prefix/libexec/sfxstub"*"not built or not installed"*) ;;
        *) echo "a missing stub: \"$message\" names not the installed folder"; exit 1 ;;
    esac
fi

(cd "$build" && cpack -G DEB -B "$work/package" >/dev/null)
deb=$(ls "$work"/package/*.deb)
dpkg-deb -x "$deb" "$work/unpacked"
# Read whole before grep looks at it: grep -q would end the pipe early.
info=$(dpkg-deb -I "$deb")
grep -q "Package: sfxstub" <<<"$info" || { echo "package: not named sfxstub"; exit 1; }
grep -q "MIT licence" <<<"$info" || { echo "package: the description names no licence"; exit 1; }
run_from "$work/unpacked/usr" package
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"
