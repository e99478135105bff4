#!/bin/bash
# dosbox_smoke.sh LAUNCHER.COM: runs the launcher under DOSBox, headless, from a folder
# mounted as drive A: with setup.ini and ivt.dat but no archive. It must print its start
# message and the failure, wait for a key and end with errorlevel 1.
# Exit: 0 passed, 1 failed, 77 skipped (no DOSBox, or it can't run without a display).
set -u
com=$1
command -v dosbox >/dev/null 2>&1 || { echo "skipped: dosbox is not installed (tools/deps.sh)"; exit 77; }
t=$(mktemp -d) || exit 1
trap 'rm -rf "$t"' EXIT
mkdir "$t/a" "$t/home"
cp "$com" "$t/a/LAUNCHER.COM"
printf 'VarekLanguage=eng\r\nModification=prof\r\n' >"$t/a/SETUP.INI"
head -c 1024 /dev/zero >"$t/a/IVT.DAT"
printf 'x' >"$t/a/KEY.TXT"
{
  printf '[sdl]\noutput=surface\n[cpu]\ncycles=max\n[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n'
  printf '[autoexec]\nmount a "%s"\na:\n' "$t/a"
  printf 'LAUNCHER.COM 0x80 <KEY.TXT >OUT.TXT\n'
  printf 'if errorlevel 2 goto other\n'
  printf 'if errorlevel 1 echo 1 >EL.TXT\n'
  printf ':other\n'
  printf 'exit\n'
} >"$t/dosbox.conf"
# SIGTERM lets DOSBox exit cleanly; it never needs long for this.
HOME=$t/home SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
  timeout -s TERM 30 dosbox -conf "$t/dosbox.conf" >"$t/log" 2>&1
rc=$?
if [ ! -f "$t/a/OUT.TXT" ]; then
  if [ $rc -ne 0 ]; then
    echo "skipped: DOSBox could not run headless here (status $rc):"
    tail -5 "$t/log"
    exit 77
  fi
  echo "FAILED: the launcher wrote nothing"
  exit 1
fi
want=$(printf 'Starting Varek from archive [engprof.arh] for drive HD0...\r\nUnable to start Varek (1)\r\nPress Ctrl-Alt-Del to reboot...\r\n')
got=$(cat "$t/a/OUT.TXT")
if [ "$got" != "$want" ]; then
  echo "FAILED: the launcher printed:"
  od -c "$t/a/OUT.TXT" | head -20
  exit 1
fi
if [ "$(tr -d ' \r\n' <"$t/a/EL.TXT" 2>/dev/null)" != "1" ]; then
  echo "FAILED: errorlevel is not 1"
  exit 1
fi
echo "passed: start message, failure 1, errorlevel 1 under DOSBox"
