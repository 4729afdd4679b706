#!/usr/bin/env bash
# Installs the Debian packages a part of the work needs, only those that are
# missing:
#   deps.sh build   the programs: sfxtool, the Linux and DOS stubs
#   deps.sh test    build, and the test suite with its hardening stage
#   deps.sh all     test, and the benchmarks with their peers (the default)
set -euo pipefail
part=${1:-all}
build=(g++ cmake make libcli11-dev zlib1g-dev liblzma-dev binutils dpkg-dev)
test=(libgtest-dev libgmock-dev dosbox clang libclang-rt-14-dev file tzdata g++-aarch64-linux-gnu qemu-user
      g++-mingw-w64-x86-64 g++-mingw-w64-i686 binutils-mingw-w64 wine wine64 osslsigncode openssl xvfb xdotool
      imagemagick)
bench=(libbenchmark-dev zlib1g-dev libdeflate-dev ncompress zip unzip xz-utils p7zip-full)
case "$part" in
  build) pkgs=("${build[@]}") ;;
  test) pkgs=("${build[@]}" "${test[@]}") ;;
  all) pkgs=("${build[@]}" "${test[@]}" "${bench[@]}") ;;
  *) echo "deps.sh: build, test or all, not '$part'" >&2; exit 2 ;;
esac
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# Wine runs the 32-bit Windows stub only with its i386 half, which needs the
# i386 architecture enabled.
if [ "$part" != build ] && ! dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q 'install ok installed'; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo_cmd dpkg --add-architecture i386
  fi
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends wine32:i386
fi
