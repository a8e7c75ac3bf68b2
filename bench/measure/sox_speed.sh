#!/usr/bin/env bash
# The filter bank's speed against sox on the same work, in one run.
#
#   bench/measure/sox_speed.sh [BUILD_DIR] [MINUTES] [ROUNDS]     (defaults: build, 10, 5)
#
# The work: a high-pass at 200 Hz and a low-pass at 3000 Hz, both biquads (sonavix-filter's IIR
# bank with one section each, sox's two-pole highpass and lowpass), then a 513-tap FIR band-pass
# 1000..2000 Hz with a band-stop 1700..1800 Hz in it (our FIR bank: one filter of 513 taps). sox
# runs it twice over: as "sinc+bandreject" (one 513-tap sinc band-pass and its biquad band-reject,
# the least sox can do for it) and as "two sincs" (a 513-tap sinc band-pass and a 513-tap sinc
# band-stop, the response ours has). Inputs: MINUTES of pink noise, and the same noise with a
# 1 kHz sine at a quarter of full scale added; mono 16-bit WAV at 11025 Hz in and out, for both
# tools.
#
# Each command runs ROUNDS times, interleaved with the others, and its best wall time counts (a
# shared machine only ever slows a run down). The ratio is sox's best time over ours: above 1, we
# are faster. A last line gives the same for the filters' own share: each time less that of a run
# with no filter on (sonavix-filter at unity gain with nothing switched on, which still runs the
# chain's measurements and conversions; sox copying the file). Needs sox (scripts/install-deps.sh
# installs it).
set -euo pipefail

build=${1:-build}
minutes=${2:-10}
rounds=${3:-5}
bin=$(cd "$build/bin" && pwd)
command -v sox >/dev/null || { echo "sox is missing: run scripts/install-deps.sh" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

seconds=$((minutes * 60))
sox -q -n -r 11025 -c 1 -b 16 "$work/pink.wav" synth "$seconds" pinknoise vol 0.5
sox -q -n -r 11025 -c 1 -b 16 "$work/tone.wav" synth "$seconds" sine 1000 vol 0.25
sox -q -m -v 1 "$work/pink.wav" -v 1 "$work/tone.wav" "$work/pinksine.wav"

ours() {  # IN OUT
  "$bin/sonavix-filter" --quiet --set volume=1 \
    --set highpass=1 --set highpass-order=1 --set highpass-freq=200 \
    --set lowpass=1 --set lowpass-order=1 --set lowpass-freq=3000 \
    --set fir-length=9 \
    --set fir-band1=1 --set fir-band1-absolute=1 --set fir-band1-freq=1500 --set fir-band1-width=50 \
    --set fir-band2=1 --set fir-band2-stop=1 --set fir-band2-absolute=1 --set fir-band2-freq=1750 \
    --set fir-band2-width=5 "$1" "$2"
}
oursnone() { "$bin/sonavix-filter" --quiet --set volume=1 "$1" "$2"; }
soxnone() { sox -D "$1" "$2"; }
soxone() { sox -D "$1" "$2" highpass 200 lowpass 3000 sinc -n 513 1000-2000 bandreject 1750 100; }
soxtwo() { sox -D "$1" "$2" highpass 200 lowpass 3000 sinc -n 513 1000-2000 sinc -n 513 1800-1700; }

declare -A best
runs=(ours soxone soxtwo oursnone soxnone)
for ((r = 1; r <= rounds; r++)); do
  for input in pink pinksine; do
    for what in "${runs[@]}"; do
      t0=$(date +%s.%N)
      "$what" "$work/$input.wav" "$work/out-$what-$input.wav"
      t=$(awk -v a="$t0" -v b="$(date +%s.%N)" 'BEGIN{printf "%.3f", b - a}')
      key="$what/$input"
      if [ -z "${best[$key]:-}" ] || awk -v t="$t" -v b="${best[$key]}" 'BEGIN{exit !(t < b)}'; then
        best[$key]=$t
      fi
    done
  done
done

echo "$minutes min of audio per input, best of $rounds rounds (wall s; x real time; sox's time / ours)"
for input in pink pinksine; do
  o=${best[ours/$input]}
  printf '%-9s sonavix-filter %7.3f s (%5.0fx)' "$input" "$o" "$(awk -v t="$o" -v s="$seconds" 'BEGIN{print s / t}')"
  for what in soxone soxtwo; do
    s=${best[$what/$input]}
    label="sinc+bandreject"; [ "$what" = soxtwo ] && label="two sincs"
    printf ' | sox %s %7.3f s, ratio %.2f' "$label" "$s" "$(awk -v a="$s" -v b="$o" 'BEGIN{print a / b}')"
  done
  echo
done
echo "The filters' own share (time less that of the run with no filter; sox's share / ours):"
for input in pink pinksine; do
  o=$(awk -v a="${best[ours/$input]}" -v b="${best[oursnone/$input]}" 'BEGIN{print a - b}')
  printf '%-9s sonavix-filter %7.3f s (nothing on: %.3f s)' "$input" "$o" "${best[oursnone/$input]}"
  for what in soxone soxtwo; do
    s=$(awk -v a="${best[$what/$input]}" -v b="${best[soxnone/$input]}" 'BEGIN{print a - b}')
    label="sinc+bandreject"; [ "$what" = soxtwo ] && label="two sincs"
    printf ' | sox %s %7.3f s, ratio %.2f' "$label" "$s" "$(awk -v a="$s" -v b="$o" 'BEGIN{print a / b}')"
  done
  printf ' (sox copying: %.3f s)\n' "${best[soxnone/$input]}"
done
