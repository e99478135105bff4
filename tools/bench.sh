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
