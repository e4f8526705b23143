#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang (in build-fuzz) and runs each one for SECONDS
# (default 60), as many at once as there are cores, each from a copy of its seeds in
# fuzz/corpus/<target>/ and with the words of fuzz/<target>.dict where there is one.
# A crash, a broken property, a leak or a hang fails the script, which prints the target's
# report and the input that did it.
#
#     scripts/fuzz.sh [SECONDS] [TARGET...]   (targets by name, e.g. bmp epson_web;
#                                              FUZZ_JOBS=n runs n at a time)
#     scripts/fuzz.sh --build-only             (builds the targets, runs none)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${FUZZ_JOBS:-$(nproc)}

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DQUILMERA2_FUZZ=ON
cmake --build build-fuzz -j "$jobs"
[ "${1:-}" = --build-only ] && exit 0
seconds=${1:-60}
shift || true

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for source in fuzz/*_fuzz.cpp; do
    name=$(basename "$source" .cpp)
    targets+=("${name%_fuzz}")
  done
fi

# Scratch room for the growing corpora and the targets' own files; in memory where there is
# some, as the INI target writes (and syncs) a file on every run.
base=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
scratch=$(mktemp -d "$base/quilmera2-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

run() {
  local name=$1 dir="$scratch/$1"
  mkdir -p "$dir/corpus" "$dir/tmp"
  if [ -d "fuzz/corpus/$name" ]; then cp -r "fuzz/corpus/$name/." "$dir/corpus/"; fi
  local rc=0 options=()
  if [ -f "fuzz/$name.dict" ]; then options+=("-dict=fuzz/$name.dict"); fi
  TMPDIR="$dir/tmp" UBSAN_OPTIONS=print_stacktrace=1 \
    "build-fuzz/fuzz/${name}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$dir/" -print_final_stats=1 "${options[@]}" "$dir/corpus" >"$dir/log" 2>&1 || rc=$?
  echo "$rc" >"$dir/rc"
}

echo "Fuzzing ${targets[*]} for $seconds s each, $jobs at a time"
for name in "${targets[@]}"; do
  [ -x "build-fuzz/fuzz/${name}_fuzz" ] || { echo "No fuzz target named $name"; exit 2; }
done
for name in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run "$name" &
done
wait

failed=()
for name in "${targets[@]}"; do
  if [ "$(cat "$scratch/$name/rc")" = 0 ]; then
    echo "  $name: $(grep -o 'Done [0-9]* runs in [0-9]* second' "$scratch/$name/log" | tail -1)s"
  else
    failed+=("$name")
  fi
done

for name in "${failed[@]}"; do
  dir="$scratch/$name"
  echo "=============================== $name FAILED"
  grep -v -E '^(#[0-9]+|INFO:|MS:|Base64:)' "$dir/log" | tail -n 80
  for input in "$dir"/crash-* "$dir"/leak-* "$dir"/timeout-* "$dir"/oom-*; do
    [ -e "$input" ] || continue
    echo "--------------- input $(basename "$input") ($(stat -c %s "$input") bytes):"
    od -A x -t x1z -v "$input"
  done
done
[ ${#failed[@]} -eq 0 ] || { echo "Fuzzing found faults in: ${failed[*]}"; exit 1; }
echo "Fuzzing found nothing."
