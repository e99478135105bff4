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

# The test command on two cores, from a fresh clone of this tree's last commit (no build
# to reuse). Takes minutes; BENCH_SKIP_CI=1 leaves it out.
if [ -z "${BENCH_SKIP_CI:-}" ] && command -v taskset >/dev/null; then
  echo "== .ci/run pinned to two cores"
  clone=$(mktemp -d /var/cache/varek-bench-ci.XXXXXX 2>/dev/null || mktemp -d)
  trap 'rm -rf "$clone"' EXIT
  # The tests run the program as an unprivileged user too, which must reach the tree.
  chmod 755 "$clone"
  git clone -q "$top" "$clone/tree"
  start=$(date +%s)
  if (cd "$clone/tree" && VS_JOBS=2 taskset -c 0,1 bash .ci/run >"$clone/ci.log" 2>&1); then
    echo ".ci/run on two cores: $(( $(date +%s) - start )) s"
  else
    echo ".ci/run on two cores failed after $(( $(date +%s) - start )) s; its last lines:"
    tail -20 "$clone/ci.log"
  fi
fi
