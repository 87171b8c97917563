#!/usr/bin/env bash
# The preview player against ffmpeg on the same 10-minute 1080p60 recording:
# the time from opening it to its first picture (ffmpeg: to its first
# decoded frame), and 10 s of real-time playback with sound, pictures shown
# against pictures due and CPU use (ffmpeg: real-time decoding at the same
# size, to nothing), on a private sound server.
# Usage: bench-preview.sh [build] [seconds]
set -uo pipefail
BUILD=${1:-build}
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
ffmpeg -loglevel error -f lavfi -i testsrc2=size=1920x1080:rate=60:duration=600 \
  -f lavfi -i sine=frequency=330:duration=600 -c:v libx264 -preset ultrafast -g 120 -pix_fmt yuv420p \
  -c:a aac -shortest "$MOVIE"

"$BENCH" open "$MOVIE"
start=$(date +%s.%N)
ffmpeg -loglevel error -i "$MOVIE" -frames:v 1 -f null -
end=$(date +%s.%N)
awk -v a="$start" -v b="$end" 'BEGIN { printf "ffmpeg open to first decoded frame: %.0f ms\n", (b - a) * 1000 }'

"$BENCH" play "$MOVIE" "$PLAYED"
TIMEFORMAT='%R %U %S'
t=$( { time ffmpeg -loglevel error -re -i "$MOVIE" -t "$PLAYED" -f null - ; } 2>&1 )
awk -v s="$t" 'BEGIN { split(s, a, " "); printf "ffmpeg real-time decode %.1f s: CPU %.0f%% of one core\n", a[1], 100 * (a[2] + a[3]) / a[1] }'
