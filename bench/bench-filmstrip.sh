#!/usr/bin/env bash
# The editor's filmstrip against ffmpeg on the same 10-minute 1080p60
# recording with a key frame every 2 s, written as a take writes it
# (x264 veryfast, high profile, no B-frames, 6.2 Mbit/s): the CPU time of all
# its images, and ffmpeg's for the same images taken one by one with exact
# seeks (-ss before -i), scaled to the same size.
# Usage: bench-filmstrip.sh [build]
set -uo pipefail
BUILD=${1:-build}
# Benchmarks are built on demand, not by every build.
cmake --build "$BUILD" --target benches >/dev/null || exit 1
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "$ROOT" && cd "$BUILD" && pwd)
BENCH=$BUILD/bench/bench_FilmstripBench
[ -x "$BENCH" ] || { echo "missing $BENCH (build first)"; exit 1; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export QT_QPA_PLATFORM=offscreen

# A screen-like picture: still bars with a moving, changing window on them.
# 30 s are encoded and the file repeated to 10 minutes (key frames stay 2 s apart).
ffmpeg -loglevel error -f lavfi -i "smptehdbars=size=1920x1080:rate=60:duration=30[bg];testsrc2=size=640x360:rate=60:duration=30[fg];[bg][fg]overlay=x='mod(t*120,1280)':y=360" \
  -c:v libx264 -preset veryfast -profile:v high -bf 0 -g 120 -keyint_min 120 -sc_threshold 0 -b:v 6220800 \
  -pix_fmt yuv420p "$WORK/part.mp4" || exit 1
ffmpeg -loglevel error -stream_loop 19 -i "$WORK/part.mp4" -c copy "$WORK/Recording.mp4" || exit 1

"$BENCH" "$WORK/Recording.mp4"

# ffmpeg: the same times (n = duration / 1.5 truncated, within 2...80, in the
# middle of each n-th), each an exact seek and one picture at 192 wide.
duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$WORK/Recording.mp4")
awk -v d="$duration" 'BEGIN { n = int(d / 1.5); if (n < 2) n = 2; if (n > 80) n = 80;
  for (i = 0; i < n; i++) printf "%.3f\n", (i + 0.5) * d / n }' > "$WORK/times"
TIMEFORMAT='%R %U %S'
t=$( { time while read -r at; do
    ffmpeg -nostdin -loglevel error -ss "$at" -i "$WORK/Recording.mp4" -frames:v 1 -vf scale=192:-2 -f null - || exit 1
  done < "$WORK/times" ; } 2>&1 | tail -1 )
awk -v s="$t" -v n="$(wc -l < "$WORK/times")" 'BEGIN { split(s, a, " "); printf "ffmpeg %d exact-seek images: CPU %.2f s, wall %.2f s\n", n, a[2] + a[3], a[1] }'
