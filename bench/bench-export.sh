#!/usr/bin/env bash
# Exports of a 60 s 1080p60 recording against the ffmpeg command line writing
# the same frames with the same encoder settings (bench/ExportBench.cpp says
# what each pair compares and prints the peers' commands): a styled edit with
# cuts and a stretch at 2x against ffmpeg's trim/setpts/atempo/concat of the
# same stretches, the default style against a plain re-encode, the fixed
# start-up cost, and the quality of both against the source.
# Goals: bench/goals.tsv. Usage: bench-export.sh [build] [seconds]
set -uo pipefail
source "$(dirname "$0")/lib.sh"
bench_begin export "$@"
SECONDS_OF_SOURCE=${2:-60}
"$BUILD/bench/bench_ExportBench" "$SECONDS_OF_SOURCE" "$OUT" | tee "$OUT/result.txt"
status=${PIPESTATUS[0]}
if [ -s "$OUT/plain.mp4" ] && [ -s "$OUT/peer-ten.mp4" ]; then
  echo "quality of 10 s, no style, against the source: kivo $(quality "$OUT/plain.mp4" "$OUT/recording.mp4")," \
    "ffmpeg $(quality "$OUT/peer-ten.mp4" "$OUT/recording.mp4")"
fi
while read -r _ measure value; do goal "$measure" "$value"; done < <(grep '^measure ' "$OUT/result.txt")
exit "$status"
