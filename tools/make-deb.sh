#!/bin/bash
# Builds the Debian package varek-setup_VERSION_amd64.deb into build/ from the install
# rules (the packages it needs are installed first, as for tools/run-setup.sh).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
tools/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "${VS_JOBS:-$(nproc)}" --target dist
cd build
cpack -G DEB
ls -1 "$top"/build/varek-setup_*.deb
