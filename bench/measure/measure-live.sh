#!/usr/bin/env bash
# Measures the live mode of sonavix-filter against a private PulseAudio server with two null
# sinks, `radio` (the receiver, 11025 Hz mono) and `speakers`:
#   1. the input-to-output delay: a click train played into radio, radio.monitor and
#      speakers.monitor recorded in one process on one clock (bench/measure/measure-live-rec.py);
#   2. the CPU share of the live mode with every stage on, from /proc/<pid>/stat, and the
#      server's own share over the same window;
#   3. a long run with every stage on: the blocks, overruns and underruns it prints.
# A measurement tool, not a test: the figures depend on the machine and its load.
#
# Usage: bench/measure/measure-live.sh [--bin DIR] [--delay-runs N] [--cpu-seconds S] [--long-seconds S]
#   --bin DIR          where sonavix-filter and sonavix-makedemo are (default build/bin)
#   --delay-runs N     live runs for the delay in each probe placement, 12 clicks each (default 4)
#   --cpu-seconds S    the CPU window (default 30)
#   --long-seconds S   the long run (default 300; 0 skips it)
#   --keep             keep the temporary directory (recordings, logs)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
bin=$repo/build/bin
delay_runs=4
cpu_seconds=30
long_seconds=300
keep=0
while [ $# -gt 0 ]; do
  case $1 in
    --bin) bin=$(cd "$2" && pwd); shift 2 ;;
    --delay-runs) delay_runs=$2; shift 2 ;;
    --cpu-seconds) cpu_seconds=$2; shift 2 ;;
    --long-seconds) long_seconds=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -h | --help) sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "measure-live: unknown option $1" >&2; exit 2 ;;
  esac
done
filter=$bin/sonavix-filter
rec=$here/measure-live-rec.py
for p in "$filter" "$bin/sonavix-makedemo"; do
  [ -x "$p" ] || { echo "measure-live: $p missing (build first)" >&2; exit 1; }
done


# The server, as the tests start it.
tool=measure-live
. "$here/soundserver.sh"
counts() { grep -E '^(blocks processed|overruns|underruns):' "$1" | tr '\n' ' '; }

all_on=(--set hpein=1 --set Tpein=1 --set bf1ein=1 --set bf2ein=1 --set bf1rast=1 --set bf2rast=1
  --set CheckBox9=1 --set CheckBox12=1 --set CheckBox16=1 --set CheckBox7=1 --set rauschein=1
  --set CheckBox3=1 --set CheckBox6=1 --set hpord=5 --set tpord=5 --set hpfreq=200
  --set bf2freq=1200 --set TrackBar7=9 --set TrackBar2=1500 --set RadioGroup1=1
  --set TrackBardigaus=1 --shift 100)

echo "measure-live: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), $(date -u '+%F %T') UTC"

# 1. Delay: unity gain, no filters, a click train into radio. Two ways to place the probe:
#  - "program first": the program opens its streams on an idle server and settles; then the
#    recorder joins with 50 ms fragments, which leave the sinks at the latency the program asked
#    for. This is the delay a listener gets.
#  - "probe first": the recorder runs with 5 ms fragments before the program starts, so both
#    sinks run at about 2.5 ms latency and the program meets a faster server.
# The delay of one run is constant unless the program drops or inserts audio; a run whose
# delays differ by more than a millisecond is reported as a jump.
python3 "$rec" clicks "$B/clicks.wav" --count 12 --interval 0.75
for mode in program-first probe-first; do
  for run in $(seq "$delay_runs"); do
    d=$B/delay-$mode-$run
    mkdir -p "$d"
    if [ $mode = probe-first ]; then
      bg python3 "$rec" record "$d" --seconds 14 --frag-ms 5 --source radio.monitor@11025/1 \
        --source "speakers.monitor@$speakers_spec"
      rec_pid=$last
      while [ ! -e "$d/recording" ]; do kill -0 "$rec_pid" 2>/dev/null || exit 1; sleep 0.05; done
      bg "$filter" --live --seconds 13 --set TrackBardigaus=1 >"$d/live.out" 2>"$d/live.err"
      live_pid=$last
      sleep 2
    else
      bg "$filter" --live --seconds 15 --set TrackBardigaus=1 >"$d/live.out" 2>"$d/live.err"
      live_pid=$last
      sleep 2
      bg python3 "$rec" record "$d" --seconds 12 --frag-ms 50 --source radio.monitor@11025/1 \
        --source "speakers.monitor@$speakers_spec"
      rec_pid=$last
      while [ ! -e "$d/recording" ]; do kill -0 "$rec_pid" 2>/dev/null || exit 1; sleep 0.05; done
      sleep 0.5
    fi
    pactl list sink-inputs >"$d/sink-inputs.txt"
    pactl list sinks >"$d/sinks.txt"
    paplay --device=radio "$B/clicks.wav"
    reap "$rec_pid"
    reap "$live_pid" || { echo "measure-live: live run failed:" >&2; cat "$d/live.err" >&2; exit 1; }
    python3 "$rec" delay "$d" --from radio.monitor --to speakers.monitor >"$d/delay.json"
    line=$(python3 - "$d/delay.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))
if "mean_ms" not in r:
    print("no pairs: %d onsets in, %d out, peaks %s / %s" % (r["onsets_in"], r["onsets_out"], r["peak_in"], r["peak_out"]))
else:
    jump = " JUMP: %s" % r["delays_ms"] if r["max_ms"] - r["min_ms"] > 1 else ""
    print("%d/%d clicks: mean %.2f ms, min %.2f, max %.2f, sd %.3f%s; sink latencies radio %.1f ms, speakers %.1f ms"
          % (r["pairs"], r["onsets_in"], r["mean_ms"], r["min_ms"], r["max_ms"], r["sd_ms"], jump,
             r["sink_latency_in_ms"], r["sink_latency_out_ms"]))
PY
)
    echo "delay $mode run $run: $line; $(counts "$d/live.out")"
  done
done
python3 - "$B"/delay-program-first-*/delay.json -- "$B"/delay-probe-first-*/delay.json <<'PY'
import json, math, sys
files = sys.argv[1:]
cut = files.index("--")
block = 1024 / 11025 * 1e3
for name, group in (("program first", files[:cut]), ("probe first", files[cut + 1:])):
    d, firsts, jumps = [], [], 0
    for f in group:
        r = json.load(open(f))
        x = r.get("delays_ms", [])
        d += x
        if x:
            firsts.append(x[0])
            jumps += max(x) - min(x) > 1
    if not d:
        print("1. delay (%s): no click found in the output" % name)
        continue
    m = sum(d) / len(d)
    sd = math.sqrt(sum((v - m) ** 2 for v in d) / len(d))
    print("1. delay (%s): mean %.2f ms, sd %.2f ms, range %.2f .. %.2f ms over %d clicks in %d runs (%d with a jump)"
          % (name, m, sd, min(d), max(d), len(d), len(group), jumps))
    print("   = one block %.2f ms + server buffering %.2f ms (%.0f frames at 11025 Hz); first clicks of the runs: %s"
          % (block, m - block, (m - block) * 11.025, ", ".join("%.1f" % v for v in firsts)))
PY

# A long noisy signal for the loaded runs: the demo recording (voice-like tone, whistle, hum,
# clicks, noise), long enough for both runs.
signal_seconds=$((cpu_seconds > long_seconds ? cpu_seconds : long_seconds))
signal_seconds=$((signal_seconds + 30))
"$bin/sonavix-makedemo" --seconds "$signal_seconds" "$B/signal.wav" >/dev/null

# 2. CPU with every stage on.
bg paplay --device=radio "$B/signal.wav"
play_pid=$last
bg "$filter" --live --seconds $((cpu_seconds + 4)) "${all_on[@]}" >"$B/cpu.out" 2>"$B/cpu.err"
live_pid=$last
sleep 2
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
t0=$(date +%s.%N)
l0=$(ticks "$live_pid")
p0=$(ticks "$pa_pid")
sleep "$cpu_seconds"
t1=$(date +%s.%N)
l1=$(ticks "$live_pid")
p1=$(ticks "$pa_pid")
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
reap "$live_pid" || { echo "measure-live: live run failed:" >&2; cat "$B/cpu.err" >&2; exit 1; }
hz=$(getconf CLK_TCK)
awk -v l="$((l1 - l0))" -v p="$((p1 - p0))" -v hz="$hz" -v t0="$t0" -v t1="$t1" -v s="$cpu_seconds" \
  -v lb="$load_before" -v la="$load_after" 'BEGIN {
    w = t1 - t0
    printf "2. CPU over %.1f s, every stage on: live mode %.2f %% of one core (%d ticks), pulseaudio %.2f %% (%d ticks); load %s -> %s\n",
      w, 100 * l / hz / w, l, 100 * p / hz / w, p, lb, la }'
echo "   the CPU run printed: $(counts "$B/cpu.out")"

# 3. The long run with every stage on, the signal still playing.
if [ "$long_seconds" -gt 0 ]; then
  kill -0 "$play_pid" 2>/dev/null || { bg paplay --device=radio "$B/signal.wav"; play_pid=$last; }
  "$filter" --live --seconds "$long_seconds" "${all_on[@]}" >"$B/long.out" 2>"$B/long.err" ||
    { echo "measure-live: long run failed:" >&2; cat "$B/long.err" >&2; exit 1; }
  echo "3. ${long_seconds} s with every stage on: $(counts "$B/long.out")(expected blocks about $((long_seconds * 11025 / 1024)))"
  grep -v -i -E 'jack|cannot find card|^sonavix-filter: live from' "$B/long.err" | head -5 | sed 's/^/   stderr: /' || true
fi
echo "measure-live: load $(cut -d' ' -f1-3 /proc/loadavg) at the end"
