#!/usr/bin/env bash
# The hardening stage of the test run:
#   1. the whole test suite once more, built with g++ under AddressSanitizer
#      and UndefinedBehaviorSanitizer (build-asan);
#   2. every libFuzzer target, built with clang (build-fuzz), run from its
#      seed corpus for a short, bounded time.
# A sanitizer report, a failed test or a fuzz crash fails the stage; the
# crashing input is left in the stage's scratch folder and named in the log.
#
# SFX_FUZZ_SECONDS  seconds per fuzz target (default 20)
# SFX_JOBS          build and test parallelism (default: nproc)
# SFX_HARDENING_SKIP_ASAN=1 / SFX_HARDENING_SKIP_FUZZ=1  run only one half
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${SFX_JOBS:-$(nproc)}
fuzz_seconds=${SFX_FUZZ_SECONDS:-20}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/sfx-hardening.XXXXXX")
failed=0

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

if [ "${SFX_HARDENING_SKIP_ASAN:-0}" != 1 ]; then
  echo "== test suite under AddressSanitizer and UndefinedBehaviorSanitizer"
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSFX_SANITIZE=ON \
        -DSFX_BUILD_DOS=OFF -DSFX_BUILD_BENCH=OFF
  cmake --build build-asan -j "$jobs"
  ctest --test-dir build-asan --output-on-failure -j "$jobs" || failed=1
fi

if [ "${SFX_HARDENING_SKIP_FUZZ:-0}" != 1 ]; then
  echo "== fuzz targets, ${fuzz_seconds} s each"
  # The fuzzer's coverage feedback needs the libraries under test built
  # with -fsanitize=fuzzer-no-link as well, not only the targets.
  flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSFX_FUZZ=ON \
        -DSFX_BUILD_DOS=OFF -DSFX_BUILD_BENCH=OFF \
        "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags"
  cmake --build build-fuzz -j "$jobs" --target sfx_fuzz_all
  fuzz_passed=0
  fuzz_failed=0
  while read -r name; do
    target=build-fuzz/fuzz/$name
    corpus=fuzz/corpus/$name
    if [ ! -d "$corpus" ]; then
      echo "$name: a fuzz target without a seed corpus ($corpus)"
      fuzz_failed=$((fuzz_failed + 1))
      failed=1
      continue
    fi
    mkdir -p "$scratch/$name/new"
    log=$scratch/$name/log
    # New inputs go to the scratch folder; the seed corpus stays as it is.
    if timeout $((fuzz_seconds + 120)) "$target" -max_total_time="$fuzz_seconds" -timeout=20 \
         -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$scratch/$name/" \
         "$scratch/$name/new" "$corpus" >"$log" 2>&1; then
      execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
      echo "$name: ${execs:-?} executions, no fault"
      fuzz_passed=$((fuzz_passed + 1))
    else
      echo "$name: FAULT (log and input in $scratch/$name)"
      tail -n 40 "$log"
      fuzz_failed=$((fuzz_failed + 1))
      failed=1
    fi
  done <build-fuzz/fuzz/targets.txt
  echo "fuzz: $fuzz_passed passed, $fuzz_failed failed"
fi

if [ "$failed" = 0 ]; then rm -rf "$scratch"; fi
exit "$failed"
