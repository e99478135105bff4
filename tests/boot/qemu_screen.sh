#!/bin/bash
# qemu_screen.sh TEXT TIMEOUT_S OUTDIR -- QEMU-ARGS...
# Boots QEMU headless (TCG, SeaBIOS) and polls the VGA text buffer through the
# HMP monitor until TEXT appears or the time is up, then quits QEMU.
# Leaves OUTDIR/screen.txt (80 columns a line), OUTDIR/regs.txt and OUTDIR/ivt.bin (the
# interrupt vector table at the end).
# Exit: 0 when TEXT was seen, 1 when not, 2 on a usage error, 77 without QEMU.
set -u
if [ $# -lt 4 ] || [ "$4" != "--" ]; then
  echo "usage: qemu_screen.sh TEXT TIMEOUT_S OUTDIR -- QEMU-ARGS..." >&2
  exit 2
fi
want=$1 limit=$2 out=$3
shift 4
qemu=${QEMU:-qemu-system-i386}
command -v "$qemu" >/dev/null 2>&1 || { echo "$qemu not found" >&2; exit 77; }

mkdir -p "$out"
rm -f "$out/mon.in" "$out/screen.bin"
mkfifo "$out/mon.in"
"$qemu" -accel tcg -display none -nic none -no-reboot -monitor stdio "$@" \
  <"$out/mon.in" >"$out/mon.log" 2>"$out/qemu.err" &
qpid=$!
exec 3>"$out/mon.in"

screen() {
  perl -0777 -ne 'print join "", map { substr($_, 0, 1) } unpack "(a2)*", $_' \
    "$out/screen.bin" 2>/dev/null | tr -c '\040-\176' ' ' | fold -w 80
}

found=1
deadline=$((SECONDS + limit))
while [ $SECONDS -lt $deadline ] && kill -0 $qpid 2>/dev/null; do
  # Quoted: a bare /path is parsed as a division by the monitor.
  echo "pmemsave 0xb8000 4000 \"$out/screen.bin\"" >&3
  sleep 0.1
  if screen | grep -qF -- "$want"; then found=0; break; fi
done
if kill -0 $qpid 2>/dev/null; then
  echo "pmemsave 0 1024 \"$out/ivt.bin\"" >&3
  # The text shows before the program's last BIOS call returns, and a timer interrupt
  # wakes a halted CPU: dump the registers again until a dump finds it halted (up to 5 s).
  regs_at=0
  for _ in $(seq 10); do
    regs_at=$(stat -c %s "$out/mon.log")
    echo "info registers" >&3
    for _ in $(seq 30); do  # up to 3 s on a busy machine
      sleep 0.1
      tail -c +$((regs_at + 1)) "$out/mon.log" | grep -qa 'EIP=' && break
    done
    tail -c +$((regs_at + 1)) "$out/mon.log" | grep -qa 'HLT=1' && break
    sleep 0.2
  done
  echo quit >&3
fi
exec 3>&-
wait $qpid 2>/dev/null
screen >"$out/screen.txt"
tail -c +$((${regs_at:-0} + 1)) "$out/mon.log" | tr -d '\033' | grep -a -E '^(EAX|ESI|EIP|ES |CS |SS |DS )' >"$out/regs.txt"
rm -f "$out/mon.in"
exit $found
