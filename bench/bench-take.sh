#!/usr/bin/env bash
# A whole-display take, 1920 x 1080 at 60 frames per second with system sound,
# recorded by our ScreenRecorder and then by `ffmpeg -f x11grab` with the same
# encoder settings, on a private Xvfb display with a window moving across it
# the whole time (the same motion for both). Prints CPU time, frames written,
# frames the capture saw change, resident memory and file size for both, the
# ratio ours/ffmpeg, and the person segmenter's time per frame.
# Usage: bench-take.sh [build]; TAKE_SECONDS (default 30) sets the take length,
# KIVO_BENCH_KEEP=1 keeps the movies and logs.
set -uo pipefail
BUILD=${1:-build}
SECONDS_PER_TAKE=${TAKE_SECONDS:-30}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "$ROOT" && cd "$BUILD" && pwd)
BENCH=$BUILD/bench/bench_TakeBench
[ -x "$BENCH" ] || { echo "missing $BENCH (build first)"; exit 1; }

WORK=$(mktemp -d /tmp/kivo-take-XXXXXX)
export XDG_RUNTIME_DIR=$WORK/run XDG_CONFIG_HOME=$WORK/config XDG_DATA_HOME=$WORK/data
export XDG_CACHE_HOME=$WORK/cache XDG_STATE_HOME=$WORK/state
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export TMPDIR=$WORK/tmp && mkdir -p "$TMPDIR"
unset PULSE_SERVER
PIDS=()

cleanup() {
  local pid
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${PIDS[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
  done
  if [ -n "${KIVO_BENCH_KEEP:-}" ]; then echo "kept $WORK"; else rm -rf "$WORK"; fi
}
trap cleanup EXIT

# --- X display: -displayfd picks a free number, -noreset keeps it up ---------
Xvfb -displayfd 3 -noreset -screen 0 1920x1080x24 +extension Composite +extension RANDR -nolisten tcp \
  3>"$WORK/display" >"$WORK/xvfb.log" 2>&1 &
PIDS+=($!)
for _ in $(seq 100); do [ -s "$WORK/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -n1 "$WORK/display" | tr -d '[:space:]')
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo >/dev/null 2>&1 || { echo "Xvfb did not start"; cat "$WORK/xvfb.log"; exit 1; }

# --- Sound server with a null sink "system" as the default ------------------
pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit \
  --load="module-native-protocol-unix" \
  --load="module-null-sink sink_name=system sink_properties=device.description=System" \
  >"$WORK/pulse.log" 2>&1 &
PIDS+=($!)
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null 2>&1 || { echo "PulseAudio did not start"; cat "$WORK/pulse.log"; exit 1; }
pactl set-default-sink system

# --- What both takes see: a moving window and a tone on the system sink -----
QT_QPA_PLATFORM=xcb "$BENCH" mover >"$WORK/mover.log" 2>&1 &
PIDS+=($!)
TONE_SECONDS=$((2 * SECONDS_PER_TAKE + 60))
sox -n -r 48000 -c 2 -b 16 "$WORK/tone.wav" synth "$TONE_SECONDS" sine 440 vol 0.3 2>/dev/null
paplay --device=system "$WORK/tone.wav" >/dev/null 2>&1 &
PIDS+=($!)
sleep 1

echo "take: ${SECONDS_PER_TAKE} s of 1920x1080 at 60 fps with system sound on $DISPLAY"
echo "machine: $(nproc) cores; load before: $(cut -d' ' -f1-3 /proc/loadavg)"

"$BENCH" ours "$SECONDS_PER_TAKE" "$WORK/ours.mp4" | tee "$WORK/ours.txt" || { echo "our take failed"; exit 1; }
echo "load between: $(cut -d' ' -f1-3 /proc/loadavg)"
"$BENCH" ffmpeg "$SECONDS_PER_TAKE" "$WORK/ffmpeg.mov" "$WORK/ffmpeg.log" | tee "$WORK/ffmpeg.txt" ||
  { echo "ffmpeg take failed"; cat "$WORK/ffmpeg.log"; exit 1; }
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

value() { grep "^$2=" "$WORK/$1.txt" | cut -d= -f2; }
echo
echo "== summary (${SECONDS_PER_TAKE} s take, $((SECONDS_PER_TAKE * 60)) ticks expected)"
awk -v ours="$(value ours ours.cpu_total_s)" -v take="$(value ours ours.cpu_take_s)" \
    -v ff="$(value ffmpeg ffmpeg.cpu_total_s)" 'BEGIN {
  printf "CPU seconds   ours %.2f (during the take %.2f)   ffmpeg %.2f   ratio ours/ffmpeg %.2f\n",
         ours, take, ff, (ff > 0 ? ours / ff : 0) }'
echo "frames        ours wrote $(value ours ours.frames_written) of $(value ours ours.capture_changed) changed ticks" \
     "($(value ours ours.capture_ticks) ticks)   ffmpeg wrote $(value ffmpeg ffmpeg.frames_written)"
echo "recorder      $(value ours ours.log)"
echo "memory MiB    ours min $(value ours ours.rss_mib_min) max $(value ours ours.rss_mib_max)" \
     "last $(value ours ours.rss_mib_last)   ffmpeg min $(value ffmpeg ffmpeg.rss_mib_min)" \
     "max $(value ffmpeg ffmpeg.rss_mib_max) last $(value ffmpeg ffmpeg.rss_mib_last)"
echo "file bytes    ours $(value ours ours.file_bytes)   ffmpeg $(value ffmpeg ffmpeg.file_bytes)"

# --- Person segmentation, once -----------------------------------------------
SEG=$BUILD/bench/bench_SegmenterBench
if [ -x "$SEG" ]; then
  (cd "$ROOT" && bash deps/npm.sh >/dev/null 2>&1)
  echo "segmentation (256x256, one core):"
  cpu=$(($(nproc) > 2 ? 2 : 0))
  (cd "$ROOT" && taskset -c "$cpu" "$SEG" tests/data/astronaut.png 100) || echo "segmenter bench failed"
fi
