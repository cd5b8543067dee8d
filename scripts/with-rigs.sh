#!/usr/bin/env bash
# Runs a command with the test rigs up: a private D-Bus session bus, a virtual X display
# with a window manager, and a PulseAudio daemon whose default source is the monitor of a
# null sink (sound played into the sink arrives at the "microphone"). Everything started
# here is stopped after. Each rig is waited for with a deadline, and a rig that does not
# come up ends the run with a message saying which.
#
#   scripts/with-rigs.sh COMMAND [ARGS...]
#   VOCARRA_SWAY=1 scripts/with-rigs.sh ...   also a headless sway (a Wayland desktop)
#
# The sway rig: Debian's sway on its headless backend with the pixman renderer, no
# XWayland. sway refuses to run as root, so it alone runs as "nobody" (setpriv), in a
# folder of its own that nobody owns (its runtime folder, config and log). Its socket's
# full path and its IPC socket are exported as VOCARRA_TEST_WAYLAND_DISPLAY and
# VOCARRA_TEST_SWAYSOCK, never as WAYLAND_DISPLAY: only the tests that ask for the Wayland
# desktop run on it, and every other one sees the X display alone, as without the rig.
set -uo pipefail

RIG_DIR=$(mktemp -d /tmp/vocarra-rigs.XXXXXX)
pids=()
cleanup() {
  [ -n "${PULSE_STARTED:-}" ] && timeout 5 pactl exit >/dev/null 2>&1
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  # A rig that ignores SIGTERM gets 5 s, then SIGKILL.
  for _ in $(seq 1 50); do
    alive=0
    for p in "${pids[@]}"; do kill -0 "$p" 2>/dev/null && alive=1; done
    [ "$alive" = 0 ] && break
    sleep 0.1
  done
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done
  rm -rf "$RIG_DIR"
  [ -n "${SWAY_DIR:-}" ] && rm -rf "$SWAY_DIR"
}
trap cleanup EXIT

die() { printf 'with-rigs: %s\n' "$*" >&2; exit 1; }

# wait_until SECONDS WHAT COMMAND...: runs COMMAND every 0.1 s until it succeeds.
wait_until() {
  local seconds=$1 what=$2; shift 2
  local end=$((SECONDS + seconds))
  while [ "$SECONDS" -lt "$end" ]; do
    timeout 5 "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  for f in "$RIG_DIR"/*.log; do [ -s "$f" ] && { echo "--- $f"; tail -5 "$f"; } >&2; done
  die "timed out after ${seconds}s waiting for $what"
}

# --- D-Bus: a private session bus with no services, so that nothing (Qt's accessibility
# bridge among others) waits on the desktop's bus or tries to start one of its own.
if [ -z "${VOCARRA_NO_DBUS:-}" ] && command -v dbus-daemon >/dev/null; then
  cat >"$RIG_DIR/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$RIG_DIR/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  dbus-daemon --config-file="$RIG_DIR/bus.conf" --nofork --nopidfile \
    >"$RIG_DIR/dbus.log" 2>&1 &
  pids+=($!)
  wait_until 10 "the private D-Bus session bus" test -S "$RIG_DIR/bus"
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$RIG_DIR/bus"
fi

# --- X display
if [ -z "${VOCARRA_NO_X:-}" ]; then
  # Xvfb picks a free display number itself and writes it once it accepts clients, so
  # runs side by side never race for the same number.
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$RIG_DIR/display" \
    >"$RIG_DIR/xvfb.log" 2>&1 &
  pids+=($!)
  wait_until 10 "the virtual X display" grep -q '[0-9]' "$RIG_DIR/display"
  export DISPLAY=":$(tr -dc '0-9' <"$RIG_DIR/display")"
  openbox >"$RIG_DIR/openbox.log" 2>&1 &
  pids+=($!)
  # The window manager is up once it has set its check window on the root.
  wait_until 10 "the window manager" sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"'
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
  # Off the bus: a sound server that holds org.PulseAudio1 there would make every other
  # one a test starts give up at once.
  env -u DBUS_SESSION_BUS_ADDRESS \
    pulseaudio -n -F "$RIG_DIR/pulse.pa" --daemonize=no --exit-idle-time=-1 \
    --disallow-exit=no --log-target=file:"$RIG_DIR/pulse.log" >/dev/null 2>&1 &
  pids+=($!)
  PULSE_STARTED=1
  wait_until 15 "the PulseAudio daemon" pactl info
  export PULSE_SERVER="unix:$PULSE_RUNTIME_PATH/native"
  export VOCARRA_TEST_PULSE=1
fi

# --- a headless sway, only when asked
if [ "${VOCARRA_SWAY:-0}" = "1" ]; then
  command -v sway >/dev/null || die "VOCARRA_SWAY=1 needs Debian's sway"
  command -v setpriv >/dev/null || die "VOCARRA_SWAY=1 needs setpriv (util-linux)"
  SWAY_USER=65534
  [ "$(id -u)" -eq 0 ] || SWAY_USER=$(id -u)  # not root: sway runs as this user
  SWAY_DIR=$(mktemp -d /tmp/vocarra-sway.XXXXXX)
  mkdir -p "$SWAY_DIR/run"
  cat >"$SWAY_DIR/config" <<'SWAY'
xwayland disable
output HEADLESS-1 resolution 1280x800
default_border none
focus_on_window_activation focus
SWAY
  chmod 755 "$SWAY_DIR"
  chmod 700 "$SWAY_DIR/run"
  if [ "$(id -u)" -eq 0 ]; then
    chown -R "$SWAY_USER:$SWAY_USER" "$SWAY_DIR"
    as_sway=(setpriv --reuid="$SWAY_USER" --regid="$SWAY_USER" --clear-groups)
  else
    as_sway=()
  fi
  "${as_sway[@]}" env -i HOME="$SWAY_DIR" XDG_RUNTIME_DIR="$SWAY_DIR/run" PATH=/usr/bin:/bin \
    WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
    sway -c "$SWAY_DIR/config" >"$SWAY_DIR/sway.log" 2>&1 &
  pids+=($!)
  wait_until 15 "the headless sway" sh -c "ls '$SWAY_DIR/run'/wayland-* '$SWAY_DIR/run'/sway-ipc.*.sock"
  VOCARRA_TEST_WAYLAND_DISPLAY=$(ls "$SWAY_DIR/run"/wayland-* | grep -v '\.lock$' | head -1)
  VOCARRA_TEST_SWAYSOCK=$(ls "$SWAY_DIR/run"/sway-ipc.*.sock | head -1)
  export VOCARRA_TEST_WAYLAND_DISPLAY VOCARRA_TEST_SWAYSOCK
  wait_until 10 "sway's IPC" swaymsg -s "$VOCARRA_TEST_SWAYSOCK" -t get_version
fi

"$@"
