#!/usr/bin/env bash
# Runs the whole suite headless: starts an Xvfb display, a PulseAudio daemon
# with null sinks, and a D-Bus session with an unlocked keyring, all under a
# private folder, runs ctest, and stops what it started by PID.
# KIVO_TEST_LABEL=fast runs only the quick set.
set -uo pipefail
BUILD=${1:-build}
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=$(cd "$ROOT" && cd "$BUILD" && pwd)

if [ -z "${KIVO_IN_SESSION:-}" ]; then
  # Re-enter inside a private D-Bus session (the keyring lives on it).
  export KIVO_IN_SESSION=1
  exec dbus-run-session -- bash "$0" "$@"
fi

WORK=$(mktemp -d /tmp/kivo-suite-XXXXXX)
export XDG_RUNTIME_DIR=$WORK/run XDG_CONFIG_HOME=$WORK/config XDG_DATA_HOME=$WORK/data
export XDG_CACHE_HOME=$WORK/cache XDG_STATE_HOME=$WORK/state
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export TMPDIR=$WORK/tmp && mkdir -p "$TMPDIR"
PIDS=()

cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${PIDS[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
  done
  rm -rf "$WORK"
}
trap cleanup EXIT

# --- X display ---------------------------------------------------------------
# -noreset: the server would otherwise restart whenever its last client leaves
# and refuse connections meanwhile. -displayfd lets the server take a free
# display number itself, so parallel
# runs on one machine never share (and later kill) each other's display.
Xvfb -displayfd 3 -noreset -screen 0 1920x1080x24 +extension Composite +extension RANDR -nolisten tcp \
  3>"$WORK/display" >"$WORK/xvfb.log" 2>&1 &
PIDS+=($!)
for _ in $(seq 100); do [ -s "$WORK/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -n1 "$WORK/display" | tr -d '[:space:]')
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo >/dev/null 2>&1 || { echo "Xvfb did not start"; cat "$WORK/xvfb.log"; exit 1; }

# --- Sound server ------------------------------------------------------------
# -n: no default script, so nothing suspends on idle and no hardware is probed.
pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit \
  --load="module-native-protocol-unix" \
  --load="module-null-sink sink_name=system sink_properties=device.description=System" \
  --load="module-null-sink sink_name=micsink sink_properties=device.description=MicFeed" \
  --load="module-remap-source source_name=mic master=micsink.monitor source_properties=device.description=Microphone" \
  >"$WORK/pulse.log" 2>&1 &
PIDS+=($!)
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
if pactl info >/dev/null 2>&1; then
  pactl set-default-sink system
  pactl set-default-source mic
else
  echo "warning: PulseAudio did not start; sound tests will skip"; cat "$WORK/pulse.log"
fi

# --- Keyring -----------------------------------------------------------------
# The daemon itself is the background job (not a subshell), so it is stopped by
# its own PID. Tests start only once it owns the bus name: a client that came
# earlier would have D-Bus start a second, locked daemon.
if command -v gnome-keyring-daemon >/dev/null; then
  mkdir -p "$XDG_DATA_HOME/keyrings"
  gnome-keyring-daemon --foreground --unlock --components=secrets \
    < <(printf 'ci-pass') >"$WORK/keyring.log" 2>&1 &
  PIDS+=($!)
  for _ in $(seq 100); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true && break
    sleep 0.1
  done
fi

# --- Tests ---------------------------------------------------------------------
cd "$BUILD"
ARGS=(--output-on-failure -j "${KIVO_TEST_JOBS:-$(nproc)}")
[ -n "${KIVO_TEST_LABEL:-}" ] && ARGS+=(-L "$KIVO_TEST_LABEL")
# Extra ctest arguments, e.g. KIVO_CTEST_ARGS="-R Capture --repeat until-fail:5".
[ -n "${KIVO_CTEST_ARGS:-}" ] && read -r -a extra <<<"$KIVO_CTEST_ARGS" && ARGS+=("${extra[@]}")
ctest "${ARGS[@]}"
status=$?
exit $status
