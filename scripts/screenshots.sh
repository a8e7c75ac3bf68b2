#!/usr/bin/env bash
# Screenshots of the real desktop program for the README: the panel on its spectrum page with the
# demo recording playing into it, and the settings form, under Xvfb with openbox as the window
# manager (so the form has its title bar), through a private PulseAudio server.
#
# scripts/screenshots.sh [--lang en|de] [--scale N] [--page P] [OUTDIR]
#   --lang   the locale's language (en: LANG=en_US.UTF-8, the default; de: LANG=de_DE.UTF-8)
#   --scale  QT_SCALE_FACTOR (default 1)
#   --page   the form's page shown, counted in Ctrl+Tab steps from the one it opens on (default 0)
#   OUTDIR   where window.png and form.png go (default docs/screenshots)
set -euo pipefail
cd "$(dirname "$0")/.."
lang=en scale=1 page=0 out=docs/screenshots
while [ $# -gt 0 ]; do
  case $1 in
    --lang) lang=$2; shift 2 ;;
    --scale) scale=$2; shift 2 ;;
    --page) page=$2; shift 2 ;;
    -h | --help) sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) out=$1; shift ;;
  esac
done
case $lang in en) locale=en_US.UTF-8 ;; de) locale=de_DE.UTF-8 ;; *) echo "screenshots: --lang en or de" >&2; exit 2 ;; esac
./scripts/build.sh >/dev/null
bin=$PWD/build/bin
mkdir -p "$out"
out=$(cd "$out" && pwd)

tool=screenshots
# The scratch directory, its cleanup and the sound server.
# shellcheck source=bench/measure/soundserver.sh
. bench/measure/soundserver.sh

# The X server (a display number it picks itself) and the window manager.
exec 5>"$B/displayfd"
Xvfb -displayfd 5 -screen 0 $((1280 * scale))x$((1024 * scale))x24 -nolisten tcp >"$B/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$B/displayfd" ] && break; sleep 0.1; done
export DISPLAY=:$(head -1 "$B/displayfd")
openbox >"$B/openbox.log" 2>&1 &
pids+=($!)
sleep 1

# The receiver: the demo recording, over and over.
"$bin/sonavix-makedemo" --seconds 30 "$B/demo.wav" >/dev/null
(while true; do paplay --device=radio "$B/demo.wav" 2>/dev/null || exit 0; done) &
pids+=($!)

mkdir "$B/work" "$B/config"
(cd "$B/work" && exec env -u LC_ALL -u LC_MESSAGES LANG=$locale QT_SCALE_FACTOR=$scale \
  XDG_CONFIG_HOME="$B/config" "$bin/sonavix" 2>"$B/sonavix.err") &
prog=$!
pids+=("$prog")
panel=
for _ in $(seq 100); do
  panel=$(xdotool search --onlyvisible --pid "$prog" --name '^Sonavix$' 2>/dev/null | head -1) || true
  [ -n "$panel" ] && break
  sleep 0.1
done
[ -n "$panel" ] || { echo "screenshots: no window: $(cat "$B/sonavix.err")" >&2; exit 1; }
eval "$(xdotool getwindowgeometry --shell "$panel")"
key() {  # click a key at its place on the panel (design coordinates, times the scale)
  xdotool mousemove $((X + ($1 + 12) * scale)) $((Y + ($2 + 7) * scale)) click 1
  sleep 0.3
}
sleep 2
key 430 85  # VM1: the spectra page
key 504 30  # preset 3
sleep 3
import -window "$panel" "$out/window.png"

key 467 156  # 2ndOPT: the settings form
form=
for _ in $(seq 50); do
  form=$(xdotool search --onlyvisible --pid "$prog" 2>/dev/null | grep -vx "$panel" | head -1) || true
  [ -n "$form" ] && break
  sleep 0.1
done
[ -n "$form" ] || { echo "screenshots: the settings form did not open" >&2; exit 1; }
sleep 1
# The page.
xdotool windowactivate --sync "$form" 2>/dev/null || true
for _ in $(seq "$page"); do xdotool key --window "$form" ctrl+Tab; sleep 0.2; done
sleep 1
# With the window manager's frame: the title bar shows the form's caption.
import -frame -window "$form" "$out/form.png" 2>/dev/null || import -window "$form" "$out/form.png"
kill -TERM "$prog"
wait "$prog" || true
echo "screenshots: $out/window.png $out/form.png ($lang, scale $scale)"
