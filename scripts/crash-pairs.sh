#!/usr/bin/env bash
# The pairs of the crash walk: for every kill of a receipt's life (the single walk that the
# suite runs, tests/app/crash_walk_e2e_test.cpp), the restart recorded, then killed at each of
# its calls in turn, then started plainly while the till sells on. Long: not part of the
# suite nor of CI. Prints its time budget before it starts and its figures at the end.
#   scripts/crash-pairs.sh [BUILD_DIR] [LIFE...]
# BUILD_DIR defaults to build (configured and built if need be); the lives default to all of
# them (APlainCoffee, TheSameCoffeeDroppedWhileTheServerIsDown, AnotherAccountsReceipt,
# ACopyOnlyFolder, AJournalAppendFailingOnAFullDisk, TheFolderCopiedOntoNewInodes, ARefusedReceipt).
# CRASH_PAIRS_BUDGET: the minutes after which a life's pairs stop, told as cut short (default 45).
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
lives=("$@")
if [ ${#lives[@]} -eq 0 ]; then
  lives=(APlainCoffee TheSameCoffeeDroppedWhileTheServerIsDown AnotherAccountsReceipt ACopyOnlyFolder
         AJournalAppendFailingOnAFullDisk TheFolderCopiedOntoNewInodes ARefusedReceipt)
fi
budget=${CRASH_PAIRS_BUDGET:-45}
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8

if [ ! -x "$build/test_crash_walk" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j "$jobs" --target test_crash_walk quilmera2 quilmera2_fault_points_preload \
  quilmera2_copy_only_preload >/dev/null || exit 2

# About 37 kills a life, each followed by 15-50 kills of its restart: 600-1,800 pairs a
# life, each two or three runs of the server (about 0.5 s; several seconds for another
# account's receipt, whose writer the server waits out).
echo "crash pairs: ${#lives[@]} lives, 600-1,800 pairs each, $jobs at a time;" \
     "budget ${budget} min a life (measured: 4-15 min a life, some two hours for another account's receipt)"
out=$(mktemp -d)
started=$(date +%s)
pids=()
running=0
for life in "${lives[@]}"; do
  CRASH_PAIRS_MINUTES=$budget timeout "$((budget * 60 + 600))" "$build/test_crash_walk" --gtest_also_run_disabled_tests \
    --gtest_filter="Lives/CrashPairs.DISABLED_EveryPairOfKills/${life}" >"$out/$life.txt" 2>&1 &
  pids+=($!)
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then wait -n; running=$((running - 1)); fi
done
wait

pairs=0
failed=0
for life in "${lives[@]}"; do
  line=$(grep -a "^$life: pairs" "$out/$life.txt")
  if [ -z "$line" ]; then
    echo "$life: cut short or crashed (see $out/$life.txt)"
    failed=$((failed + 1))
    continue
  fi
  echo "$line"
  pairs=$((pairs + $(sed -E 's/.*pairs ([0-9]+).*/\1/' <<<"$line")))
  failed=$((failed + $(sed -E 's/.*failed ([0-9]+).*/\1/' <<<"$line")))
  grep -a -E "^$life: kill" "$out/$life.txt" | head -20
done
echo "crash pairs: $pairs pairs, $failed failed, $(( ($(date +%s) - started) / 60 )) min (details in $out)"
[ "$failed" -eq 0 ]
