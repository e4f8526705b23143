#!/usr/bin/env bash
# What the crash walk of the suite (tests/app/crash_walk_e2e_test.cpp) leaves out, for every
# life: the pairs, for every kill of the first run (the suite walks the restarts only after
# the kills that leave a file aside, one restart for each thing the restart does) the restart
# recorded, then killed at each of its calls in turn, then started plainly while the till
# sells on; and the power cuts, the first run cut at each of its calls and, after each cut
# that leaves a file aside, the restart cut at each of its calls, where a cut also takes back
# what was not synced (each file cut to its length at its last sync, a create, rename, link or
# removal not followed by its folder's sync undone, unless the till has acted on that name
# since), each cut twice: the till's last look right before the call cut, and right after it
# (what the call left, seen before it is lost); and the kills after the till's acts, where the
# server met what the till did right before one of its calls (a receipt of the till's caught by
# the move aside, say), the server killed right after each of its calls from there to the end of
# the run (the suite kills it only up to its next journal record). Long: not part of the suite
# nor of CI.
# Prints its time budget before it starts and its figures at the end.
#   scripts/crash-pairs.sh [BUILD_DIR] [LIFE...]
# BUILD_DIR defaults to build (configured and built if need be); the lives default to all of
# them (APlainCoffee, TheSameCoffeeDroppedWhileTheServerIsDown, AnotherAccountsReceipt,
# ACopyOnlyFolder, AJournalAppendFailingOnAFullDisk, TheFolderCopiedOntoNewInodes, ARefusedReceipt,
# TheTillRenamingItsNextOverTheAnsweredOne, TheTillWritingInPlace, TheTillDroppingWhileAFileLiesAside,
# TheTillRenamingItsNextOverACopyPutBack, TheTillRenamingAnotherSaleOverTheAnsweredOne).
# CRASH_PAIRS_BUDGET: the minutes after which a life's pairs, its power cuts, and its kills after
# the till's acts stop, told as cut short (default 45 each).
# CRASH_PAIRS_WALKS: any of "pairs", "power" and "acts" (the default, "pairs power acts"); the
# kills after the till's acts walk only the lives where the till acts.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
lives=("$@")
if [ ${#lives[@]} -eq 0 ]; then
  lives=(APlainCoffee TheSameCoffeeDroppedWhileTheServerIsDown AnotherAccountsReceipt ACopyOnlyFolder
         AJournalAppendFailingOnAFullDisk TheFolderCopiedOntoNewInodes ARefusedReceipt
         TheTillRenamingItsNextOverTheAnsweredOne TheTillWritingInPlace TheTillDroppingWhileAFileLiesAside
         TheTillRenamingItsNextOverACopyPutBack TheTillRenamingAnotherSaleOverTheAnsweredOne)
fi
budget=${CRASH_PAIRS_BUDGET:-45}
walks=${CRASH_PAIRS_WALKS:-pairs power acts}
tests=()
for w in $walks; do
  case $w in
    pairs) tests+=(DISABLED_EveryPairOfKills) ;;
    power) tests+=(DISABLED_EveryPowerCut) ;;
    acts) tests+=(DISABLED_EveryKillAfterTheTillsAct) ;;
    *) echo "unknown walk $w (pairs, power or acts)" >&2; exit 2 ;;
  esac
done
# CRASH_PAIRS_JOBS: how many run at a time (default: the processors, at most 8).
jobs=${CRASH_PAIRS_JOBS:-$(nproc)}
[ "$jobs" -gt 8 ] && jobs=8

if [ ! -x "$build/test_crash_walk" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j "$jobs" --target test_crash_walk quilmera2 quilmera2_fault_points_preload \
  quilmera2_copy_only_preload >/dev/null || exit 2

# About 37 kills a life, each followed by 15-50 kills of its restart: 600-1,800 pairs a
# life, each two or three runs of the server (about 0.5 s; several seconds for another
# account's receipt, whose writer the server waits out). About 30 power cuts of the first run
# and 13-25 of each restart after a cut that leaves a file aside, each at two moments: 90-240
# cuts a life (measured: 1-3 min a life, 6 for another account's receipt). Where the till acts,
# 16-34 kills after its acts (measured: 23-38 s a life).
echo "crash pairs: ${#lives[@]} lives, ${walks}: 600-1,800 pairs, 90-240 power cuts and up to 40 kills after the till's acts each, $jobs at a time;" \
     "budget ${budget} min a life for each (measured: 4-15 min a life, some two hours for another account's receipt)"
out=$(mktemp -d)
started=$(date +%s)
pids=()
running=0
for life in "${lives[@]}"; do
  for t in "${tests[@]}"; do
    CRASH_PAIRS_MINUTES=$budget timeout "$((budget * 60 + 600))" "$build/test_crash_walk" --gtest_also_run_disabled_tests \
      --gtest_filter="Lives/CrashPairs.${t}/${life}" >"$out/$life.$t.txt" 2>&1 &
    pids+=($!)
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then wait -n; running=$((running - 1)); fi
  done
done
wait

pairs=0
cuts=0
actKills=0
failed=0
for life in "${lives[@]}"; do
  for t in "${tests[@]}"; do
    what=pairs
    [ "$t" = DISABLED_EveryPowerCut ] && what="power cuts"
    [ "$t" = DISABLED_EveryKillAfterTheTillsAct ] && what="kills after acts"
    line=$(grep -a "^$life: $what " "$out/$life.$t.txt")
    if [ -z "$line" ]; then
      echo "$life: $what cut short or crashed (see $out/$life.$t.txt)"
      failed=$((failed + 1))
      continue
    fi
    echo "$line"
    n=$(sed -E "s/.*$what ([0-9]+).*/\1/" <<<"$line")
    case $what in
      pairs) pairs=$((pairs + n)) ;;
      "power cuts") cuts=$((cuts + n)) ;;
      *) actKills=$((actKills + n)) ;;
    esac
    failed=$((failed + $(sed -E 's/.*failed ([0-9]+).*/\1/' <<<"$line")))
    grep -a -E "^$life: (kill-|power-cut|the till acting)" "$out/$life.$t.txt" | head -20
  done
done
echo "crash pairs: $pairs pairs, $cuts power cuts, $actKills kills after the till's acts, $failed failed, $(( ($(date +%s) - started) / 60 )) min (details in $out)"
[ "$failed" -eq 0 ]
