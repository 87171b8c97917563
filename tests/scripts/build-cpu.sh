#!/usr/bin/env bash
# Sums a cpu-launcher.sh log: CPU seconds of the whole build, of the test code
# (tests/) and of the rest, and the ten costliest steps.
log=${1:-build/cpu.log}
awk 'NF == 3 && $1 ~ /^[0-9.]+$/ {cpu = $1 + $2; total += cpu; if ($3 ~ /^tests\//) t += cpu; else p += cpu; n++}
     END {printf "total %.0f CPU-s: tests %.0f, product %.0f (%d steps)\n", total, t, p, n}' "$log"
awk 'NF == 3 && $1 ~ /^[0-9.]+$/ {printf "%8.1f  %s\n", $1 + $2, $3}' "$log" | sort -rn | head -10
