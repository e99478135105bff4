#!/bin/bash
# Clones this repository into a directory closed to other users (as a clone in root's
# home is), builds there and runs the tests that drop to an unprivileged user:
#   tools/check-clone.sh
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
chmod 700 "$home"
git clone -q "$top" "$home/clone"
cd "$home/clone"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "${VS_JOBS:-$(nproc)}" --target dist startup_test cli_program_test >/dev/null
(cd build && ctest --output-on-failure -R 'StartupTest|ClosedBuild|InstalledCopy')
echo "the tests pass in a clone under a closed directory"
