#!/bin/bash
# Builds and runs every benchmark (speed is measured here, never in the tests).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
tools/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
for b in $(find build -name '*_bench' -type f -executable | sort); do
  echo "== $b"
  "$b" "$@"
done
# The first frame of the text interface beside tput's start-up (needs tmux).
if command -v tmux >/dev/null; then
  echo "== start-up of the text interface"
  tools/bench-start.sh build/dist/setup
  echo "== keys and idle of the text interface"
  tools/bench-keys.py build/dist/setup
fi

echo "== tools/ops_bench.sh"
tools/ops_bench.sh build
