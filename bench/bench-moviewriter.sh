#!/usr/bin/env bash
# MovieWriter against the ffmpeg command line encoding the same 1080p60
# screen-like frames, fed through a pipe, with the same x264 settings
# (veryfast, high profile, no B-frames, 6.2 Mbit/s, a key frame every 2 s,
# fragmented QuickTime). Goal: as fast as the peer (bench/goals.tsv).
# Usage: bench-moviewriter.sh [build] [frames]
set -uo pipefail
source "$(dirname "$0")/lib.sh"
bench_begin moviewriter "$@"
FRAMES=${2:-600}
result=$("$BUILD/bench/bench_MovieWriterBench" "$FRAMES" "$OUT") || { echo "$result"; exit 1; }
echo "$result"
goal moviewriter.speed_ratio "$(sed -n 's/^speed ratio MovieWriter\/ffmpeg: \([0-9.]*\).*/\1/p' <<<"$result")"
