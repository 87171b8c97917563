#!/usr/bin/env bash
# Person segmentation speed on one core: milliseconds per 256 x 256 frame,
# against the 15 ms goal. No peer is run: the reference TFLite runtime is not
# packaged for Debian and its PyPI wheel is out of reach here, so only our own
# interpreter is timed.
set -euo pipefail
BUILD=${1:-build}
cd "$(dirname "$0")/.."
bash deps/npm.sh
cpu=$(( $(nproc) > 2 ? 2 : 0 ))
echo "goal: 15 ms per frame on one core (peer: none available, see above)"
taskset -c "$cpu" "$BUILD/bench/bench_SegmenterBench" tests/data/astronaut.png 200
