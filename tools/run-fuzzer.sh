#!/bin/bash
# run-fuzzer.sh FUZZER CORPUS_DIR SECONDS [CRASH_DIR]
# Runs a libFuzzer target for a short while over a scratch copy of its seed corpus. An
# input that crashes it is kept in CRASH_DIR, and the output names it. A target that sees
# fewer than VS_FUZZ_MIN_COUNTERS (default 100) coverage counters fails: it would only
# be fuzzing its own harness.
set -euo pipefail
fuzzer=$1 corpus=$2 secs=$3 crashes=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus"
if [ -d "$corpus" ]; then cp -r "$corpus"/. "$work/corpus/"; fi
if [ -z "$crashes" ]; then crashes=$PWD/fuzz-crashes/$(basename "$fuzzer"); fi
mkdir -p "$crashes"
cd "$work"
status=0
"$fuzzer" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$crashes/" corpus 2>&1 | tee "$work/log" || status=$?
if [ "$status" -ne 0 ]; then
  echo "run-fuzzer: the input that failed $(basename "$fuzzer") is kept in $crashes" >&2
  exit "$status"
fi
counters=$(sed -n 's/.*Loaded [0-9]* modules *(\([0-9]*\) inline 8-bit counters).*/\1/p' "$work/log" | head -1)
if [ -z "$counters" ] || [ "$counters" -lt "${VS_FUZZ_MIN_COUNTERS:-100}" ]; then
  echo "run-fuzzer: $(basename "$fuzzer") sees ${counters:-no} coverage counters; is the code under test instrumented?" >&2
  exit 1
fi
