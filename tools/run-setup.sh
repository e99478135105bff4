#!/bin/bash
# Builds setup and runs it on the demo disk in its program directory. Everything the
# build says goes to standard error, so that standard output is setup's alone
# (tools/run-setup.sh disks --json | python3 -m json.tool).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
{
  tools/deps.sh
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j "${VS_JOBS:-$(nproc)}" --target dist
} >&2
exec build/dist/setup "$@"
