#!/bin/bash
# The long operations beside the tools that do the same work, on sparse image files:
#   format   a 32 GiB FAT32 partition: setup format against mkfs.fat -F 32 (target: at most half its time)
#   move     1 GiB within an image: setup move against dd bs=1M conv=notrunc and sfdisk --move-data
#   short    moves over their own source (32 MiB by 8 sectors, 128 KiB, 1 MiB; 1 GiB by
#            1 MiB) against sfdisk --move-data (target: at most 1.5 times its time)
#   cold     1 GiB up and down by 1 GiB from a cold cache against dd conv=notrunc,fsync
#            (target: at most 1.05 times its time)
#   check    the surface check of setup format --check against dd reading the partition
# and the peak resident memory of each setup run. Usage: tools/ops_bench.sh [BUILD_DIR];
# OPS="short cold" runs only the sections named.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
# Run as root, setup refuses directories others can change, /tmp among them.
if [ "$(id -u)" = 0 ]; then mkdir -p /var/cache/varek-setup-bench; work=$(mktemp -d /var/cache/varek-setup-bench/ops.XXXXXX)
else work=$(mktemp -d "${TMPDIR:-/tmp}/ops_bench.XXXXXX"); fi
trap 'rm -rf "$work"' EXIT
cp -r "$build/dist" "$work/prog"
rm -f "$work/prog/demo.img"
echo "TimesOpened = 4" >>"$work/prog/setup.ini"
img=$work/disk.img

# seconds and peak RSS (KiB) of a command: "S KIB"
measure() {
  local t0 t1 out
  t0=$(date +%s.%N)
  out=$(/usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -1)
  t1=$(date +%s.%N)
  echo "$(echo "$t1 - $t0" | bc -l) $out"
}
setup=("$work/prog/setup" --dir "$work/prog" --disk "$img")
table() {  # table START SIZE TYPE (sectors)
  printf 'label: dos\nstart=%s, size=%s, type=%s\n' "$1" "$2" "$3" | sfdisk -q "$img" >/dev/null
}
fresh() {  # fresh SIZE_GIB: a new sparse image
  rm -f "$img"
  truncate -s "$1G" "$img"
}
wanted() { [ -z "${OPS:-}" ] || [[ " $OPS " == *" $1 "* ]]; }
ratio() { echo "scale=2; $1 / $2" | bc -l; }
# best of three: "S KIB" with the shortest time; PREPARE runs before each try
best() {
  local prepare=$1 best_t="" best_m=0 t m
  shift
  for _ in 1 2 3; do
    $prepare
    read -r t m < <(measure "$@")
    if [ -z "$best_t" ] || [ "$(echo "$t < $best_t" | bc -l)" = 1 ]; then best_t=$t; fi
    [ "$m" -gt "$best_m" ] && best_m=$m
  done
  echo "$best_t $best_m"
}

if wanted format; then
echo "== format: 32 GiB FAT32"
prepare_format() { fresh 33; table 2048 67108864 c; }
read -r ours ours_rss < <(best prepare_format "${setup[@]}" format 0 --yes)
read -r peer _ < <(best prepare_format mkfs.fat -F 32 --offset 2048 "$img" $((67108864 / 2)))
printf 'setup format %.3f s (peak RSS %d KiB), mkfs.fat %.3f s, time ratio %s (target <= 0.5)\n' \
  "$ours" "$ours_rss" "$peer" "$(ratio "$ours" "$peer")"

fi
if wanted move; then
echo "== move: 1 GiB to a place that does not overlap"
# Each tool starts from the same image: the partition's data written and synced, the
# destination not yet allocated.
head -c 1G /dev/urandom >"$work/data.bin"
prepare_move() {
  fresh 3
  table 2048 2097152 83
  dd if="$work/data.bin" of="$img" bs=1M seek=1 conv=notrunc status=none
  sync
}
read -r ours ours_rss < <(best prepare_move "${setup[@]}" move 0 --to $((2048 + 2097152)) --yes)
read -r dd_time _ < <(best prepare_move dd if="$img" of="$img" bs=1M skip=1 seek=1025 count=1024 conv=notrunc status=none)
read -r dd_sync _ < <(best prepare_move dd if="$img" of="$img" bs=1M skip=1 seek=1025 count=1024 conv=notrunc,fsync status=none)
read -r sf_time _ < <(best prepare_move sh -c "echo '$((2048 + 2097152)),' | sfdisk -q --no-reread --no-tell-kernel --move-data='$work/move.log' -N 1 '$img'")
printf 'setup move %.3f s (peak RSS %d KiB), dd %.3f s (with fsync %.3f s), sfdisk --move-data %.3f s\n' \
  "$ours" "$ours_rss" "$dd_time" "$dd_sync" "$sf_time"
printf 'throughput against dd %s (target >= 0.95), against dd with fsync %s, against sfdisk %s\n' \
  "$(ratio "$dd_time" "$ours")" "$(ratio "$dd_sync" "$ours")" "$(ratio "$sf_time" "$ours")"
rm -f "$work/data.bin"

fi
if wanted short; then
echo "== move over its own source, beside sfdisk --move-data"
# A partition of SIZE sectors at 2048 moved up by BY sectors; the same image for each tool.
short_move() {  # short_move LABEL SIZE BY
  local size=$2 by=$3
  prepare_short() {
    fresh 3
    table 2048 "$size" 83
    dd if="$work/data.bin" of="$img" bs=1M seek=1 count=$((size / 2048)) conv=notrunc status=none
    sync
  }
  read -r ours _ < <(best prepare_short "${setup[@]}" move 0 --to $((2048 + by)) --yes)
  read -r sf _ < <(best prepare_short sh -c "rm -f '$work/move.log'; echo '$((2048 + by)),' | sfdisk -q --no-reread --no-tell-kernel --move-data='$work/move.log' -N 1 '$img'")
  printf '%-22s setup %.3f s, sfdisk %.3f s, time ratio %s (target <= 1.5)\n' "$1" "$ours" "$sf" "$(ratio "$ours" "$sf")"
}
head -c 1G /dev/urandom >"$work/data.bin"
short_move "32 MiB by 8 sectors" 65536 8
short_move "32 MiB by 128 KiB" 65536 256
short_move "32 MiB by 1 MiB" 65536 2048
short_move "1 GiB by 1 MiB" 2097152 2048

fi
if wanted cold; then
echo "== 1 GiB by 1 GiB from a cold cache, beside dd conv=notrunc,fsync"
cold_move() {  # cold_move LABEL FROM TO (sectors)
  local from=$2 to=$3
  prepare_cold() {
    fresh 3
    table "$from" 2097152 83
    dd if="$work/data.bin" of="$img" bs=1M seek=$((from / 2048)) conv=notrunc status=none
    sync
    dd if="$img" iflag=nocache count=0 status=none  # this image's pages leave the cache
  }
  read -r ours _ < <(best prepare_cold "${setup[@]}" move 0 --to "$to" --yes)
  read -r peer _ < <(best prepare_cold dd if="$img" of="$img" bs=1M skip=$((from / 2048)) seek=$((to / 2048)) count=1024 conv=notrunc,fsync status=none)
  printf '%-22s setup %.3f s, dd %.3f s, time ratio %s (target <= 1.05)\n' "$1" "$ours" "$peer" "$(ratio "$ours" "$peer")"
}
[ -f "$work/data.bin" ] || head -c 1G /dev/urandom >"$work/data.bin"
cold_move "up" 2048 $((2048 + 2097152))
cold_move "down" $((2048 + 2097152)) 2048
rm -f "$work/data.bin"

fi
if wanted check; then
echo "== surface check: 1 GiB FAT32"
fresh 3
table 2048 2097152 c
dd if=/dev/urandom of="$img" bs=1M seek=1 count=1024 conv=notrunc status=none
nothing() { :; }
read -r plain _ < <(best nothing "${setup[@]}" format 0 --yes)
read -r checked check_rss < <(best nothing "${setup[@]}" format 0 --yes --check)
read -r dd_read _ < <(best nothing dd if="$img" of=/dev/null bs=1M skip=1 count=1024 status=none)
check=$(echo "$checked - $plain" | bc -l)
printf 'surface check %.3f s (peak RSS %d KiB), dd reading %.3f s, throughput ratio %s (target >= 0.95)\n' \
  "$check" "$check_rss" "$dd_read" "$(ratio "$dd_read" "$check")"
fi
