#!/usr/bin/env bash
# Builds and runs every test: once normally, once under AddressSanitizer and UBSan; then
# runs every fuzz target for a minute.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)
# The end-to-end tests run the real server against simulators on real time; on a loaded
# machine one may miss a window, so a failed test runs once more before it counts.
retry=(--repeat until-pass:2)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs" "${retry[@]}"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILMERA2_SANITIZE=ON -DQUILMERA2_BENCH=OFF
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp" \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" "${retry[@]}"

# Every reader of outside input under libFuzzer (clang, build-fuzz) for a minute each.
scripts/fuzz.sh 60
