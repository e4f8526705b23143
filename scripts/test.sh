#!/usr/bin/env bash
# Builds and runs every test: once normally, once under AddressSanitizer and UBSan; then
# runs every fuzz target for half a minute.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)
# The end-to-end tests run the real server against simulators on real time; on a loaded
# machine one may miss a window, so a failed test runs once more before it counts.
retry=(--repeat until-pass:2)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"

# The sanitizer build, then the fuzz targets' build, compile while the tests run: most tests
# wait on their registers and leave the cores idle, and at the lowest priority (of processor
# and disk) the builds take only what the tests leave.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILMERA2_SANITIZE=ON -DQUILMERA2_BENCH=OFF
low=(nice -n 19)
if ionice -c 3 true 2>/dev/null; then low+=(ionice -c 3); fi
builds=$(mktemp -d)
trap 'rm -rf "$builds"' EXIT
(
  "${low[@]}" cmake --build build-asan -j "$jobs" >"$builds/asan.log" 2>&1 || { echo 1 >"$builds/asan.rc"; exit; }
  echo 0 >"$builds/asan.rc"
  "${low[@]}" scripts/fuzz.sh --build-only >"$builds/fuzz.log" 2>&1 && echo 0 >"$builds/fuzz.rc" || echo 1 >"$builds/fuzz.rc"
) &
behind=$!
# Waits for the build of `name` (asan, fuzz); its output, and the end of the run, if it failed.
built() {
  while [ ! -e "$builds/$1.rc" ] && kill -0 "$behind" 2>/dev/null; do sleep 2; done
  if [ "$(cat "$builds/$1.rc" 2>/dev/null)" != 0 ]; then
    cat "$builds/$1.log"
    echo "The $1 build failed."
    exit 1
  fi
}

status=0
ctest --test-dir build --output-on-failure -j "$jobs" "${retry[@]}" || status=$?

built asan
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp" \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" "${retry[@]}" || status=$?

# Every reader of outside input under libFuzzer (clang, build-fuzz) for half a minute each.
built fuzz
wait "$behind"
scripts/fuzz.sh 30 || status=$?
exit "$status"
