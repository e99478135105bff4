#!/bin/bash
# Installs the Debian packages the build and the tests need, where missing.
set -eu
pkgs="cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev
nasm qemu-system-x86 dosfstools mtools fdisk libunicorn-dev libfinal-dev libgpm-dev tmux xxd
g++-multilib util-linux console-setup-linux python3 libblkid-dev pkgconf e2fsprogs dosbox cryptsetup-bin dpkg-dev"
missing=""
for p in $pkgs; do
  dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
done
if [ -n "$missing" ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "installing:$missing" >&2
  $sudo apt-get update -qq >&2
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq $missing >&2
fi
