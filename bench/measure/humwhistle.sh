#!/usr/bin/env bash
# The hum canceller and the whistle remover against the chain's hum and tone filters and sox's
# fixed notches at the true frequencies, in one run over the same material: synthetic speech
# (espeak-ng, resampled to 11025 Hz) with drifting 50 and 60 Hz hum, with three whistles, and a
# keyed 700 Hz tone in noise. Prints the table.
#
#   bench/measure/humwhistle.sh [BUILD_DIR]   (default: build)
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
bin=${1:-$root/build}/bin
for tool in espeak-ng sox; do
  command -v "$tool" >/dev/null || {
    echo "humwhistle: $tool is missing (scripts/install-deps.sh installs it)" >&2
    exit 1
  }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Speech: a few sentences, peak at -6 dBFS, 11025 Hz mono 16 bit.
espeak-ng -s 150 -w "$work/voice.wav" \
  "The quick brown fox jumps over the lazy dog. Radio amateurs all over the world listen to \
short wave stations every evening. Please copy the weather report: wind from the south west, \
ten knots, visibility good, pressure one thousand and twelve, rising slowly. Tomorrow the band \
should open to the east early in the morning, so listen around seven for the net control \
station, and check in with your call sign."
sox "$work/voice.wav" -r 11025 -c 1 -b 16 "$work/clean.wav" gain -n -6
"$bin/sonavix-humwhistle" mix "$work"

inputs=(clean hum50p hum50m hum60p hum60m wander50p wander50m wander60p wander60m whistlep whistlem cwp cwm)
filter() {  # filter NAME INPUT OUTPUT: one recording through one filter
  local name=$1 in=$2 out=$3
  local sf=("$bin/sonavix-filter" --quiet --set TrackBardigaus=1)
  case "$name" in
    none) cp "$in" "$out" ;;
    chainhum)  # the hum filter, mode 50 or 60 Hz as the recording has it
      case "$in" in *hum60* | *wander60*) "${sf[@]}" --set RadioGroup1=2 "$in" "$out" ;;
        *) "${sf[@]}" --set RadioGroup1=1 "$in" "$out" ;; esac ;;
    chaintone) "${sf[@]}" --set CheckBox16=1 "$in" "$out" ;;
    humcancel)  # the hum canceller, mains 50 or 60 Hz as the recording has it
      case "$in" in *hum60* | *wander60*) "${sf[@]}" --set humcancel=1 --set humcancelmode=1 "$in" "$out" ;;
        *) "${sf[@]}" --set humcancel=1 --set humcancelmode=0 "$in" "$out" ;; esac ;;
    humauto) "${sf[@]}" --set humcancel=1 --set humcancelmode=2 "$in" "$out" ;;  # either mains
    whistle) "${sf[@]}" --set whistle=1 "$in" "$out" ;;
    soxnotch | soxwide)  # fixed notches at the true (mean) frequencies, 2 Hz or 10 Hz wide
      local args=() f width=2h
      [ "$name" = soxwide ] && width=10h
      case "$in" in
        *hum60* | *wander60*) for k in $(seq 1 10); do args+=(bandreject $((60 * k)) "$width"); done ;;
        *whistle* | *cw*) for f in 850.025 1270.025 2310.025; do args+=(bandreject "$f" "$width"); done ;;
        *) for k in $(seq 1 10); do args+=(bandreject $((50 * k)) "$width"); done ;;
      esac
      sox -D "$in" "$out" "${args[@]}" ;;
  esac
}
for name in none chainhum humcancel humauto chaintone whistle soxnotch soxwide; do
  for input in "${inputs[@]}"; do
    case "$name:$input" in
      chainhum:whistle* | chainhum:cw* | humcancel:whistle* | humcancel:cw*) continue ;;
      humauto:whistle* | humauto:cw*) continue ;;
      chaintone:hum* | whistle:hum* | chaintone:wander* | whistle:wander*) continue ;;
    esac
    filter "$name" "$work/$input.wav" "$work/$name.$input.wav"
  done
done
"$bin/sonavix-humwhistle" table "$work"
