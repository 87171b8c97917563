#!/usr/bin/env bash
# Person segmentation speed on one core, judged against this machine's own
# reference measured in the same run (bench/SegmenterBench.cpp): OpenBLAS
# sgemm on the same core at the GEMM shapes of the model's convolutions. The
# figure judged is the fraction of the reference the segmenter reaches (the
# reference's CPU time for those products over the segmenter's for a whole
# 256 x 256 frame), which a faster or slower machine, or a core shared with
# another thread, moves far less than milliseconds; the milliseconds are
# printed beside it. Also the camera compose at 1280 x 720 (blur and remove),
# in CPU milliseconds. The program is held to one of the cores this process
# may use. No peer is run: the reference TFLite runtime is not packaged for
# Debian and its PyPI wheel is out of reach here. Goals: bench/goals.tsv (the
# fraction's derivation is in bench/README.md).
set -uo pipefail
source "$(dirname "$0")/lib.sh"
bench_begin segmenter "$@"
bash deps/npm.sh || exit 1
result=$(taskset -c "$(allowed_cpus 1)" "$BUILD/bench/bench_SegmenterBench" tests/data/astronaut.png 200) ||
  { echo "$result"; exit 1; }
echo "$result"
goal segmenter.segment_reference_fraction "$(sed -n 's/^kivo segmenter reaches \([0-9.]*\) of the reference.*/\1/p' <<<"$result")"
goal segmenter.blur_cpu_ms "$(sed -n 's/^kivo camera compose .* blur: .* CPU \([0-9.]*\) ms.*/\1/p' <<<"$result")"
goal segmenter.remove_cpu_ms "$(sed -n 's/^kivo camera compose .* remove: .* CPU \([0-9.]*\) ms.*/\1/p' <<<"$result")"
