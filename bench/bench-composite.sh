#!/usr/bin/env bash
# The per-frame composite at 1080p with the full style against a plain ffmpeg
# crop+scale+overlay graph: on one core (both pinned to one CPU) and on all.
# Usage: bench-composite.sh [build] [frames]
set -euo pipefail
BUILD=${1:-build}
# Benchmarks are built on demand, not by every build.
cmake --build "$BUILD" --target benches >/dev/null || exit 1
FRAMES=${2:-600}
cd "$(dirname "$0")/.."
OUT=$(mktemp -d /tmp/kivo-bench-XXXXXX)
trap 'rm -rf "$OUT"' EXIT
taskset -c 0 "$BUILD/bench/bench_FrameCompositeBench" one "$FRAMES" "$OUT"
"$BUILD/bench/bench_FrameCompositeBench" all "$FRAMES" "$OUT"
