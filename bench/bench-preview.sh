#!/usr/bin/env bash
# The preview player against ffmpeg's tools on the same 10-minute 1080p60
# recording, on a private display and sound server:
#  - open to its first picture (peer: ffmpeg to its first decoded frame,
#    process start included: `ffmpeg -i Recording.mp4 -frames:v 1 -f null -`);
#  - exact seeks to their picture, and the last of a drag of overtaking seeks
#    (peer: an exact seek and one decoded frame per process,
#    `ffmpeg -ss T -i Recording.mp4 -frames:v 1 -f null -`);
#  - 10 s of real-time playback with sound, every picture scaled into a
#    1088x612 window on the display (our editor's preview, styled, in its
#    default window size) against a player doing the same:
#    `ffplay -autoexit -t 10 -x 1088 -y 612 Recording.mp4` with SDL's software
#    renderer (no GL on the virtual display), sound on the same server. Our
#    preview also draws the style (backdrop, padding, corners, shadow), which
#    the peer does not: the CPU ratio is information. First with every core
#    this process may use, then held to two of them.
# The opening and seek figures of the peer are information too. Goal
# (bench/goals.tsv): our playback shows its pictures (shown of due).
# Usage: bench-preview.sh [build] [seconds]
set -uo pipefail
source "$(dirname "$0")/lib.sh"
bench_begin --session preview "$@"
PLAYED=${2:-10}
BENCH=$BUILD/bench/bench_PreviewBench
[ -x "$BENCH" ] || { echo "missing $BENCH (build first)"; exit 1; }
kivo_start_display || exit 1
kivo_start_sound || exit 1
export QT_QPA_PLATFORM=xcb SDL_RENDER_DRIVER=software SDL_AUDIODRIVER=pulseaudio
MOVIE="$WORK/Recording.mp4"
# One minute encoded, repeated to ten (key frames stay 2 s apart).
ffmpeg -loglevel error -f lavfi -i testsrc2=size=1920x1080:rate=60:duration=60 \
  -f lavfi -i sine=frequency=330:duration=60 -c:v libx264 -preset ultrafast -g 120 -pix_fmt yuv420p \
  -c:a aac -shortest "$WORK/part.mp4" || exit 1
ffmpeg -loglevel error -stream_loop 9 -i "$WORK/part.mp4" -c copy "$MOVIE" || exit 1

"$BENCH" open "$MOVIE" || exit 1
start=$(date +%s.%N)
ffmpeg -loglevel error -i "$MOVIE" -frames:v 1 -f null - || exit 1
end=$(date +%s.%N)
awk -v a="$start" -v b="$end" 'BEGIN { printf "ffmpeg open to first decoded frame: %.0f ms\n", (b - a) * 1000 }'

"$BENCH" seek "$MOVIE" 20 || exit 1
total=0
for i in $(seq 0 19); do
  at=$(awk -v i="$i" 'BEGIN { printf "%.3f", (0.37 + i * 7.31) % 599 }')
  start=$(date +%s.%N)
  ffmpeg -loglevel error -ss "$at" -i "$MOVIE" -frames:v 1 -f null - || exit 1
  end=$(date +%s.%N)
  total=$(awk -v t="$total" -v a="$start" -v b="$end" 'BEGIN { print t + (b - a) }')
done
awk -v t="$total" 'BEGIN { printf "ffmpeg exact seek to a decoded frame (20 seeks): mean %.0f ms\n", t / 20 * 1000 }'

# The player peer: shows every picture it can in time, scaled into its window.
ffplayPlay() {
  local label=$1
  shift
  /usr/bin/time -f "%e %U %S" -o "$WORK/ffplay.time" "$@" ffplay -hide_banner -loglevel info -autoexit \
    -t "$PLAYED" -x 1088 -y 612 -window_title "Peer player" "$MOVIE" 2>"$WORK/ffplay.log" </dev/null || {
    tail -5 "$WORK/ffplay.log"
    echo "ffplay failed"
    return 1
  }
  local wall cpu dropped
  read -r wall cpu <<<"$(time_of "$WORK/ffplay.time")"
  dropped=$(tr '\r' '\n' <"$WORK/ffplay.log" | sed -n 's/.*fd= *\([0-9]*\).*/\1/p' | tail -1)
  awk -v w="$wall" -v c="$cpu" -v d="${dropped:-?}" -v l="$label" -v s="$PLAYED" 'BEGIN {
    printf "ffplay %.1f s at 1088x612%s: %s pictures dropped, CPU %.0f%% of one core over %.1f s played (its start" \
           " included; %.1f s wall)\n", s, l, d, 100 * c / s, s, w }'
  echo "$cpu $PLAYED" >"$WORK/ffplay.cpu"
}
playRatio() {  # ours' line, then the peer's CPU and wall
  local oursPct peerCpu peerWall
  oursPct=$(sed -n 's/.*CPU \([0-9]*\)% of one core.*/\1/p' <<<"$1")
  read -r peerCpu peerWall <"$WORK/ffplay.cpu"
  echo "CPU ratio kivo/ffplay$2: $(ratio "$oursPct" "$(awk -v c="$peerCpu" -v w="$peerWall" 'BEGIN { print 100 * c / w }')")" \
    "(information: ours also draws the style)"
}

ours=$("$BENCH" play "$MOVIE" "$PLAYED") || { echo "$ours"; exit 1; }
echo "$ours"
ffplayPlay "" || exit 1
playRatio "$ours" ""
read -r shown due < <(sed -n 's/.*: \([0-9]*\) pictures shown of \([0-9]*\) due.*/\1 \2/p' <<<"$ours")
# Two cores: the rate a laptop without much to spare sees.
two=$(allowed_cpus 2)
echo "-- held to two cores ($two, of those this process may use):"
oursTwo=$(taskset -c "$two" "$BENCH" play "$MOVIE" "$PLAYED") || { echo "$oursTwo"; exit 1; }
echo "$oursTwo"
ffplayPlay " on two cores" taskset -c "$two" || exit 1
playRatio "$oursTwo" " on two cores"
goal preview.shown_fraction "$(ratio "${shown:-}" "${due:-}" %.3f)"
