#!/usr/bin/env bash
# A whole-display take, 1920 x 1080 at 60 frames per second with system sound,
# recorded by our ScreenRecorder and then by `ffmpeg -f x11grab` with the same
# encoder settings, on a private Xvfb display, for two scenes: a window moving
# across it the whole time (full motion), and a nearly still desktop where a
# few lines change once a second while our control bar animates (left out of
# our take, as in a real one). Prints CPU time, frames written (and how many
# differ from the one before), frames the capture saw change, key frames,
# resident memory and file size for both, the ratio ours/ffmpeg, and the
# person segmenter's time per frame.
# Usage: bench-take.sh [build]; TAKE_SECONDS (default 30) sets the take length,
# KIVO_BENCH_KEEP=1 keeps the movies and logs.
set -uo pipefail
BUILD=${1:-build}
# Benchmarks are built on demand, not by every build.
cmake --build "$BUILD" --target benches >/dev/null || exit 1
SECONDS_PER_TAKE=${TAKE_SECONDS:-30}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "$ROOT" && cd "$BUILD" && pwd)
BENCH=$BUILD/bench/bench_TakeBench
[ -x "$BENCH" ] || { echo "missing $BENCH (build first)"; exit 1; }

source "$ROOT/tests/scripts/services.sh"
kivo_private_folders kivo-take
cleanup() {
  kivo_stop_services
  if [ -n "${KIVO_BENCH_KEEP:-}" ]; then echo "kept $WORK"; else rm -rf "$WORK"; fi
}
trap cleanup EXIT

kivo_start_display || exit 1
kivo_start_sound || exit 1

# --- One scenario: what both takes see, then ours and ffmpeg's take --------
# $1 scenario name, $2 the bench's scene mode, $3 the title of the window our
# take leaves out (our control bar), or empty.
RATIOS=()
scenario() {
  local name=$1 scene=$2 excluded=$3
  QT_QPA_PLATFORM=xcb "$BENCH" "$scene" >"$WORK/$name.scene.log" 2>&1 &
  local scenePid=$!
  KIVO_PIDS+=($scenePid)
  sleep 1

  echo
  echo "== $name: ${SECONDS_PER_TAKE} s of 1920x1080 at 60 fps with system sound on $DISPLAY"
  echo "machine: $(nproc) cores; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
  "$BENCH" ours "$SECONDS_PER_TAKE" "$WORK/$name.ours.mp4" "$excluded" | tee "$WORK/$name.ours.txt" ||
    { echo "our take failed"; exit 1; }
  echo "load between: $(cut -d' ' -f1-3 /proc/loadavg)"
  "$BENCH" ffmpeg "$SECONDS_PER_TAKE" "$WORK/$name.ffmpeg.mov" "$WORK/$name.ffmpeg.log" |
    tee "$WORK/$name.ffmpeg.txt" || { echo "ffmpeg take failed"; cat "$WORK/$name.ffmpeg.log"; exit 1; }
  echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
  kill "$scenePid" 2>/dev/null
  wait "$scenePid" 2>/dev/null

  value() { grep "^$2=" "$WORK/$name.$1.txt" | cut -d= -f2; }
  # Pictures that differ from the one before: a peer that falls behind
  # repeats pictures to keep its frame rate, and a repeat costs the encoder
  # almost nothing.
  distinct() {
    echo $(($(ffmpeg -v error -i "$1" -an -vf "tblend=all_mode=difference,signalstats,metadata=print:key=lavfi.signalstats.YMAX:file=-" \
      -f null - 2>/dev/null | grep -c "YMAX=[1-9]") + 1))
  }
  echo
  echo "== $name summary (${SECONDS_PER_TAKE} s take, $((SECONDS_PER_TAKE * 60)) ticks expected)"
  awk -v ours="$(value ours ours.cpu_total_s)" -v take="$(value ours ours.cpu_take_s)" \
      -v ff="$(value ffmpeg ffmpeg.cpu_total_s)" 'BEGIN {
    printf "CPU seconds   ours %.2f (during the take %.2f)   ffmpeg %.2f   ratio ours/ffmpeg %.2f\n",
           ours, take, ff, (ff > 0 ? ours / ff : 0) }'
  echo "frames        ours wrote $(value ours ours.frames_written) of $(value ours ours.capture_changed) changed ticks" \
       "($(value ours ours.capture_ticks) ticks, $(value ours ours.ticks_missed) missed," \
       "$(distinct "$WORK/$name.ours.mp4") distinct)" \
       "  ffmpeg wrote $(value ffmpeg ffmpeg.frames_written) ($(distinct "$WORK/$name.ffmpeg.mov") distinct)"
  echo "key frames    ours $(value ours ours.key_frames)   ffmpeg $(value ffmpeg ffmpeg.key_frames)"
  echo "recorder      $(value ours ours.log)"
  echo "memory MiB    ours min $(value ours ours.rss_mib_min) max $(value ours ours.rss_mib_max)" \
       "last $(value ours ours.rss_mib_last)   ffmpeg min $(value ffmpeg ffmpeg.rss_mib_min)" \
       "max $(value ffmpeg ffmpeg.rss_mib_max) last $(value ffmpeg ffmpeg.rss_mib_last)"
  echo "file bytes    ours $(value ours ours.file_bytes)   ffmpeg $(value ffmpeg ffmpeg.file_bytes)"
  RATIOS+=("$(awk -v o="$(value ours ours.cpu_total_s)" -v f="$(value ffmpeg ffmpeg.cpu_total_s)" \
    -v n="$name" 'BEGIN { printf "%-12s CPU ours/ffmpeg %.2f", n, (f > 0 ? o / f : 0) }')")
}

# A tone on the system sink under both scenarios.
TONE_SECONDS=$((4 * SECONDS_PER_TAKE + 90))
sox -n -r 48000 -c 2 -b 16 "$WORK/tone.wav" synth "$TONE_SECONDS" sine 440 vol 0.3 2>/dev/null
paplay --device=system "$WORK/tone.wav" >/dev/null 2>&1 &
KIVO_PIDS+=($!)

# A window moving across the display the whole time (the same motion for both).
scenario motion mover ""
# A few lines changing once a second while our control bar animates (goal 0.10x).
scenario still still "Bench Bar"

echo
echo "== ratios (goals: motion 0.70, still 0.10)"
printf '%s\n' "${RATIOS[@]}"

# --- Person segmentation, once -----------------------------------------------
SEG=$BUILD/bench/bench_SegmenterBench
if [ -x "$SEG" ]; then
  (cd "$ROOT" && bash deps/npm.sh >/dev/null 2>&1)
  echo "segmentation (256x256, one core):"
  cpu=$(($(nproc) > 2 ? 2 : 0))
  (cd "$ROOT" && taskset -c "$cpu" "$SEG" tests/data/astronaut.png 100) || echo "segmenter bench failed"
fi
