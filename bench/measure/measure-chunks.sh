#!/usr/bin/env bash
# Measures the live delay of sonavix-filter in block mode and in chunks of 64, 128, 256 and 512
# samples through a private PulseAudio server with two null sinks, `radio` (the receiver, 11025 Hz
# mono) and `speakers`: a click train played into radio for the whole run, radio.monitor and
# speakers.monitor recorded in one process on one clock (bench/measure/measure-live-rec.py), every click
# paired with its copy on the output. Each point is one live run: the delay of every click (its
# mean, and the spread from the first click to the last: a constant delay has none), the overruns
# and underruns the run prints and its CPU share, and (where rt-tests' cyclictest is installed) the
# longest a real-time thread of the same priority as the live run's audio threads waited to be
# woken on any core during the point: what the machine itself stalls, whatever a program does.
# Idle, then loaded with two busy processes per core; the chain's filters off (unity gain, no
# group delay), then the default stages on.
# A measurement tool, not a test: the figures depend on the machine, its load and the server.
#
# Usage: bench/measure/measure-chunks.sh [--bin DIR] [--seconds S] [--chunks "64 128 ..."] [--no-load]
#                                [--stages-chunks "128 1024"] [--loaded-only] [--server-realtime]
#                                [--keep]
#   --bin DIR            where sonavix-filter is (default build/bin)
#   --seconds S          length of each point (default 90)
#   --chunks LIST        chunk sizes with the filters off (default "64 128 256 512 1024";
#                        1024 is block mode)
#   --stages-chunks LIST chunk sizes with the default stages on (default "128 1024")
#   --no-load            idle points only
#   --loaded-only        loaded points only
#   --server-realtime    run the server's main thread (which takes the clients' samples) at
#                        real-time priority, as a desktop sound server's data thread runs
#   --keep               keep the temporary directory (recordings, logs)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
bin=$repo/build/bin
seconds=90
chunks="64 128 256 512 1024"
stages_chunks="128 1024"
loads="idle loaded"
keep=0
server_rt=0
while [ $# -gt 0 ]; do
  case $1 in
    --bin) bin=$(cd "$2" && pwd); shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --chunks) chunks=$2; shift 2 ;;
    --stages-chunks) stages_chunks=$2; shift 2 ;;
    --no-load) loads=idle; shift ;;
    --loaded-only) loads=loaded; shift ;;
    --server-realtime) server_rt=1; shift ;;
    --keep) keep=1; shift ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "measure-chunks: unknown option $1" >&2; exit 2 ;;
  esac
done
filter=$bin/sonavix-filter
rec=$here/measure-live-rec.py
[ -x "$filter" ] || { echo "measure-chunks: $filter missing (build first)" >&2; exit 1; }
command -v sox >/dev/null || { echo "measure-chunks: sox missing" >&2; exit 1; }


# The server, as the tests start it.
tool=measure-chunks
. "$here/soundserver.sh"
if [ "$server_rt" = 1 ]; then
  command -v chrt >/dev/null || { echo "measure-chunks: chrt missing (util-linux)" >&2; exit 1; }
  for t in /proc/"$pa_pid"/task/*; do
    [ "$(awk '{ print $41 }' "$t/stat")" = 0 ] && chrt -f -p 5 "${t##*/}" >/dev/null
  done
fi
field() { awk -F': ' -v k="$1" '$1 == k { print $2 }' "$2"; }


# The default stages, as scripts/run.sh runs them: the 50 Hz hum filter, the tone filter and the
# noise reduction's predictor. The predictor takes a click for noise, so these runs measure with
# tone bursts (30 ms of 1 kHz, which it passes) instead of clicks.
stages_on=(--set RadioGroup1=1 --set CheckBox16=1 --set CheckBox3=1)

clicks_count=$(((seconds - 6) * 2 / 3))
python3 "$rec" clicks "$B/clicks.wav" --count "$clicks_count" --interval 1.5 --lead 0.3
sox -q -n -r 11025 -c 1 -b 16 "$B/bursts.wav" synth 0.03 sine 1000 vol 0.6 fade h 0.003 0.03 0.003 \
  pad 0.3 1.17 repeat $((clicks_count - 1))

echo "measure-chunks: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), ${seconds} s per point, $(date -u '+%F %T') UTC"
printf '%-7s %-6s %-6s %9s %9s %9s %7s %6s %8s %9s %7s %7s %s\n' stages load chunk "delay ms" "min" "max" clicks over under "said ms" "cpu %" "pulse %" "stall ms"

point() {
  local stages=$1 load=$2 chunk=$3
  local d=$B/$stages-$load-$chunk
  mkdir -p "$d"
  local args=(--live --seconds $((seconds + 3)) --set TrackBardigaus=1 --chunk "$chunk")
  local probe=$B/clicks.wav
  if [ "$stages" = on ]; then
    args+=("${stages_on[@]}")
    probe=$B/bursts.wav
  fi
  [ "$load" = loaded ] && startload
  export MEASURE_OUT=$d/live.out MEASURE_ERR=$d/live.err
  bg "$filter" "${args[@]}"
  live_pid=$last
  sleep 2
  bg python3 "$rec" record "$d" --seconds $((seconds - 1)) --frag-ms 50 --source radio.monitor@11025/1 \
    --source "speakers.monitor@$speakers_spec"
  rec_pid=$last
  local stall_pid=
  if command -v cyclictest >/dev/null; then
    bg cyclictest -q -S -m -p 1 -i 2000 -D $((seconds - 2)) >"$d/cyclictest.txt" 2>&1
    stall_pid=$last
  fi
  while [ ! -e "$d/recording" ]; do kill -0 "$rec_pid" 2>/dev/null || exit 1; sleep 0.05; done
  local t0 l0 p0 t1 l1 p1
  t0=$(date +%s.%N)
  l0=$(ticks "$live_pid")
  p0=$(ticks "$pa_pid")
  paplay --device=radio "$probe"
  t1=$(date +%s.%N)
  l1=$(ticks "$live_pid")
  p1=$(ticks "$pa_pid")
  reap "$rec_pid"
  [ -n "$stall_pid" ] && { reap "$stall_pid" || true; }
  reap "$live_pid" || { echo "measure-chunks: live run failed:" >&2; cat "$d/live.err" >&2; exit 1; }
  stopload
  python3 "$rec" delay "$d" --from radio.monitor --to speakers.monitor >"$d/delay.json"
  python3 - "$d/delay.json" "$stages" "$load" "$chunk" "$((l1 - l0))" "$((p1 - p0))" "$t0" "$t1" \
    "$(getconf CLK_TCK)" "$d/live.out" "$d/cyclictest.txt" <<'PY'
import json, os, re, sys
r = json.load(open(sys.argv[1]))
stages, load, chunk = sys.argv[2:5]
lt, pt, t0, t1, hz = int(sys.argv[5]), int(sys.argv[6]), float(sys.argv[7]), float(sys.argv[8]), int(sys.argv[9])
out = dict(l.split(": ", 1) for l in open(sys.argv[10]).read().splitlines() if ": " in l)
w = t1 - t0
said = out.get("delay", "-").split(" ")[0]
mode = chunk if chunk != "1024" else "block"
stalls = [int(m) for m in re.findall(r"Max:\s*(\d+)", open(sys.argv[11]).read())] if os.path.exists(sys.argv[11]) else []
stall = "%.1f" % (max(stalls) / 1000) if stalls else "-"
if "mean_ms" in r:
    print("%-7s %-6s %-6s %9.2f %9.2f %9.2f %3d/%-3d %6s %8s %9s %7.2f %7.2f %s" % (
        stages, load, mode, r["mean_ms"], r["min_ms"], r["max_ms"], r["pairs"], r["onsets_in"],
        out.get("overruns", "?"), out.get("underruns", "?"), said, 100 * lt / hz / w, 100 * pt / hz / w,
        stall))
else:
    print("%-7s %-6s %-6s no clicks paired (%d in, %d out); over %s under %s; stall %s ms" % (
        stages, load, mode, r["onsets_in"], r["onsets_out"], out.get("overruns", "?"), out.get("underruns", "?"),
        stall))
PY
}

# The live run writes its summary and messages into the point's directory, through a wrapper that
# bg can start like any program.
filter_real=$filter
filter=$B/live.sh
cat >"$filter" <<SH
#!/usr/bin/env bash
exec "$filter_real" "\$@" >"\$MEASURE_OUT" 2>"\$MEASURE_ERR"
SH
chmod +x "$filter"
for load in $loads; do
  for chunk in $chunks; do point off "$load" "$chunk"; done
  for chunk in $stages_chunks; do point on "$load" "$chunk"; done
done
echo "measure-chunks: load $(cut -d' ' -f1-3 /proc/loadavg) at the end"
