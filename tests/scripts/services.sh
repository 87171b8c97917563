# Sourced by the test harness and the benchmarks: a private folder for the XDG
# places, an Xvfb display and a PulseAudio daemon with null sinks (each waited
# for up to a minute: a loaded machine starts them slowly). Whatever is
# started is stopped by its PID in kivo_stop_services.
#   kivo_private_folders PREFIX   sets WORK and the XDG_* variables under it
#   kivo_start_display            exports DISPLAY or fails
#   kivo_start_sound              default sink "system"; default source "mic",
#                                 fed by playing into the sink "micsink"
#   kivo_start_keyring            an unlocked keyring on the D-Bus session
#   kivo_start_all PASSWORD       all three, started side by side; no keyring
#                                 when PASSWORD is empty. Fails, showing the
#                                 service's log, when one does not start; with
#                                 KIVO_ALLOW_SKIP=1 a missing sound server or
#                                 keyring is only a warning (and the tests
#                                 that need it skip)
# The sound server takes a well-known name on the D-Bus session and exits when
# another server holds it: each sound server needs a session of its own.
KIVO_PIDS=()

kivo_private_folders() {
  WORK=$(mktemp -d "/tmp/$1-XXXXXX")
  export XDG_RUNTIME_DIR=$WORK/run XDG_CONFIG_HOME=$WORK/config XDG_DATA_HOME=$WORK/data
  export XDG_CACHE_HOME=$WORK/cache XDG_STATE_HOME=$WORK/state
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  export TMPDIR=$WORK/tmp && mkdir -p "$TMPDIR"
  unset PULSE_SERVER
}

# Signals go only to processes that are still this shell's children: a PID
# freed meanwhile may already belong to another program (PIDs are reused
# within minutes on a busy machine).
kivo_owns() {
  local stat
  { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 1
  set -- ${stat##*) }  # after the command name: state, parent, ...
  [ "$2" = "$$" ]
}

kivo_stop_services() {
  local pid i
  for pid in "${KIVO_PIDS[@]}"; do kivo_owns "$pid" && kill "$pid" 2>/dev/null; done
  for pid in "${KIVO_PIDS[@]}"; do
    for ((i = 0; i < 250; i++)); do kivo_owns "$pid" || break; sleep 0.02; done
    if kivo_owns "$pid"; then kill -9 "$pid" 2>/dev/null; fi
    wait "$pid" 2>/dev/null
  done
  KIVO_PIDS=()
}

# Each service is started in two halves, so that several can start side by
# side: kivo_launch_* starts it in the background, kivo_await_* waits (up to a
# minute, polling every 50 ms) until it answers.

# -noreset: the server would otherwise restart whenever its last client leaves
# and refuse connections meanwhile. -displayfd lets the server take a free
# display number itself, so parallel runs on one machine never share (and later
# kill) each other's display.
# KIVO_DISPLAY_GLX=0 leaves OpenGL out: the server then starts in a third of
# the time, as it loads no GL driver.
kivo_launch_display() {
  local gl=()
  [ "${KIVO_DISPLAY_GLX:-1}" = 0 ] && gl=(-extension GLX)
  Xvfb -displayfd 3 -noreset -screen 0 1920x1080x24 +extension Composite +extension RANDR "${gl[@]}" -nolisten tcp \
    3>"$WORK/display" >"$WORK/xvfb.log" 2>&1 &
  KIVO_PIDS+=($!)
}

# The server writes its display number once it accepts connections.
kivo_await_display() {
  local i number
  for ((i = 0; i < 1200; i++)); do [ -s "$WORK/display" ] && break; sleep 0.05; done
  read -r number <"$WORK/display"
  export DISPLAY=:$number
  for ((i = 0; i < 1200; i++)); do xdpyinfo >/dev/null 2>&1 && return 0; sleep 0.05; done
  echo "Xvfb did not start"; cat "$WORK/xvfb.log"; return 1
}

kivo_start_display() { kivo_launch_display && kivo_await_display; }

# -n: no default script, so nothing suspends on idle and no hardware is probed;
# the sinks, the source and the defaults come from a script of our own, so no
# client has to set them once the server answers.
kivo_launch_sound() {
  cat >"$WORK/sound.pa" <<'SCRIPT'
load-module module-native-protocol-unix
load-module module-null-sink sink_name=system sink_properties=device.description=System
load-module module-null-sink sink_name=micsink sink_properties=device.description=MicFeed
load-module module-remap-source source_name=mic master=micsink.monitor source_properties=device.description=Microphone
set-default-sink system
set-default-source mic
SCRIPT
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit -F "$WORK/sound.pa" >"$WORK/pulse.log" 2>&1 &
  KIVO_SOUND_PID=$!
  KIVO_PIDS+=($!)
}

# Gives up at once when the server has exited: it will not answer any more.
kivo_await_sound() {
  local i
  for ((i = 0; i < 1200; i++)); do
    pactl info >/dev/null 2>&1 && return 0
    kivo_owns "${KIVO_SOUND_PID:-0}" || break
    sleep 0.05
  done
  echo "PulseAudio did not start"
  cat "$WORK/pulse.log"
  return 1
}

kivo_start_sound() { kivo_launch_sound && kivo_await_sound; }

# An unlocked keyring on the current D-Bus session, unlocked with the password
# $1. The daemon itself is the background job (not a subshell), so it is
# stopped by its own PID. Returns once it owns the bus name: a client that came
# earlier would have D-Bus start a second, locked daemon.
kivo_launch_keyring() {
  command -v gnome-keyring-daemon >/dev/null || return 1
  mkdir -p "$XDG_DATA_HOME/keyrings"
  gnome-keyring-daemon --foreground --unlock --components=secrets \
    < <(printf '%s' "$1") >"$WORK/keyring.log" 2>&1 &
  KIVO_KEYRING_PID=$!
  KIVO_PIDS+=($!)
}

kivo_await_keyring() {
  command -v gnome-keyring-daemon >/dev/null || { echo "gnome-keyring-daemon is not installed"; return 1; }
  local i
  for ((i = 0; i < 1200; i++)); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true && return 0
    kivo_owns "${KIVO_KEYRING_PID:-0}" || break
    sleep 0.05
  done
  echo "The keyring did not start"
  cat "$WORK/keyring.log" 2>/dev/null
  return 1
}

kivo_start_keyring() { kivo_launch_keyring "$1" && kivo_await_keyring; }

# A service that did not start would only make the tests that need it skip,
# and a skipped test passes: unless a developer asks for that, it fails here.
kivo_start_all() {
  kivo_launch_display
  kivo_launch_sound
  [ -n "$1" ] && kivo_launch_keyring "$1"
  kivo_await_display || return 1
  if ! kivo_await_sound; then
    [ "${KIVO_ALLOW_SKIP:-0}" = 1 ] || return 1
    echo "warning: no sound server, sound tests will skip (KIVO_ALLOW_SKIP=1)"
  fi
  if [ -n "$1" ] && ! kivo_await_keyring; then
    [ "${KIVO_ALLOW_SKIP:-0}" = 1 ] || return 1
    echo "warning: no keyring, keychain tests will skip (KIVO_ALLOW_SKIP=1)"
  fi
}
