#!/bin/bash
# fat_boot_qemu.sh IMAGE OUTDIR TEXT: boots IMAGE in QEMU (SeaBIOS, 300/16/63), waits for
# TEXT on the screen, presses Enter, and waits for TEXT to show a second time (the boot
# sector asks the BIOS to boot again after a key). Exit 0 when both were seen, 1 when
# not, 77 without QEMU. OUTDIR/screen.txt holds the last screen.
set -u
img=$1 out=$2 want=$3
qemu=${QEMU:-qemu-system-i386}
command -v "$qemu" >/dev/null 2>&1 || exit 77
mkdir -p "$out"
rm -f "$out/mon.in"
mkfifo "$out/mon.in"
"$qemu" -accel tcg -display none -nic none -no-reboot -monitor stdio \
  -blockdev "driver=file,node-name=f0,filename=$img" -blockdev driver=raw,node-name=r0,file=f0 \
  -device ide-hd,drive=r0,cyls=300,heads=16,secs=63,bios-chs-trans=none \
  <"$out/mon.in" >"$out/mon.log" 2>"$out/qemu.err" &
qpid=$!
exec 3>"$out/mon.in"
screen() {
  perl -0777 -ne 'print join "", map { substr($_, 0, 1) } unpack "(a2)*", $_' \
    "$out/screen.bin" 2>/dev/null | tr -c '\040-\176' ' ' | fold -w 80
}
seen() { screen | grep -cF -- "$want"; }
wait_count() {  # wait_count N: until TEXT shows N times, 15 s at most
  local deadline=$((SECONDS + 15))
  while [ $SECONDS -lt $deadline ] && kill -0 $qpid 2>/dev/null; do
    echo "pmemsave 0xb8000 4000 \"$out/screen.bin\"" >&3
    sleep 0.1
    [ "$(seen)" -ge "$1" ] && return 0
  done
  return 1
}
result=1
if wait_count 1; then
  echo "sendkey ret" >&3
  wait_count 2 && result=0
fi
echo quit >&3
exec 3>&-
wait $qpid 2>/dev/null
screen >"$out/screen.txt"
rm -f "$out/mon.in"
exit $result
