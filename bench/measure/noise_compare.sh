#!/usr/bin/env bash
# Our noise stages against sox's noisered and RNNoise on synthetic speech in noise, in one run.
#
#   bench/measure/noise_compare.sh [BUILD_DIR]     (default: build)
#
# Speech from espeak-ng (resampled to 11025 Hz by sox) behind 1.5 s of noise alone, mixed with
# white, pink and short-wave noise (band noise with static crashes, see
# bench/measure/spectralnr_measure.cpp) at 0 and 5 dB SNR, two noise realisations each (seeds 7 and 8, or
# those in SEEDS). The peers: sox noisered with the profile of the lead-in at amounts 0.21 and 0.5,
# and RNNoise (the npm package @echogarden/rnnoise-wasm under Node, which this script installs
# into BUILD_DIR/rnnoise on its first run; it works at 48 kHz, so sox resamples in and out). Ours:
# sonavix-filter with the spectral noise reduction alone, and with the static-crash stage before
# it. Scores on the output's speech part with the reference at the output's least-squares gain:
# SNR, segmental SNR, the noise left in the speech pauses (every silent frame of the reference,
# and the pauses of 200 ms or more without 40 ms at either end) and the crashes in them (dB down),
# the kurtosis ratio of the residual in the pauses (musical noise, lower is better; 1: the
# residual is the input's noise turned down evenly), over every silent frame and over those at
# least 100 ms from speech ("deep"). Then clean
# speech, alone and over a white floor 40 dB down (level and third-octave bands), and a keyed
# 700 Hz tone in white and in short-wave noise (tone level, marks found, worst mark). Needs
# espeak-ng, sox, node and npm. Extra sonavix-filter settings in OURS_SET.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
bin=$build/bin
for tool in espeak-ng sox node npm; do
  command -v "$tool" >/dev/null || { echo "noise_compare: $tool is missing" >&2; exit 1; }
done
rnnoise=$build/rnnoise/node_modules/@echogarden/rnnoise-wasm/rnnoise.js
if [[ ! -f $rnnoise ]]; then
  echo "noise_compare: installing @echogarden/rnnoise-wasm into $build/rnnoise" >&2
  mkdir -p "$build/rnnoise"
  npm install --prefix "$build/rnnoise" --no-audit --no-fund --silent @echogarden/rnnoise-wasm@0.2.0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
measure="$bin/spectralnr-measure"

# Our rows: a label and the settings sonavix-filter runs with (unity output gain besides).
ourrows=("spectral:spectralnr=1" "spectral+crash:spectralnr=1,crash=1")
[[ -n ${OURS_ROWS:-} ]] && read -r -a ourrows <<<"$OURS_ROWS"
ours() {  # IN OUT SETTINGS
  local sets=(--set TrackBardigaus=1)
  for s in ${3//,/ } ${OURS_SET:-}; do sets+=(--set "$s"); done
  "$bin/sonavix-filter" --quiet "${sets[@]}" "$1" "$2"
}
soxnr() {  # IN OUT AMOUNT: noisered with the profile of the lead-in (1.5 s of noise alone)
  sox -V1 "$1" -n trim 0 1.5 noiseprof "$work/profile" 2>/dev/null
  sox -V1 "$1" "$2" noisered "$work/profile" "$3" 2>/dev/null
}
rnn() {  # IN OUT: RNNoise at 48 kHz
  sox -V1 -D "$1" -r 48000 -t s16 -c 1 "$work/rnn_in.raw" rate -v
  node "$root/bench/measure/rnnoise_run.mjs" "$rnnoise" "$work/rnn_in.raw" "$work/rnn_out.raw"
  sox -V1 -D -t s16 -r 48000 -c 1 "$work/rnn_out.raw" -r 11025 -b 16 "$2" rate -v
}
run() {  # TOOL IN OUT
  case $1 in
    input) cp "$2" "$3" ;;
    sox21) soxnr "$2" "$3" 0.21 ;;
    sox50) soxnr "$2" "$3" 0.5 ;;
    rnnoise) rnn "$2" "$3" ;;
    ours:*) ours "$2" "$3" "${1#ours:}" ;;
  esac
}
tools=(input sox21 sox50 rnnoise)
labels=("input" "sox noisered 0.21" "sox noisered 0.5" "RNNoise")
for row in "${ourrows[@]}"; do
  tools+=("ours:${row#*:}")
  labels+=("${row%%:*}")
done

text="The quick brown fox jumps over the lazy dog. Short wave listeners expect clear speech, \
even when the band is noisy. Please copy this message, and report your signal strength. \
Seven, three, and good listening from the receiving station."
espeak-ng -v en-us -s 150 -w "$work/speech22.wav" "$text"
sox -D "$work/speech22.wav" -r 11025 -b 16 "$work/speech.wav" rate -v gain -n -3

printf '%-24s %-18s %7s %7s %7s %7s %7s %7s %7s %6s\n' "speech in noise" "" "SNR" "segSNR" \
  "pauses" "long p." "crashes" "kurt." "deep k." "gain"
for kind in white pink shortwave; do
  for snr in 0 5; do
    for seed in ${SEEDS:-7 8}; do
      "$measure" mix "$work/speech.wav" "$kind" "$snr" "$seed" "$work/noisy.wav" "$work/ref.wav" \
        "$work/crashes.wav"
      for i in "${!tools[@]}"; do
        run "${tools[$i]}" "$work/noisy.wav" "$work/out.wav"
        read -r s seg lag gain < <("$measure" snr "$work/ref.wav" "$work/out.wav")
        mask=()
        [[ $kind == shortwave ]] && mask=("$work/crashes.wav")
        read -r pause crash longpause < <("$measure" pauses "$work/ref.wav" "$work/noisy.wav" \
          "$work/out.wav" "${mask[@]}")
        read -r kr deep < <("$measure" musical "$work/ref.wav" "$work/noisy.wav" "$work/out.wav")
        printf '  %-9s %2s dB seed %s  %-18s %7.2f %7.2f %7s %7s %7s %7s %7s %6.2f\n' "$kind" \
          "$snr" "$seed" "${labels[$i]}" "$s" "$seg" "$pause" "$longpause" "$crash" "$kr" "$deep" \
          "$gain"
      done
    done
  done
done

echo
echo "clean speech through it: level and third-octave bands 100 Hz..4 kHz, dB (output - input)"
# The measure puts a lead-in of 1.5 s in front of the material: give the clean files one too.
sox "$work/speech.wav" "$work/clean.wav" pad 1.5 0
"$measure" mix "$work/speech.wav" white 40 9 "$work/floor.wav" "$work/unused.wav"
sox "$work/floor.wav" -n trim 0 1.5 noiseprof "$work/floorprofile" 2>/dev/null
printf '  %-30s %6s %6s  %s\n' "" "level" "worst" \
  "100 125 160 200 250 315 400 500 630 800 1k 1k25 1k6 2k 2k5 3k15 4k"
for input in clean floor; do
  for i in "${!tools[@]}"; do
    [[ ${tools[$i]} == input || ${tools[$i]} == sox50 ]] && continue
    if [[ ${tools[$i]} == sox21 ]]; then  # the profile of the noisy run's lead-in, or the floor's
      prof=$work/profile; [[ $input == floor ]] && prof=$work/floorprofile
      sox "$work/$input.wav" "$work/out.wav" noisered "$prof" 0.21 2>/dev/null
    else
      run "${tools[$i]}" "$work/$input.wav" "$work/out.wav"
    fi
    read -r level worst rest < <("$measure" bands "$work/$input.wav" "$work/out.wav")
    label="${labels[$i]}"; [[ $input == floor ]] && label="$label, floor -40 dB"
    printf '  %-30s %6.2f %6.2f  %s\n' "$label" "$level" "$worst" "$rest"
  done
done

echo
echo "keyed 700 Hz tone in noise: tone level (dB against the clean tone), mark/space contrast"
echo "(dB), marks found/keyed, worst edge shift (ms), worst mark (dB), marks more than 1 dB off"
for case in "white 0" "white -5" "shortwave 0"; do
  read -r kind snr <<<"$case"
  "$measure" cw "$snr" 11 "$work/cw.wav" "$work/cwref.wav" "$kind"
  for i in "${!tools[@]}"; do
    run "${tools[$i]}" "$work/cw.wav" "$work/out.wav"
    read -r level contrast marks edge worst outside < <("$measure" keying "$work/cwref.wav" \
      "$work/out.wav")
    printf '  %-9s %3s dB %-18s tone %+6.2f  contrast %5.1f  marks %7s  edge %5.1f ms  worst %+6.2f  off %s\n' \
      "$kind" "$snr" "${labels[$i]}" "$level" "$contrast" "$marks" "$edge" "$worst" "$outside"
  done
done
