#!/usr/bin/env bash
# The preview player against ffmpeg on the same 10-minute 1080p60 recording:
# the time from opening it to its first picture (ffmpeg: to its first
# decoded frame); the time from an exact seek to its picture (ffmpeg: an
# exact seek and one decoded frame, process start included), and from the
# last of a drag of overtaking seeks to its picture; and 10 s of
# real-time playback with sound, pictures shown, late and skipped against
# pictures due and CPU use (ffmpeg: real-time decoding at the same size, to
# nothing), first with every core, then with the program held to two cores;
# on a private sound server.
# Usage: bench-preview.sh [build] [seconds]
set -uo pipefail
BUILD=${1:-build}
# Benchmarks are built on demand, not by every build.
cmake --build "$BUILD" --target benches >/dev/null || exit 1
PLAYED=${2:-10}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "$ROOT" && cd "$BUILD" && pwd)
BENCH=$BUILD/bench/bench_PreviewBench
[ -x "$BENCH" ] || { echo "missing $BENCH (build first)"; exit 1; }

source "$ROOT/tests/scripts/services.sh"
kivo_private_folders kivo-preview
trap 'kivo_stop_services; rm -rf "$WORK"' EXIT
kivo_start_sound || exit 1
export QT_QPA_PLATFORM=offscreen  # the compositor draws offscreen; no display needed
MOVIE="$WORK/Recording.mp4"
# One minute encoded, repeated to ten (key frames stay 2 s apart).
ffmpeg -loglevel error -f lavfi -i testsrc2=size=1920x1080:rate=60:duration=60 \
  -f lavfi -i sine=frequency=330:duration=60 -c:v libx264 -preset ultrafast -g 120 -pix_fmt yuv420p \
  -c:a aac -shortest "$WORK/part.mp4" || exit 1
ffmpeg -loglevel error -stream_loop 9 -i "$WORK/part.mp4" -c copy "$MOVIE" || exit 1

"$BENCH" open "$MOVIE"
start=$(date +%s.%N)
ffmpeg -loglevel error -i "$MOVIE" -frames:v 1 -f null -
end=$(date +%s.%N)
awk -v a="$start" -v b="$end" 'BEGIN { printf "ffmpeg open to first decoded frame: %.0f ms\n", (b - a) * 1000 }'

"$BENCH" seek "$MOVIE" 20
total=0
for i in $(seq 0 19); do
  at=$(awk -v i="$i" 'BEGIN { printf "%.3f", (0.37 + i * 7.31) % 599 }')
  start=$(date +%s.%N)
  ffmpeg -loglevel error -ss "$at" -i "$MOVIE" -frames:v 1 -f null -
  end=$(date +%s.%N)
  total=$(awk -v t="$total" -v a="$start" -v b="$end" 'BEGIN { print t + (b - a) }')
done
awk -v t="$total" 'BEGIN { printf "ffmpeg exact seek to a decoded frame (20 seeks): mean %.0f ms\n", t / 20 * 1000 }'

TIMEFORMAT='%R %U %S'
ffmpegPlay() {
  local label=$1
  shift
  t=$( { time "$@" ffmpeg -loglevel error -re -i "$MOVIE" -t "$PLAYED" -f null - ; } 2>&1 )
  awk -v s="$t" -v l="$label" 'BEGIN { split(s, a, " "); printf "ffmpeg real-time decode %.1f s%s: CPU %.0f%% of one core\n", a[1], l, 100 * (a[2] + a[3]) / a[1] }'
}
"$BENCH" play "$MOVIE" "$PLAYED"
ffmpegPlay ""
# Two cores: the rate a laptop without much to spare sees.
echo "-- held to two cores (taskset -c 0,1):"
taskset -c 0,1 "$BENCH" play "$MOVIE" "$PLAYED"
ffmpegPlay " on two cores" taskset -c 0,1
