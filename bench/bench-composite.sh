#!/usr/bin/env bash
# The per-frame composite at 1080p with the full style beside a plain ffmpeg
# crop+scale+overlay graph, both from the same decoded screens in memory to
# BGRA pictures: on one thread each, then on every core this process may use.
# The peer's command, with one thread:
#   ffmpeg -f rawvideo -pix_fmt bgra -s 1920x1080 -r 60 -i screens.raw \
#     -f lavfi -i color=c=0x1D4ED8:s=1920x1080:r=60,format=bgra \
#     -filter_threads 1 -filter_complex_threads 1 -threads 1 -filter_complex \
#     '[0:v]loop=loop=-1:size=8:start=0,crop=960:540:480:270,scale=1733:975:flags=bilinear,format=bgra[s];
#      [1:v][s]overlay=94:53:format=auto,format=bgra[o]' -map '[o]' -frames:v N -f null -
# It does less than ours (no corners, shadow, pointer, camera, caption), so
# the ratio is printed as information. Goal (bench/goals.tsv): the composite
# on one thread within a 60 fps frame's time of CPU.
# Usage: bench-composite.sh [build] [frames]
set -uo pipefail
source "$(dirname "$0")/lib.sh"
bench_begin composite "$@"
FRAMES=${2:-600}
one=$("$BUILD/bench/bench_FrameCompositeBench" one "$FRAMES" "$OUT") || { echo "$one"; exit 1; }
echo "$one"
"$BUILD/bench/bench_FrameCompositeBench" all "$FRAMES" "$OUT" || exit 1
goal composite.one.cpu_ms_per_frame "$(sed -n 's/^FrameRenderer .* \([0-9.]*\) ms CPU\/frame.*/\1/p' <<<"$one")"
