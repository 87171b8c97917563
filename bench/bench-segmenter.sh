#!/usr/bin/env bash
# Person segmentation and the camera compose on one core, each judged against
# this machine's own reference measured in the same run
# (bench/SegmenterBench.cpp): OpenBLAS sgemm on the same core at the GEMM
# shapes of the model's convolutions, blocks of reference passes alternating
# with blocks of frames. The figures judged are the fractions of the
# reference each reaches (the reference's CPU time for a pass over the
# work's CPU time for a frame: a 256 x 256 segmentation, a 1280 x 720 compose
# with blur and with remove), which a faster or slower machine, or a core
# shared with another thread, moves far less than milliseconds; the
# milliseconds are printed beside them. No peer is run for the segmentation:
# the reference TFLite runtime is not packaged for Debian and its PyPI wheel
# is out of reach here. The program is held to one of the cores this process
# may use. Goals: bench/goals.tsv (the derivation is in bench/README.md).
set -uo pipefail
source "$(dirname "$0")/lib.sh"
bench_begin segmenter "$@"
bash deps/npm.sh || exit 1
result=$(taskset -c "$(allowed_cpus 1)" "$BUILD/bench/bench_SegmenterBench" tests/data/astronaut.png 200) ||
  { echo "$result"; exit 1; }
echo "$result"
goal segmenter.segment_reference_fraction "$(sed -n 's/^kivo segmenter reaches \([0-9.]*\) of the reference.*/\1/p' <<<"$result")"
for treatment in blur remove; do
  goal "segmenter.${treatment}_reference_fraction" \
    "$(sed -n "s/^kivo camera compose $treatment reaches \([0-9.]*\) of the reference.*/\1/p" <<<"$result")"
done
