#!/usr/bin/env bash
# MovieWriter against the ffmpeg command line encoding the same 1080p60
# screen-like frames with the same x264 settings. Usage: bench-moviewriter.sh [build] [frames]
set -euo pipefail
BUILD=${1:-build}
# Benchmarks are built on demand, not by every build.
cmake --build "$BUILD" --target benches >/dev/null || exit 1
FRAMES=${2:-600}
cd "$(dirname "$0")/.."
OUT=$(mktemp -d /tmp/kivo-bench-XXXXXX)
trap 'rm -rf "$OUT"' EXIT
"$BUILD/bench/bench_MovieWriterBench" "$FRAMES" "$OUT"
