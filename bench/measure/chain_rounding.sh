#!/usr/bin/env bash
# Two builds on the same hour of the demo recording with the whole chain on: how far their outputs
# differ, unrounded and in 16 bits, and whether the second build's chunked runs give its block
# run's bytes. For a change of arithmetic in a stage whose decisions (a tracking loop's phase wrap,
# the peak filter's choices) follow the signal: the hour shows whether a tiny difference flips one.
#
#   bench/measure/chain_rounding.sh BEFORE_BUILD_DIR AFTER_BUILD_DIR [SECONDS]     (default 3600)
#   SETS="iir cascades" bench/measure/chain_rounding.sh ...                         (some sets only)
#
# Settings: "all" is every stage of the form on (both IIR band-stops with both tracking loops, the
# four FIR filters, hum canceller, whistle remover, tone, hum, peak, noise reduction and filter,
# spectral NR, a 25 Hz shift, the level meter's "Dynamik" with a report); "iir" the IIR bank alone
# with both band filters as band-passes tracking (1000 and 1200 Hz) behind its high-pass and
# low-pass; "cascades" the IIR bank's steepest cascades (Chebyshev, 10th order high-pass at 150 Hz and
# low-pass at 2800 Hz, as sharp as the bank's sections get) with the narrowest band-stop (1 %).
# The table is sonavix-roundingdiff's (roundingdiff.cpp).
set -euo pipefail

before=$(cd "${1:?before build dir}/bin" && pwd)
after=$(cd "${2:?after build dir}/bin" && pwd)
seconds=${3:-3600}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$after/sonavix-makedemo" --seconds "$seconds" "$work/demo.wav"
declare -A sets
sets[all]="--set volume=1 --set highpass=1 --set highpass-freq=200 --set lowpass=1 --set lowpass-freq=3000
 --set band1=1 --set band1-stop=1 --set band1-lock=1 --set band2=1 --set band2-stop=1 --set band2-lock=1
 --set band2-freq=1200 --set fir-highpass=1 --set fir-highpass-freq=150 --set fir-lowpass=1
 --set fir-lowpass-freq=3500 --set fir-band1=1 --set fir-band1-stop=1 --set fir-band2=1 --set fir-band2-stop=1
 --set fir-band2-freq=3000 --set fir-length=6 --set humcancel=1 --set humcancel-mode=2 --set whistle=1
 --set tone-filter=1 --set hum=1 --set click-filter=1 --set noise-reduction=1 --set noise-auto=1
 --set noise-filter=1 --set spectral-nr=1 --set shift=1 --shift 25 --set level-meter=2"
sets[iir]="--set volume=1 --set highpass=1 --set highpass-freq=200 --set lowpass=1 --set lowpass-freq=3000
 --set band1=1 --set band1-freq=1000 --set band1-lock=1 --set band2=1 --set band2-freq=1200 --set band2-lock=1"

sets[cascades]="--set volume=1 --set iir-type=1 --set highpass=1 --set highpass-order=5
 --set highpass-freq=150 --set lowpass=1 --set lowpass-order=5 --set lowpass-freq=2800 --set band1=1
 --set band1-stop=1 --set band1-width=1 --set band1-freq=1750"

for name in ${SETS:-all iir cascades}; do
  read -r -a args <<<"$(echo ${sets[$name]})"
  for which in before after; do
    bin=$before; [ "$which" = after ] && bin=$after
    "$bin/sonavix-filter" --quiet "${args[@]}" --report "$work/$which.json" --format double \
      "$work/demo.wav" "$work/$which.double.wav"
    "$bin/sonavix-filter" --quiet "${args[@]}" "$work/demo.wav" "$work/$which.pcm16.wav"
  done
  echo "== $name, $seconds s of the demo"
  "$after/sonavix-roundingdiff" "$work/before.double.wav" "$work/after.double.wav" \
    "$work/before.pcm16.wav" "$work/after.pcm16.wav"
  echo "report, before: $(tr -d '\n ' <"$work/before.json")"
  echo "report, after:  $(tr -d '\n ' <"$work/after.json")"
  for chunk in 64 128 256 512; do
    "$after/sonavix-filter" --quiet "${args[@]}" --chunk "$chunk" "$work/demo.wav" "$work/chunk.pcm16.wav"
    "$after/sonavix-filter" --quiet "${args[@]}" --chunk "$chunk" --format double "$work/demo.wav" \
      "$work/chunk.double.wav"
    same16=differ; cmp -s "$work/chunk.pcm16.wav" "$work/after.pcm16.wav" && same16=same
    samedouble=differ; cmp -s "$work/chunk.double.wav" "$work/after.double.wav" && samedouble=same
    echo "--chunk $chunk against block mode (after): pcm16 $same16, double $samedouble"
  done
done
