#!/usr/bin/env bash
# Runs a command with the test rigs up: a virtual X display with a window manager, and
# a PulseAudio daemon whose default source is the monitor of a null sink (sound played
# into the sink arrives at the "microphone"). Everything started here is stopped after.
#
#   scripts/with-rigs.sh COMMAND [ARGS...]
set -uo pipefail

RIG_DIR=$(mktemp -d /tmp/vocarra-rigs.XXXXXX)
pids=()
cleanup() {
  [ -n "${PULSE_STARTED:-}" ] && pactl exit >/dev/null 2>&1
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$RIG_DIR"
}
trap cleanup EXIT

# --- X display
if [ -z "${VOCARRA_NO_X:-}" ]; then
  for n in $(seq 90 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { disp=":$n"; break; }
  done
  Xvfb "$disp" -screen 0 1280x800x24 -nolisten tcp >"$RIG_DIR/xvfb.log" 2>&1 &
  pids+=($!)
  export DISPLAY="$disp"
  for _ in $(seq 1 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  openbox >"$RIG_DIR/openbox.log" 2>&1 &
  pids+=($!)
  sleep 0.3
fi

# --- PulseAudio with a virtual microphone
if [ -z "${VOCARRA_NO_AUDIO:-}" ]; then
  export XDG_RUNTIME_DIR="$RIG_DIR/runtime"
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  export PULSE_RUNTIME_PATH="$XDG_RUNTIME_DIR/pulse"
  export PULSE_STATE_PATH="$RIG_DIR/pulse-state"
  cat >"$RIG_DIR/pulse.pa" <<'PA'
load-module module-native-protocol-unix
load-module module-null-sink sink_name=vocarra_sink sink_properties=device.description=VocarraSink
set-default-sink vocarra_sink
set-default-source vocarra_sink.monitor
PA
  pulseaudio -n -F "$RIG_DIR/pulse.pa" --daemonize=no --exit-idle-time=-1 \
    --disallow-exit=no --log-target=file:"$RIG_DIR/pulse.log" >/dev/null 2>&1 &
  pids+=($!)
  PULSE_STARTED=1
  for _ in $(seq 1 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  export PULSE_SERVER="unix:$PULSE_RUNTIME_PATH/native"
  export VOCARRA_TEST_PULSE=1
fi

"$@"
