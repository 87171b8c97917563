#!/usr/bin/env bash
# Person segmentation speed on one core: CPU milliseconds per 256 x 256 frame
# and of the camera compose at 1280 x 720 (blur and remove), against the
# goals in bench/goals.tsv. The program is held to one of the cores this
# process may use. No peer is run: the reference TFLite runtime is not
# packaged for Debian and its PyPI wheel is out of reach here, so only our own
# interpreter is timed.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
bench_begin segmenter "$@"
bash deps/npm.sh || exit 1
result=$(taskset -c "$(allowed_cpus 1)" "$BUILD/bench/bench_SegmenterBench" tests/data/astronaut.png 200) ||
  { echo "$result"; exit 1; }
echo "$result"
goal segmenter.segment_cpu_ms "$(sed -n 's/^kivo segmenter: .* CPU \([0-9.]*\) ms.*/\1/p' <<<"$result")"
goal segmenter.blur_cpu_ms "$(sed -n 's/^kivo camera compose .* blur: .* CPU \([0-9.]*\) ms.*/\1/p' <<<"$result")"
goal segmenter.remove_cpu_ms "$(sed -n 's/^kivo camera compose .* remove: .* CPU \([0-9.]*\) ms.*/\1/p' <<<"$result")"
