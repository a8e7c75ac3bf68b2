#!/usr/bin/env bash
# The spectral noise reduction against sox's noisered on synthetic speech in noise, in one run.
#
#   bench/measure/spectralnr_compare.sh [BUILD_DIR]     (default: build)
#
# Speech from espeak-ng (resampled to 11025 Hz by sox), mixed with white and pink noise at 0 and
# 5 dB SNR behind 1.5 s of noise alone; sox takes its noise profile from that stretch and runs
# with amounts 0.21 and 0.5; our stage runs through sonavix-filter with only itself on. Then clean
# speech through both (level and third-octave bands) and a keyed 700 Hz tone in noise (its level
# and keying). Both of our modes: continuous, and learned from the first second of the lead-in.
# Every mix is made with two noise realisations (seeds 7 and 8, or those in SEEDS). For our rows
# also the kurtosis ratio of the residual noise in the speech pauses (musical noise: lower is
# better). The measures are spectralnr-measure's (bench/measure/spectralnr_measure.cpp). Needs
# espeak-ng and sox (scripts/install-deps.sh installs them). Extra sonavix-filter settings can be
# given in SPECTRAL_SET, e.g. SPECTRAL_SET="spectralstrength=25".
set -euo pipefail

build=${1:-build}
bin=$(cd "$build/bin" && pwd)
for tool in espeak-ng sox; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/install-deps.sh" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
measure="$bin/spectralnr-measure"

ours() {  # IN OUT [SETTING...]: sonavix-filter with only the spectral stage on, unity output gain
  local sets=(--set TrackBardigaus=1 --set spectralnr=1)
  for s in ${SPECTRAL_SET:-} "${@:3}"; do sets+=(--set "$s"); done
  "$bin/sonavix-filter" --quiet "${sets[@]}" "$1" "$2"
}
soxnr() {  # IN OUT AMOUNT: noisered with the profile of the lead-in (1.5 s of noise alone)
  sox "$1" -n trim 0 1.5 noiseprof "$work/profile" 2>/dev/null
  sox "$1" "$2" noisered "$work/profile" "$3" 2>/dev/null
}

text="The quick brown fox jumps over the lazy dog. Short wave listeners expect clear speech, \
even when the band is noisy. Please copy this message, and report your signal strength. \
Seven, three, and good listening from the receiving station."
espeak-ng -v en-us -s 150 -w "$work/speech22.wav" "$text"
sox -D "$work/speech22.wav" -r 11025 -b 16 "$work/speech.wav" rate -v gain -n -3

printf '%-30s %9s %9s   %s\n' "speech in noise" "SNR dB" "segSNR" "(against the clean speech)"
for kind in white pink; do
  for snr in 0 5; do
    for seed in ${SEEDS:-7 8}; do
      "$measure" mix "$work/speech.wav" "$kind" "$snr" "$seed" "$work/noisy.wav" "$work/ref.wav"
      soxnr "$work/noisy.wav" "$work/sox21.wav" 0.21
      soxnr "$work/noisy.wav" "$work/sox50.wav" 0.5
      ours "$work/noisy.wav" "$work/ours.wav"
      ours "$work/noisy.wav" "$work/learned.wav" spectralmode=1 spectrallearnsec=1
      best=-100
      for what in noisy sox21 sox50 ours learned; do
        read -r s seg lag _ < <("$measure" snr "$work/ref.wav" "$work/$what.wav")
        case $what in sox21) label="sox noisered 0.21" ;; sox50) label="sox noisered 0.5" ;;
          ours) label="spectralnr continuous" ;; learned) label="spectralnr learned" ;;
          noisy) label="input" ;; esac
        extra=""
        if [[ $what == sox* ]] && awk "BEGIN{exit !($seg > $best)}"; then best=$seg; fi
        if [[ $what == ours || $what == learned ]]; then
          read -r kr _ < <("$measure" musical "$work/ref.wav" "$work/noisy.wav" "$work/$what.wav")
          extra=$(awk "BEGIN{printf \"segSNR %+.2f dB over sox's best (lag %d) kurtosis ratio %s\", \
            $seg - $best, $lag, \"$kr\"}")
        fi
        printf '  %-5s %2s dB seed %s %-21s %6.2f %9.2f   %s\n' "$kind" "$snr" "$seed" "$label" "$s" \
          "$seg" "$extra"
      done
    done
  done
done

echo
echo "clean speech through it: level and third-octave bands 100 Hz..4 kHz, dB (output - input)"
ours "$work/speech.wav" "$work/cleanours.wav"
soxnr "$work/noisy.wav" "$work/unused.wav" 0.21  # the last profile (pink 5 dB) for sox's row
sox "$work/speech.wav" "$work/cleansox.wav" noisered "$work/profile" 0.21 2>/dev/null
# The measure puts a lead-in of 1.5 s in front of the material: give the clean files one too.
for f in speech cleanours cleansox; do sox "$work/$f.wav" "$work/pad_$f.wav" pad 1.5 0; done
printf '  %-20s %6s %6s  %s\n' "" "level" "worst" "100 125 160 200 250 315 400 500 630 800 1k 1k25 1k6 2k 2k5 3k15 4k"
for what in cleanours cleansox; do
  read -r level worst rest < <("$measure" bands "$work/pad_speech.wav" "$work/pad_$what.wav")
  label=spectralnr; [[ $what == cleansox ]] && label="sox noisered 0.21"
  printf '  %-20s %6.2f %6.2f  %s\n' "$label" "$level" "$worst" "$rest"
done

echo
echo "keyed 700 Hz tone in white noise: tone level (dB against the clean tone), mark/space"
echo "contrast (dB), marks found/keyed, worst edge shift (ms)"
for snr in 0 -5; do
  "$measure" cw "$snr" 11 "$work/cw.wav" "$work/cwref.wav"
  soxnr "$work/cw.wav" "$work/cwsox21.wav" 0.21
  soxnr "$work/cw.wav" "$work/cwsox50.wav" 0.5
  ours "$work/cw.wav" "$work/cwours.wav"
  for what in cw cwsox21 cwsox50 cwours; do
    read -r level contrast marks edge _ < <("$measure" keying "$work/cwref.wav" "$work/$what.wav")
    case $what in cw) label=input ;; cwsox21) label="sox noisered 0.21" ;;
      cwsox50) label="sox noisered 0.5" ;; cwours) label=spectralnr ;; esac
    printf '  %3s dB %-18s tone %+6.2f  contrast %5.1f  marks %7s  edge %5.1f ms\n' \
      "$snr" "$label" "$level" "$contrast" "$marks" "$edge"
  done
done
