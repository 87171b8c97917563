# Sourced by every bench/bench-*.sh: the opening every script shares, the
# goal check and the cores this process may use.
#   bench_begin [--session] NAME [BUILD [ARGS...]]
#                               the opening: builds the bench programs into
#                               BUILD (default build), sets ROOT (the
#                               repository, made the working folder), BUILD
#                               (absolute) and OUT (a fresh folder, removed at
#                               exit unless KIVO_BENCH_KEEP is set), and
#                               reports NAME's goals at exit. --session: the
#                               script runs again inside a D-Bus session of its
#                               own (a sound server and a keyring take names on
#                               it), tests/scripts/services.sh is sourced, OUT
#                               holds the private XDG folders (also as WORK)
#                               and the services started are stopped at exit.
#                               A function bench_cleanup, when the script
#                               defines one, runs first at exit.
#   goals_begin NAME [CLEANUP]  reports, at exit, every goal of NAME's measures
#                               (NAME.*) in goals.tsv; runs CLEANUP first
#   goal MEASURE VALUE          prints "goal: MEASURE VALUE against OP GOAL
#                               met|missed"; an empty or non-numeric VALUE
#                               (nothing measured) is missed
#   allowed_cpus [N]            the first N CPUs of this process's affinity as
#                               a taskset list (all of them without N)
# The script exits non-zero when a goal was missed, was not measured, or when
# it checked none at all. KIVO_BENCH_GOALS names another table.
BENCH_SESSION=
GOALS_FILE=${KIVO_BENCH_GOALS:-$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/goals.tsv}
GOALS_NAME=
GOALS_CLEANUP=
GOALS_SEEN=()
GOALS_MISSED=0

bench_begin() {
  local session=
  if [ "${1:-}" = --session ]; then session=1; shift; fi
  local name=$1
  shift
  ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  # The build folder as the caller names it, from where it was called or
  # else from the repository.
  BUILD=${1:-build}
  BUILD=$(cd "$BUILD" 2>/dev/null && pwd || { cd "$ROOT" && cd "$BUILD" && pwd; }) ||
    { echo "no build folder ${1:-build}"; exit 1; }
  # Benchmarks are built on demand, not by every build.
  cmake --build "$BUILD" --target benches >/dev/null || { echo "the bench programs did not build"; exit 1; }
  if [ -n "$session" ] && [ -z "${KIVO_IN_SESSION:-}" ]; then
    export KIVO_IN_SESSION=1
    exec dbus-run-session -- bash "$0" "$@"
  fi
  cd "$ROOT" || exit 1
  BENCH_SESSION=$session
  if [ -n "$session" ]; then
    source "$ROOT/tests/scripts/services.sh"
    kivo_private_folders "kivo-$name"
    OUT=$WORK
  else
    OUT=$(mktemp -d "/tmp/kivo-bench-$name-XXXXXX")
    WORK=$OUT
  fi
  goals_begin "$name" bench_end
}

bench_end() {
  declare -F bench_cleanup >/dev/null && bench_cleanup
  [ -n "$BENCH_SESSION" ] && kivo_stop_services
  if [ -n "${KIVO_BENCH_KEEP:-}" ]; then echo "kept $OUT"; else rm -rf "$OUT"; fi
}

goals_begin() {
  GOALS_NAME=$1 GOALS_CLEANUP=${2:-}
  [ -r "$GOALS_FILE" ] || { echo "no goal table $GOALS_FILE"; exit 1; }
  trap goals_exit EXIT
}

goal() {
  local measure=$1 value=${2:-} op limit verdict
  read -r op limit < <(awk -F'\t' -v m="$measure" '$1 == m { print $2, $3; exit }' "$GOALS_FILE")
  GOALS_SEEN+=("$measure")
  if [ -z "${op:-}" ]; then
    echo "goal: $measure ${value:-none} against nothing (not in $GOALS_FILE) missed"
    GOALS_MISSED=$((GOALS_MISSED + 1))
    return 1
  fi
  verdict=$(awk -v v="$value" -v op="$op" -v g="$limit" 'BEGIN {
    if (v !~ /^-?[0-9]+(\.[0-9]+)?([eE][-+]?[0-9]+)?$/) { print "missed"; exit }
    ok = (op == "<=") ? (v + 0 <= g + 0) : (op == ">=") ? (v + 0 >= g + 0) : 0
    print ok ? "met" : "missed" }')
  echo "goal: $measure ${value:-none} against $op $limit $verdict"
  [ "$verdict" = met ] && return 0
  GOALS_MISSED=$((GOALS_MISSED + 1))
  return 1
}

goals_exit() {
  local rc=$? measure seen checked=0
  trap - EXIT
  [ -n "$GOALS_CLEANUP" ] && "$GOALS_CLEANUP"
  # A goal the bench never reached (a peer or a service that did not start,
  # a step that failed) is missed, never passed.
  while read -r measure; do
    seen=
    for m in "${GOALS_SEEN[@]}"; do [ "$m" = "$measure" ] && seen=1; done
    [ -n "$seen" ] || goal "$measure" "" || true
    checked=$((checked + 1))
  done < <(awk -F'\t' -v p="$GOALS_NAME." 'index($1, p) == 1 { print $1 }' "$GOALS_FILE")
  if [ "$checked" = 0 ]; then
    echo "goal: $GOALS_NAME has no goal in $GOALS_FILE: missed"
    exit 1
  fi
  [ "$rc" != 0 ] && exit "$rc"
  [ "$GOALS_MISSED" != 0 ] && exit 1
  exit 0
}

# "0-3,6" and the like, expanded, in order.
allowed_cpus() {
  local list
  list=$(taskset -cp $$ | sed 's/.*: *//')
  awk -v list="$list" -v n="${1:-0}" 'BEGIN {
    split(list, parts, ","); out = ""; k = 0
    for (i = 1; i in parts; i++) {
      if (split(parts[i], r, "-") == 1) r[2] = r[1]
      for (c = r[1]; c <= r[2]; c++) if (n == 0 || k < n) { out = out (k ? "," : "") c; k++ }
    }
    print out }'
}

# Numbers, for the scripts' sums: "a / b" with "none" when either is missing.
ratio() { awk -v a="${1:-}" -v b="${2:-}" -v f="${3:-%.2f}" 'BEGIN {
  if (a == "" || b == "" || b + 0 == 0) print "none"; else printf f "\n", a / b }'; }

# quality MOVIE SOURCE [WxH]: "SSIM <all> PSNR <average> dB" of MOVIE's
# pictures against SOURCE's (scaled to WxH first), picture by picture, as
# far as the shorter goes.
quality() {
  local scale=
  [ -n "${3:-}" ] && scale=",scale=${3/x/:}:flags=bicubic"
  ffmpeg -nostdin -hide_banner -i "$1" -i "$2" -lavfi \
    "[1:v]setpts=PTS-STARTPTS${scale},split[r1][r2];[0:v]setpts=PTS-STARTPTS,split[d1][d2];[d1][r1]ssim=shortest=1;[d2][r2]psnr=shortest=1" \
    -f null - 2>&1 | awk '
      / SSIM Y:/ { for (i = 1; i <= NF; i++) if ($i ~ /^All:/) s = substr($i, 5) }
      / PSNR y:/ { for (i = 1; i <= NF; i++) if ($i ~ /^average:/) p = substr($i, 9) }
      END { printf "SSIM %s PSNR %s dB\n", (s == "" ? "none" : s), (p == "" ? "none" : p) }'
}

# time_of FILE: wall and user + system seconds from a `/usr/bin/time -f "%e %U %S"` file
# (wall first: "wall cpu").
time_of() { tail -n 1 "$1" | awk 'NF == 3 { printf "%.3f %.3f\n", $1, $2 + $3 }'; }
