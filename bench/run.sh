#!/usr/bin/env bash
# Runs every benchmark script bench/bench-*.sh in turn; each checks its goals
# (bench/goals.tsv) and exits non-zero when one was missed or not measured.
# The others still run; this exits non-zero at the end if any failed.
# What each compares, with the peer's command, is in bench/README.md.
set -uo pipefail
BUILD=${1:-build}
cd "$(dirname "$0")/.."
failed=()
for script in bench/bench-*.sh; do
  [ -e "$script" ] || continue
  echo "== $script"
  bash "$script" "$BUILD" || failed+=("$script")
done
echo
if [ ${#failed[@]} -gt 0 ]; then
  echo "benches that missed a goal or failed: ${failed[*]}"
  exit 1
fi
echo "every bench met its goals"
