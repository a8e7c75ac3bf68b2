# The measuring scripts' private PulseAudio server, as the tests start it: sourced, not run.
# SOUNDSERVER=pipewire in the environment starts PipeWire instead (below).
# Two null sinks, `radio` (the receiver, 11025 Hz mono, whose monitor is the default source) and
# `speakers` (the default sink). Before sourcing, set `tool` (the name used in messages and of the
# scratch directory) and `keep` (1: keep the scratch directory). It makes the scratch directory `B`,
# the list `pids` of background jobs that `bg` starts, `startload`/`stopload` (two busy processes per
# core) and a trap that stops them all and removes `B` on exit. Afterwards `pa_pid` is the server's
# pid and `speakers_spec` the speakers sink's rate/channels (e.g. 44100/2: record its monitor at its
# own rate, so no resampler sits in a probe).
B=$(mktemp -d "/tmp/$tool.XXXXXX")
pids=()
busy=()
startload() {
  local i
  for i in $(seq $((2 * $(nproc)))); do
    bash -c 'while :; do :; done' &
    busy+=($!)
  done
}
stopload() {
  local p
  for p in "${busy[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${busy[@]}"; do wait "$p" 2>/dev/null || true; done
  busy=()
}
cleanup() {
  local p
  stopload
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  if [ "${keep:-0}" = 1 ]; then echo "$tool: files kept in $B"; else rm -rf "$B"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM
for p in pulseaudio pactl paplay python3; do
  command -v $p >/dev/null || { echo "$tool: $p missing (pulseaudio, pulseaudio-utils)" >&2; exit 1; }
done
mkdir -p "$B/run" "$B/home/.config/pulse"
chmod 700 "$B/run"
export HOME=$B/home XDG_RUNTIME_DIR=$B/run PULSE_SERVER=unix:$B/run/pulse/native JACK_NO_START_SERVER=1
echo 'autospawn = no' >"$HOME/.config/pulse/client.conf"
cat >"$B/server.pa" <<PA
load-module module-null-sink sink_name=radio rate=11025 channels=1 norewinds=1
load-module module-null-sink sink_name=speakers norewinds=1
load-module module-native-protocol-unix auth-anonymous=1
set-default-sink speakers
set-default-source radio.monitor
PA
if [ "${SOUNDSERVER:-pulseaudio}" = pipewire ]; then
  # PipeWire as Debian's desktop runs it: pipewire, wireplumber (on a D-Bus session bus of its
  # own) and pipewire-pulse, with the same two sinks; pa_pid is pipewire-pulse's, the process
  # that takes the clients' samples. PIPEWIRE_QUANTUM=N forces the graph's quantum (frames at
  # 48 kHz) for an experiment.
  for p in pipewire wireplumber pipewire-pulse dbus-daemon; do
    command -v $p >/dev/null || { echo "$tool: $p missing (pipewire, wireplumber, pipewire-pulse)" >&2; exit 1; }
  done
  export PIPEWIRE_RUNTIME_DIR=$B/run PULSE_RUNTIME_PATH=$B/run/pulse
  export DBUS_SESSION_BUS_ADDRESS=unix:path=$B/run/bus
  dbus-daemon --session --nofork --nopidfile --address="$DBUS_SESSION_BUS_ADDRESS" 2>"$B/dbus.log" &
  pids+=($!)
  for _ in $(seq 100); do [ -S "$B/run/bus" ] && break; sleep 0.05; done
  pipewire >"$B/pipewire.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -S "$B/run/pipewire-0" ] && break; sleep 0.05; done
  wireplumber >"$B/wireplumber.log" 2>&1 &
  pids+=($!)
  pipewire-pulse >"$B/pulse.log" 2>&1 &
  pa_pid=$!
  pids+=("$pa_pid")
  for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  pactl info >/dev/null 2>&1 || { echo "$tool: PipeWire did not start:" >&2; cat "$B/pipewire.log" "$B/pulse.log" >&2; exit 1; }
  pactl load-module module-null-sink sink_name=radio rate=11025 channels=1 >/dev/null
  pactl load-module module-null-sink sink_name=speakers >/dev/null
  pactl set-default-sink speakers
  pactl set-default-source radio.monitor
  [ -n "${PIPEWIRE_QUANTUM:-}" ] && pw-metadata -n settings 0 clock.force-quantum "$PIPEWIRE_QUANTUM" >/dev/null
else
  pulseaudio -n -F "$B/server.pa" --exit-idle-time=-1 --daemonize=no --log-target=file:"$B/pulse.log" &
  pa_pid=$!
  pids+=("$pa_pid")
  for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  pactl info >/dev/null 2>&1 || { echo "$tool: the server did not start:" >&2; cat "$B/pulse.log" >&2; exit 1; }
fi
speakers_spec=$(pactl list sinks short | awk '$2 == "speakers" { print substr($6, 1, length($6) - 2) "/" substr($5, 1, length($5) - 2) }')
speakers_spec=${speakers_spec:-44100/2}

# bg CMD...: start a background job and remember its pid; the pid is in $last.
last=
bg() {
  "$@" &
  last=$!
  pids+=("$last")
}
# reap PID: wait for a pid started by bg and drop it from the list.
reap() {
  local rc=0 p keep_pids=()
  wait "$1" || rc=$?
  for p in "${pids[@]}"; do [ "$p" = "$1" ] || keep_pids+=("$p"); done
  pids=("${keep_pids[@]}")
  return $rc
}
# ticks PID: the process's CPU time so far, in clock ticks.
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
