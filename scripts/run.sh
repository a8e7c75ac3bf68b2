#!/usr/bin/env bash
# Builds Sonavix and filters a demo recording (a voice-like tone with a whistle, mains hum and clicks
# in noise) with the tone, hum and peak filters on.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh
mkdir -p demo
build/bin/sonavix-makedemo demo/demo-in.wav
build/bin/sonavix-filter --set CheckBox16=1 --set RadioGroup1=1 --set CheckBox7=1 \
  --set TrackBardigaus=1 --report demo/report.json demo/demo-in.wav demo/demo-out.wav
echo "The demo recording is demo/demo-in.wav; the filtered result is demo/demo-out.wav"
echo "(tone filter, 50 Hz hum filter and peak filter on; measurements in demo/report.json)."
