#!/usr/bin/env bash
# Builds everything and runs every test: the whole suite, then (unless
# SFX_QUICK=1) the suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer and a short run of every fuzz target.
# SFX_JOBS sets the build and test parallelism (default: nproc).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=${SFX_JOBS:-$(nproc)}
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DSFX_BUILD_TESTS=ON -DSFX_BUILD_BENCH=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
if [ "${SFX_QUICK:-0}" != 1 ] && [ -f scripts/hardening.sh ]; then
  bash scripts/hardening.sh
fi
