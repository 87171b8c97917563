#!/usr/bin/env bash
# Launch to the panel on screen: the time from starting `kivo` to the map of
# its "KIVO" window, against a bare Qt widget window (bench_StartPeer) started
# the same way, on a private Xvfb display with a sound server and an unlocked
# keyring, as a user's session has. Several runs each, alternating; prints
# every run and the medians. Goals (bench/goals.tsv): ours at most twice the
# bare window's median in the same run, and at most 150 ms (a quiet
# machine's figure: a loaded one misses it).
# Usage: bench-start.sh [build]; START_RUNS (default 9) sets the runs.
set -uo pipefail
# In a private D-Bus session (--session): the keyring lives on it.
source "$(dirname "$0")/lib.sh"
bench_begin --session start "$@"
RUNS=${START_RUNS:-9}
MEASURE=$BUILD/bench/bench_StartBench
PEER=$BUILD/bench/bench_StartPeer
for program in "$MEASURE" "$PEER" "$BUILD/kivo"; do
  [ -x "$program" ] || { echo "missing $program (build first)"; exit 1; }
done
kivo_start_display || exit 1
kivo_start_sound || echo "warning: no sound server; the device lists are empty"
kivo_start_keyring bench-pass || echo "warning: no keyring"
export QT_QPA_PLATFORM=xcb

echo "start: launch to window mapped, $RUNS runs each on $DISPLAY"
echo "machine: $(nproc) cores; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
# One run of each first, not counted: the page cache and the font cache.
"$MEASURE" "Start peer" "$PEER" "Start peer" >/dev/null
"$MEASURE" KIVO "$BUILD/kivo" >/dev/null
ours=() peer=() oursCpu=() peerCpu=()
for run in $(seq "$RUNS"); do
  pr=$("$MEASURE" "Start peer" "$PEER" "Start peer")
  or=$("$MEASURE" KIVO "$BUILD/kivo")
  p=$(sed -n 's/^ms=//p' <<<"$pr") pc=$(sed -n 's/^cpu_ms=//p' <<<"$pr")
  o=$(sed -n 's/^ms=//p' <<<"$or") oc=$(sed -n 's/^cpu_ms=//p' <<<"$or")
  echo "run $run: ours ${o:-failed} ms (CPU ${oc:-?} ms)   peer ${p:-failed} ms (CPU ${pc:-?} ms)"
  [ -n "$o" ] && ours+=("$o") && oursCpu+=("$oc")
  [ -n "$p" ] && peer+=("$p") && peerCpu+=("$pc")
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { if (NR) print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
mo=$(median "${ours[@]}") mp=$(median "${peer[@]}")
mco=$(median "${oursCpu[@]}") mcp=$(median "${peerCpu[@]}")
echo
echo "== median launch to mapped: ours ${mo:-?} ms   bare Qt window ${mp:-?} ms"
echo "== median CPU until mapped: ours ${mco:-?} ms   bare Qt window ${mcp:-?} ms"
goal start.ratio "$(ratio "${mo:-}" "${mp:-}")"
goal start.ms "${mo:-}"
