#!/usr/bin/env bash
# Builds Sonavix and runs it. On a desktop (an X or Wayland display) it starts the desktop program
# sonavix, which filters the default input (the receiver) to the default output and shows the
# skinned window; further arguments go to it (for example --chunk 128). Without a display it
# filters live with sonavix-filter: the 50 Hz hum filter, the tone filter and the noise reduction,
# until Ctrl-C. Without a sound card either (or with --demo) it filters a demo recording instead: a
# voice-like tone with a whistle, mains hum and clicks in noise, through the tone, hum and click
# filters; further arguments then go to sonavix-filter (for example --set NAME=VALUE).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh >/dev/null
tool=build/bin/sonavix-filter

demo=0
if [ "${1:-}" = "--demo" ]; then
  demo=1
  shift
fi
if [ "$demo" = 0 ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
  exec build/bin/sonavix "$@"
fi
devices=$("$tool" --list-devices 2>/dev/null | grep -c '^ *[0-9]' || true)
if [ "$demo" = 0 ] && [ "$devices" -gt 0 ]; then
  echo "Filtering live from the default input to the default output; Ctrl-C stops."
  exec "$tool" --live --set hum=1 --set tone-filter=1 --set noise-filter=1 \
    --set volume=1 "$@"
fi

[ "$demo" = 1 ] || echo "No sound device found: filtering the demo recording instead."
mkdir -p demo
build/bin/sonavix-makedemo demo/demo-in.wav
"$tool" --set tone-filter=1 --set hum=1 --set click-filter=1 --set volume=1 \
  --report demo/report.json "$@" demo/demo-in.wav demo/demo-out.wav
echo "The demo recording is demo/demo-in.wav; the filtered result is demo/demo-out.wav"
echo "(tone filter, 50 Hz hum filter and click filter on; measurements in demo/report.json)."
