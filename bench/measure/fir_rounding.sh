#!/usr/bin/env bash
# Two builds on the same hour of the demo recording: how far their outputs differ, unrounded and
# in 16 bits (the FIR bank's fast convolution against the direct sums it replaced, for one).
#
#   bench/measure/fir_rounding.sh BEFORE_BUILD_DIR AFTER_BUILD_DIR [SECONDS]     (default 3600)
#
# Settings: "fir" is the FIR bank alone at 513 taps (a band-pass 1000..2000 Hz with a band-stop
# 1700..1800 Hz in it, unity gain); "demo+fir" the demo's own settings (tone filter, 50 Hz hum
# filter, peak filter: scripts/run.sh --demo) with the FIR bank's low-pass at 2500 Hz and the same
# band-stop at 513 taps before them. The table is sonavix-roundingdiff's (roundingdiff.cpp).
set -euo pipefail

before=$(cd "${1:?before build dir}/bin" && pwd)
after=$(cd "${2:?after build dir}/bin" && pwd)
seconds=${3:-3600}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$after/sonavix-makedemo" --seconds "$seconds" "$work/demo.wav"
fir=(--set fir-length=9 --set fir-band2=1 --set fir-band2-stop=1 --set fir-band2-absolute=1
  --set fir-band2-freq=1750 --set fir-band2-width=5)
declare -A sets
sets[fir]="--set volume=1 --set fir-band1=1 --set fir-band1-absolute=1 --set fir-band1-freq=1500 --set fir-band1-width=50 ${fir[*]}"
sets[demo+fir]="--set CheckBox16=1 --set RadioGroup1=1 --set CheckBox7=1 --set TrackBardigaus=1 --set fir-lowpass=1 ${fir[*]}"

for name in fir demo+fir; do
  read -r -a args <<<"${sets[$name]}"
  for which in before after; do
    bin=$before; [ "$which" = after ] && bin=$after
    "$bin/sonavix-filter" --quiet "${args[@]}" --format double "$work/demo.wav" "$work/$which.double.wav"
    "$bin/sonavix-filter" --quiet "${args[@]}" "$work/demo.wav" "$work/$which.pcm16.wav"
  done
  echo "== $name, $seconds s of the demo"
  "$after/sonavix-roundingdiff" "$work/before.double.wav" "$work/after.double.wav" \
    "$work/before.pcm16.wav" "$work/after.pcm16.wav"
done
