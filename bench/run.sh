#!/usr/bin/env bash
# Runs every benchmark script bench/*.sh in turn.
set -euo pipefail
BUILD=${1:-build}
cd "$(dirname "$0")/.."
for script in bench/bench-*.sh; do
  [ -e "$script" ] || continue
  echo "== $script"
  bash "$script" "$BUILD"
done
