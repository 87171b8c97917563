#!/usr/bin/env bash
# Exports of a 60 s 1080p60 recording against the ffmpeg command line writing
# the same frames with the same encoder settings (bench/ExportBench.cpp says
# what each pair compares and prints the peers' commands): a styled edit with
# cuts and a stretch at 2x against ffmpeg's trim/setpts/atempo/concat of the
# same stretches, the default style against a plain re-encode, the fixed
# start-up cost (CPU until the first frame of a 1 s export reaches the
# encoder, the first export of a fresh process, the median of
# EXPORT_STARTUP_RUNS (3) runs), and the quality of both against the source.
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
# Start-up: the first export of a fresh process, 1 s in the default style,
# CPU until its first frame reached the encoder; the median of the runs.
startups=()
if [ "$status" = 0 ]; then
  for ((run = 1; run <= ${EXPORT_STARTUP_RUNS:-3}; run++)); do
    line=$("$BUILD/bench/bench_ExportBench" "$SECONDS_OF_SOURCE" "$OUT" only-startup 2>&1) || { echo "$line"; break; }
    value=$(sed -n 's/^startup_cpu_s //p' <<<"$line")
    echo "start-up, fresh process $run: ${value:-none} s CPU until the first frame of a 1 s export reached the encoder"
    [ -n "$value" ] && startups+=("$value")
  done
fi
startup=$(printf '%s\n' "${startups[@]}" | sort -g | awk 'NF { v[++n] = $1 } END { if (n) print v[int((n + 1) / 2)] }')
while read -r _ measure value; do goal "$measure" "$value"; done < <(grep '^measure ' "$OUT/result.txt")
goal export.startup_cpu_s "$startup"
exit "$status"
