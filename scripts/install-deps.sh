#!/usr/bin/env bash
# Installs the Debian packages that building and testing Sonavix need, only those that are missing.
# Runs apt through sudo when not root.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config qt6-base-dev portaudio19-dev libasound2-dev libsndfile1-dev
  libsoxr-dev libcli11-dev nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev
  # the FIR bank's fast convolution
  libfftw3-dev
  # the sound server's own devices in the device lists (libpulse's introspection)
  libpulse-dev
  # tests: a private PulseAudio server as the sound card, ALSA's pulse plugin, an X server
  pulseaudio pulseaudio-utils libasound2-plugins alsa-utils xvfb xdotool
  # the system calls that make a saved file durable, traced in a test
  strace
  # the same tests on PipeWire: its server, session manager and PulseAudio protocol, and the D-Bus
  # session bus the session manager needs (without pipewire-alsa: ALSA's default stays the pulse
  # plugin's, for the whole machine)
  pipewire pipewire-pulse wireplumber dbus-daemon
  # the machine's own stalls in the long run under load (cyclictest)
  rt-tests
  # the comparisons of the spectral noise reduction (bench/measure/spectralnr_compare.sh) and of the hum
  # canceller and whistle remover (bench/measure/humwhistle.sh): synthetic speech and sox
  espeak-ng sox
  # the settings form's font
  fonts-liberation2
  # the installed files and the Debian package: the icon rendered from its SVG, the validators of
  # the desktop entry, the AppStream data and the manuals, the package's tools and lintian
  librsvg2-bin desktop-file-utils appstream man-db dpkg-dev lintian
  # the README's screenshots: a window manager for the title bars, and the grabs (also the test of
  # the window's class and icon: xprop)
  openbox imagemagick x11-utils
  # sanitizer and fuzzing builds
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
