#!/usr/bin/env bash
# Person segmentation speed on one core: milliseconds per 256 x 256 frame,
# against the 8 ms goal, and the camera compose at 1280 x 720 (blur and
# remove, 8 ms each). No peer is run: the reference TFLite runtime is not
# packaged for Debian and its PyPI wheel is out of reach here, so only our own
# interpreter is timed.
set -euo pipefail
BUILD=${1:-build}
# Benchmarks are built on demand, not by every build.
cmake --build "$BUILD" --target benches >/dev/null || exit 1
cd "$(dirname "$0")/.."
bash deps/npm.sh
cpu=$(( $(nproc) > 2 ? 2 : 0 ))
echo "goals on one core: segmentation 8 ms per frame; compose blur and remove 8 ms each (peer: none available, see above)"
taskset -c "$cpu" "$BUILD/bench/bench_SegmenterBench" tests/data/astronaut.png 200
