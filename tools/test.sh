#!/bin/bash
# Builds everything and runs every test: the plain build (unit, integration, QEMU and
# terminal tests) and the AddressSanitizer + UndefinedBehaviorSanitizer build (unit tests
# and short fuzz runs).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

# Run as root, setup refuses a program directory that other users can change, or that lies
# below such a directory (/tmp among them). A tree there is tested from a copy in a place
# only root can change, which is removed afterwards.
trusted_chain() {
  local d=$1
  while :; do
    [ "$(stat -c %u "$d")" = 0 ] || return 1
    [ $(( 0$(stat -c %a "$d") & 022 )) = 0 ] || return 1
    [ "$d" = / ] && return 0
    d=$(dirname "$d")
  done
}
if [ "$(id -u)" = 0 ] && [ -z "${VS_TEST_COPY:-}" ] && ! trusted_chain "$top"; then
  base=/var/cache/varek-setup-tests
  mkdir -p "$base" && chmod 755 "$base"
  copy=$(mktemp -d "$base/tree.XXXXXX")
  trap 'rm -rf "$copy"' EXIT
  echo "$top lies below a directory other users can change; testing a copy in $copy" >&2
  tar -C "$top" --exclude='./build' --exclude='./build-*' -cf - . | tar -C "$copy" -xf -
  VS_TEST_COPY=1 "$copy/tools/test.sh"
  exit
fi

tools/deps.sh
jobs=${VS_JOBS:-$(nproc)}  # VS_JOBS limits the jobs on a shared machine

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVS_DEBUG_LINES=ON >/dev/null
cmake --build build -j "$jobs"

# The sanitizer build runs beside the plain tests at the lowest priority (the idle class):
# it takes the time they spend waiting on the programs, terminals and QEMU boots they
# start, and yields the processors as soon as a test wants them. Its messages go to a log,
# shown if it fails.
cmake -S . -B build-san -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVS_DEBUG_LINES=ON \
  -DVS_SANITIZE=ON -DVS_FUZZ=ON -DVS_BENCH=OFF -DVS_REALMODE=OFF -DVS_INTEGRATION_TESTS=OFF >/dev/null
san_log=build-san/build.log
set -m  # in a process group of its own, which the trap ends if the tests fail
nice -n 19 chrt --idle 0 cmake --build build-san -j "$jobs" >"$san_log" 2>&1 &
san_build=$!
set +m
trap 'kill -- -$san_build 2>/dev/null || true' EXIT
(cd build && ctest --output-on-failure -j "$jobs" --timeout 600)
if ! wait "$san_build"; then
  tail -50 "$san_log"
  echo "the sanitizer build failed (all of it: $san_log)" >&2
  exit 1
fi
trap - EXIT
tail -1 "$san_log"
(cd build-san && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j "$jobs" -L 'unit|fuzz' --timeout 600)
echo "all tests passed"
