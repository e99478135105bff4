#!/bin/bash
# Start-up of the text interface: milliseconds from starting setup in a tmux pane to its
# first frame (the header on the screen), beside the same measure for tput, which only
# reads the terminfo entry and prints. Medians of RUNS runs (default 15), under tmux's own
# TERM and under each of TERMS (default: xterm-256color screen linux):
#   tools/bench-start.sh [build/dist/setup]
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
setup=${1:-$top/build/dist/setup}
runs=${RUNS:-15}
# Run as root, setup refuses directories others can change, /tmp among them.
if [ "$(id -u)" = 0 ]; then mkdir -p /var/cache/varek-setup-bench; work=$(mktemp -d /var/cache/varek-setup-bench/start.XXXXXX)
else work=$(mktemp -d); fi
trap 'tmux -S "$work/sock" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir "$work/prog"
cp "$(dirname "$setup")"/message.eng "$work/prog/"
printf 'TimesOpened = 5\n' > "$work/prog/setup.ini"
truncate -s 64M "$work/disk.img"
tmux="tmux -S $work/sock -f /dev/null"
$tmux new-session -d -s idle -x 80 -y 25 "sleep 600"

# Milliseconds until `marker` shows in a new pane running `cmd`.
first_frame() {
    local cmd=$1 marker=$2 start now
    start=$(date +%s%N)
    $tmux new-window -d -t idle: -n run "$cmd"
    while :; do
        if $tmux capture-pane -p -t idle:run 2>/dev/null | grep -q -- "$marker"; then break; fi
        now=$(date +%s%N)
        if (( (now - start) > 5000000000 )); then echo "timeout" >&2; break; fi
    done
    now=$(date +%s%N)
    $tmux kill-window -t idle:run 2>/dev/null || true
    echo $(( (now - start) / 1000000 ))
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# `env` with no assignment keeps tmux's TERM.
for term in "" ${TERMS-xterm-256color screen linux}; do
    set_term=${term:+TERM=$term}
    s=$(for ((i = 0; i < runs; i++)); do
        first_frame "env $set_term $setup --dir $work/prog --disk $work/disk.img" "Varek Setup"; done | median)
    t=$(for ((i = 0; i < runs; i++)); do
        first_frame "env $set_term tput clear; echo READY-MARK; sleep 5" "READY-MARK"; done | median)
    name=${term:-$($tmux show-options -gv default-terminal) (tmux)}
    echo "TERM=$name: first frame of setup ${s} ms, tput start-up ${t} ms (medians of $runs)"
done
