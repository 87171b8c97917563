#!/usr/bin/env bash
# The export of a styled edit against ffmpeg re-encoding the same source.
# Usage: bench-export.sh [build] [seconds]
set -euo pipefail
BUILD=${1:-build}
# Benchmarks are built on demand, not by every build.
cmake --build "$BUILD" --target benches >/dev/null || exit 1
SECONDS_OF_SOURCE=${2:-60}
cd "$(dirname "$0")/.."
OUT=$(mktemp -d /tmp/kivo-bench-XXXXXX)
trap 'rm -rf "$OUT"' EXIT
"$BUILD/bench/bench_ExportBench" "$SECONDS_OF_SOURCE" "$OUT"
