#!/usr/bin/env bash
# Measures the desktop program's CPU share with the waterfall open, against the same run with it
# closed: build/bin/sonavix on its own X server (Xvfb, 96 dpi, or --scale 2) with a private
# PulseAudio server as its sound card, the demo recording (voice-like tone, whistle, hum, clicks,
# noise) playing into the receiver's side all along. The share is the program's user and system
# time over the window from /proc/<pid>/stat, as a per cent of one core; the X server's own share
# over the same window is given beside it. At the end the program says whether it lost blocks
# (overruns, underruns, waterfall rows dropped); it says nothing when it lost none.
# A measurement tool, not a test: the figures depend on the machine and its load.
#
# Usage: bench/measure/measure-waterfall.sh [--bin DIR] [--seconds S] [--scale F] [--runs N]
#   --bin DIR      where sonavix and sonavix-makedemo are (default build/bin)
#   --seconds S    the CPU window of each run (default 30)
#   --scale F      QT_SCALE_FACTOR of the program (default 1)
#   --runs N       runs of each kind, open and closed alternating (default 2)
#   --keep         keep the temporary directory
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
bin=$repo/build/bin
seconds=30
scale=1
runs=2
keep=0
while [ $# -gt 0 ]; do
  case $1 in
    --bin) bin=$(cd "$2" && pwd); shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --scale) scale=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -h | --help) sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "measure-waterfall: unknown option $1" >&2; exit 2 ;;
  esac
done
for p in "$bin/sonavix" "$bin/sonavix-makedemo"; do
  [ -x "$p" ] || { echo "measure-waterfall: $p missing (build first)" >&2; exit 1; }
done
for p in Xvfb xdotool; do
  command -v $p >/dev/null || { echo "measure-waterfall: $p missing (xvfb, xdotool)" >&2; exit 1; }
done


tool=measure-waterfall
. "$here/soundserver.sh"

# The X server: a display number of its own choosing, 96 dpi.
exec 7<> <(:)
bg Xvfb -displayfd 7 -screen 0 2400x1600x24 -dpi 96 -nolisten tcp 2>"$B/xvfb.log"
x_pid=$last
read -r -t 10 display <&7 || { echo "measure-waterfall: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$display QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=$scale

"$bin/sonavix-makedemo" --seconds 600 "$B/demo.wav" >/dev/null
bg paplay --device=radio "$B/demo.wav"

echo "measure-waterfall: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), scale $scale, $(date -u '+%F %T') UTC"
hz=$(getconf CLK_TCK)
for run in $(seq "$runs"); do
  for open in 1 0; do
    d=$B/run-$run-$open
    mkdir -p "$d"
    printf '[controls]\nwaterfall=%s\n' "$open" >"$d/sonavix.ini"
    (cd "$d" && exec "$bin/sonavix" --settings-dir "$d") >"$d/out.txt" 2>"$d/err.txt" &
    prog=$!
    pids+=("$prog")
    sleep 5  # the start-up, the sound card, the waterfall's first rows
    shown=$(xdotool search --onlyvisible --name '^Sonavix waterfall$' 2>/dev/null | head -1 || true)
    if [ "$open" = 1 ] && [ -z "$shown" ]; then echo "measure-waterfall: the waterfall did not open" >&2; exit 1; fi
    if [ "$open" = 0 ] && [ -n "$shown" ]; then echo "measure-waterfall: the waterfall opened" >&2; exit 1; fi
    a=$(ticks "$prog")
    xa=$(ticks "$x_pid")
    t0=$(date +%s.%N)
    sleep "$seconds"
    b=$(ticks "$prog")
    xb=$(ticks "$x_pid")
    t1=$(date +%s.%N)
    kill -TERM "$prog"
    reap "$prog" || true
    share=$(awk -v a="$a" -v b="$b" -v t0="$t0" -v t1="$t1" -v hz="$hz" 'BEGIN { printf "%.2f", 100 * (b - a) / hz / (t1 - t0) }')
    xshare=$(awk -v a="$xa" -v b="$xb" -v t0="$t0" -v t1="$t1" -v hz="$hz" 'BEGIN { printf "%.2f", 100 * (b - a) / hz / (t1 - t0) }')
    lost=$(grep -h 'blocks:' "$d/err.txt" || true)
    state=$([ "$open" = 1 ] && echo "open  " || echo "closed")
    echo "run $run, waterfall $state: sonavix $share % of one core, Xvfb $xshare %; ${lost:-no blocks lost}"
  done
done
