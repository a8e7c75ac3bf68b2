#!/usr/bin/env bash
# A long evening under load: the live mode of sonavix-filter in block mode and in chunks of 256 for
# 20 minutes each, with the stages of scripts/run.sh on and two busy processes per core, through a
# private PulseAudio server (bench/measure/soundserver.sh) while a tone plays into `radio` the whole
# time. For each run: the overruns and underruns, the outages, the program's resident memory 30 s
# after its start and 10 s before its end, and the machine's own stalls: the longest wake-up of a
# real-time thread of the audio threads' priority on any core (cyclictest, rt-tests), and every
# wake-up of such a thread that came more than 10 ms late, with its time. Each xrun (the live mode
# tells them with their time under --verbose, within 0.1 s) is matched to a stall that ended within
# 0.6 s before it was told; an xrun without one is the program's own.
# A measurement tool, not a test: the figures depend on the machine, its load and the server.
#
# Usage: bench/measure/soak.sh [--bin DIR] [--minutes M] [--chunks "1024 256"] [--keep]
#   --bin DIR      where sonavix-filter is (default build/bin)
#   --minutes M    length of each run (default 20)
#   --chunks LIST  chunk sizes, 1024 for block mode (default "1024 256")
#   --keep         keep the temporary directory (logs)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
bin=$repo/build/bin
minutes=20
chunks="1024 256"
keep=0
while [ $# -gt 0 ]; do
  case $1 in
    --bin) bin=$(cd "$2" && pwd); shift 2 ;;
    --minutes) minutes=$2; shift 2 ;;
    --chunks) chunks=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "soak: unknown option $1" >&2; exit 2 ;;
  esac
done
filter=$bin/sonavix-filter
[ -x "$filter" ] || { echo "soak: $filter missing (build first)" >&2; exit 1; }
for p in sox cyclictest python3; do
  command -v $p >/dev/null || { echo "soak: $p missing (sox, rt-tests)" >&2; exit 1; }
done


tool=soak
. "$here/soundserver.sh"
rss() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0; }

# A real-time thread at priority 1 (as cyclictest -p 1) that wakes every 2 ms and writes down every
# wake-up more than 10 ms late: when (the wall clock, at its wake-up) and by how much.
cat >"$B/stalls.py" <<'PY'
import os, sys, time
os.sched_setscheduler(0, os.SCHED_FIFO, os.sched_param(1))
end = time.monotonic() + float(sys.argv[1])
out = open(sys.argv[2], "w", buffering=1)
while True:
    t = time.monotonic()
    if t >= end:
        break
    time.sleep(0.002)
    late = time.monotonic() - t - 0.002
    if late > 0.010:
        out.write("%.3f %.1f\n" % (time.time(), late * 1000))
PY
sox -q -n -r 11025 -c 1 -b 16 "$B/tone.wav" synth 60 sine 440 vol 0.3
bg bash -c "while paplay --device=radio '$B/tone.wav' 2>/dev/null; do :; done"

seconds=$((minutes * 60))
echo "soak: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), ${minutes} min per run, $(date -u '+%F %T') UTC"
printf '%-6s %5s %6s %7s %9s %9s %9s %9s %11s %s\n' chunk over under outages "rss0 kB" "rss1 kB" \
  "stall ms" "stalls>10" "xrun/stall" "xruns without a stall"
for chunk in $chunks; do
  d=$B/$chunk
  mkdir -p "$d"
  startload
  bg cyclictest -q -S -m -p 1 -i 2000 -D "$seconds" >"$d/cyclictest.txt" 2>&1
  cyc=$last
  bg python3 "$B/stalls.py" "$seconds" "$d/stalls.txt"
  st=$last
  "$filter" --live --verbose --seconds "$seconds" --chunk "$chunk" --set hum=1 --set tone-filter=1 \
    --set noise-filter=1 --set volume=1 >"$d/live.out" 2>"$d/live.err" &
  live=$!
  pids+=("$live")
  sleep 30
  rss0=$(rss "$live")
  sleep $((seconds - 40))
  rss1=$(rss "$live")
  status=0
  reap "$live" || status=$?
  reap "$cyc" || true
  reap "$st" || true
  stopload
  [ "$status" = 0 ] || { echo "soak: the live run ended with status $status:" >&2; tail "$d/live.err" >&2; }
  python3 - "$chunk" "$d" "$rss0" "$rss1" <<'PY'
import re, sys
chunk, d, rss0, rss1 = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
out = dict(l.split(": ", 1) for l in open(d + "/live.out").read().splitlines() if ": " in l)
stalls = [tuple(map(float, l.split())) for l in open(d + "/stalls.txt") if l.strip()]
cyc = [int(m) for m in re.findall(r"Max:\s*(\d+)", open(d + "/cyclictest.txt").read())]
xruns = [float(m) for m in re.findall(r"xrun at ([0-9.]+):", open(d + "/live.err").read())]
unmatched = [t for t in xruns if not any(t - 0.6 <= s <= t + 0.05 for s, _ in stalls)]
mode = chunk if chunk != "1024" else "block"
print("%-6s %5s %6s %7s %9s %9s %9s %9d %5d/%-5d %s" % (
    mode, out.get("overruns", "?"), out.get("underruns", "?"), out.get("outages", "?"), rss0, rss1,
    "%.1f" % (max(cyc) / 1000) if cyc else "-", len(stalls), len(xruns) - len(unmatched), len(xruns),
    " ".join("%.1f" % t for t in unmatched) or "-"))
PY
done
echo "soak: load $(cut -d' ' -f1-3 /proc/loadavg) at the end, $(date -u '+%F %T') UTC"
