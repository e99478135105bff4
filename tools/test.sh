#!/bin/bash
# Builds everything and runs every test: the plain build (unit, integration, QEMU and
# terminal tests) and the AddressSanitizer + UndefinedBehaviorSanitizer build (unit tests
# and short fuzz runs).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
tools/deps.sh
jobs=${VS_JOBS:-$(nproc)}  # VS_JOBS limits the jobs on a shared machine

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs" --timeout 600)

cmake -S . -B build-san -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DVS_SANITIZE=ON -DVS_FUZZ=ON -DVS_BENCH=OFF -DVS_REALMODE=OFF >/dev/null
cmake --build build-san -j "$jobs"
(cd build-san && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j "$jobs" -L 'unit|fuzz' --timeout 600)
echo "all tests passed"
