#!/bin/bash
# run-fuzzer.sh FUZZER CORPUS_DIR SECONDS
# Runs a libFuzzer target for a short while over a scratch copy of its seed corpus.
set -eu
fuzzer=$1 corpus=$2 secs=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus"
if [ -d "$corpus" ]; then cp -r "$corpus"/. "$work/corpus/"; fi
cd "$work"
exec "$fuzzer" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 corpus
