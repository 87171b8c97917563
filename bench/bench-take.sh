#!/usr/bin/env bash
# A whole-display take, 1920 x 1080 at 60 frames per second with system sound,
# recorded by our ScreenRecorder and then by ffmpeg with our live encoder
# settings, on a private Xvfb display, for two scenes: a window moving across
# it the whole time (full motion), and a nearly still desktop where a few
# lines change once a second while our control bar animates (left out of our
# take, as in a real one). The peer (bench/TakeBench.cpp, runFfmpeg):
#   ffmpeg -thread_queue_size 64 -f x11grab -draw_mouse 0 -framerate 60 -video_size 1920x1080 -i $DISPLAY \
#     -thread_queue_size 1024 -f pulse -sample_rate 48000 -channels 2 -i system.monitor -t SECONDS \
#     -c:v libx264 -preset veryfast -profile:v high -b:v 6220800 -g 120 -bf 0 -qmin 12 -threads <our count> \
#     -x264-params sliced-threads=1:rc-lookahead=0:sync-lookahead=0 -pix_fmt yuv420p -sws_flags bilinear \
#     -c:a aac -b:a 160k -ar 48000 -ac 2 -movflags frag_keyframe+empty_moov+default_base_moof out.mov
# Prints CPU time, frames written, real changes written (ffmpeg's mpdecimate
# with its default thresholds over a full decode: a repeated picture the
# encoder refines is no change), capture ticks each side missed, key frames,
# resident memory and file size for both, and the ratio ours/ffmpeg.
# Full motion is compared like with like: a pair of takes where both sides
# wrote the same real changes (within 2 %) is compared CPU as it is;
# otherwise the pair is taken again (TAKE_TRIES, default 2), and when no try
# gives such a pair the last is compared by CPU per real change written, the
# side that fell behind having encoded fewer pictures (as it is is printed
# beside it); the summary says which. The nearly still scene compares CPU as
# it is: writing only what changed is the point of our recorder. Goals:
# bench/goals.tsv.
# Usage: bench-take.sh [build]; TAKE_SECONDS (default 30) sets the take length,
# TAKE_SCENARIOS (default "motion still") the scenes taken, in that order (the
# segmentation figure comes only with both), KIVO_BENCH_KEEP=1 keeps the
# movies and logs.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
bench_begin --session take "$@"
SECONDS_PER_TAKE=${TAKE_SECONDS:-30}
BENCH=$BUILD/bench/bench_TakeBench
[ -x "$BENCH" ] || { echo "missing $BENCH (build first)"; exit 1; }

kivo_start_display || exit 1
kivo_start_sound || exit 1

# Frames of a movie that differ from the last one kept by mpdecimate.
real_changes() {
  # (Repeated timestamps of the peer's movie make the null muxer complain.)
  ffmpeg -nostdin -v error -i "$1" -an -vf mpdecimate -vsync passthrough -progress "$1.changes" -f null - \
    2>/dev/null || return 1
  sed -n 's/^frame=//p' "$1.changes" | tail -1
}

# Ticks of 1/60 s a movie skipped: a gap between two pictures of n ticks
# misses n - 1 of them (for a take where the picture changes every tick).
missed_from_timestamps() {
  ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 "$1" | sort -g |
    awk 'NR > 1 { n = int(($1 - last) * 60 + 0.5); if (n > 1) missed += n - 1 } { last = $1 } END { print missed + 0 }'
}

# Waits until a window of that title is on the display.
await_window() {
  local i
  for ((i = 0; i < 1200; i++)); do
    xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 && return 0
    sleep 0.05
  done
  echo "the window \"$1\" never appeared"
  return 1
}

# --- One scenario: what both takes see, then ours and ffmpeg's take --------
# $1 scenario name, $2 the bench's scene mode, $3 the window to wait for,
# $4 the title of the window our take leaves out (our control bar), or empty.
# Full motion is taken up to TAKE_TRIES times (default 2) until both sides
# wrote the same real changes.
scenario() {
  local name=$1 scene=$2 shown=$3 excluded=$4 try tries=1 result= scaledResult=
  [ "$name" = motion ] && tries=${TAKE_TRIES:-2}
  QT_QPA_PLATFORM=xcb "$BENCH" "$scene" >"$WORK/$name.scene.log" 2>&1 &
  local scenePid=$!
  KIVO_PIDS+=($scenePid)
  await_window "$shown" || { cat "$WORK/$name.scene.log"; return 1; }
  for ((try = 1; try <= tries; try++)); do
    take_pair "$name" "$excluded" "$try" || break
    [ -n "$result" ] && break
  done
  if [ -z "$result" ] && [ -n "$scaledResult" ] && [ "$scaledResult" != none ]; then
    echo "$name: no try wrote the same real changes on both sides; judged per real change written"
    result=$scaledResult
  fi
  kill "$scenePid" 2>/dev/null
  wait "$scenePid" 2>/dev/null
  goal "take.$name.cpu_ratio" "$result"
}

# One take of each side and their comparison; sets result when they compare.
take_pair() {
  local name=$1 excluded=$2 try=$3
  # Each try writes afresh: the recorder will not write over an earlier take.
  rm -f "$WORK/$name.ours.mp4" "$WORK/$name.ours.mov" "$WORK/$name.ffmpeg.mov"
  echo
  echo "== $name (try $try): ${SECONDS_PER_TAKE} s of 1920x1080 at 60 fps with system sound on $DISPLAY"
  echo "machine: $(nproc) cores allowed; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
  "$BENCH" ours "$SECONDS_PER_TAKE" "$WORK/$name.ours.mp4" "$excluded" >"$WORK/$name.ours.txt" ||
    { cat "$WORK/$name.ours.txt"; echo "our take failed"; return 1; }
  cat "$WORK/$name.ours.txt"
  echo "load between: $(cut -d' ' -f1-3 /proc/loadavg)"
  "$BENCH" ffmpeg "$SECONDS_PER_TAKE" "$WORK/$name.ffmpeg.mov" "$WORK/$name.ffmpeg.log" >"$WORK/$name.ffmpeg.txt" ||
    { cat "$WORK/$name.ffmpeg.txt"; echo "ffmpeg take failed"; cat "$WORK/$name.ffmpeg.log"; return 1; }
  cat "$WORK/$name.ffmpeg.txt"
  echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

  value() { grep "^$2=" "$WORK/$name.$1.txt" | cut -d= -f2-; }
  local ticks=$((SECONDS_PER_TAKE * 60))
  local oursCpu ffCpu oursChanges ffChanges oursMissed ffMissed oursHow ffHow
  oursCpu=$(value ours ours.cpu_total_s) ffCpu=$(value ffmpeg ffmpeg.cpu_total_s)
  oursChanges=$(real_changes "$WORK/$name.ours.mp4") ffChanges=$(real_changes "$WORK/$name.ffmpeg.mov")
  # Ours: the recorder's own count when its log line has it; else, where
  # every tick changes the picture, the gaps in the movie's timestamps, and
  # on a still screen the ticks the stream never delivered plus the
  # pictures the log says were dropped.
  oursMissed=$(value ours ours.log | sed -n 's/.*, \([0-9]*\) ticks missed.*/\1/p') oursHow="recorder's log"
  if [ -z "$oursMissed" ] && [ "$name" = motion ]; then
    oursMissed=$(missed_from_timestamps "$WORK/$name.ours.mp4") oursHow="timestamp gaps"
  elif [ -z "$oursMissed" ]; then
    oursMissed=$(value ours ours.log | awk -v t="$ticks" -v d="$(value ours ours.capture_ticks)" '{
      for (i = 1; i <= NF; i++) if ($i ~ /^[0-9]+$/) dropped += $i } END { print (t > d ? t - d : 0) + dropped }')
    oursHow="ticks not delivered + dropped in the log"
  fi
  # ffmpeg: ticks it filled with a repeat (dup) or dropped, plus gaps.
  ffMissed=$(($(value ffmpeg ffmpeg.dup_frames || echo 0) + $(value ffmpeg ffmpeg.drop_frames || echo 0) +
    $(missed_from_timestamps "$WORK/$name.ffmpeg.mov"))) ffHow="dup + drop + timestamp gaps"

  echo
  echo "== $name summary (${SECONDS_PER_TAKE} s take, $ticks ticks expected)"
  echo "CPU seconds   ours $oursCpu (during the take $(value ours ours.cpu_take_s))   ffmpeg $ffCpu"
  echo "frames        ours wrote $(value ours ours.frames_written) of $(value ours ours.capture_changed) changed ticks" \
       "($(value ours ours.capture_ticks) ticks)   ffmpeg wrote $(value ffmpeg ffmpeg.frames_written)"
  echo "real changes  ours ${oursChanges:-?}   ffmpeg ${ffChanges:-?}   (mpdecimate, default thresholds)"
  echo "ticks missed  ours ${oursMissed:-?} ($oursHow)   ffmpeg $ffMissed ($ffHow)"
  echo "key frames    ours $(value ours ours.key_frames)   ffmpeg $(value ffmpeg ffmpeg.key_frames)"
  echo "recorder      $(value ours ours.log)"
  echo "memory MiB    ours min $(value ours ours.rss_mib_min) max $(value ours ours.rss_mib_max)" \
       "last $(value ours ours.rss_mib_last)   ffmpeg min $(value ffmpeg ffmpeg.rss_mib_min)" \
       "max $(value ffmpeg ffmpeg.rss_mib_max) last $(value ffmpeg ffmpeg.rss_mib_last)"
  echo "file bytes    ours $(value ours ours.file_bytes)   ffmpeg $(value ffmpeg ffmpeg.file_bytes)"
  local raw scaled
  raw=$(ratio "$oursCpu" "$ffCpu")
  scaled=$(awk -v oc="$oursCpu" -v fc="$ffCpu" -v o="${oursChanges:-0}" -v f="${ffChanges:-0}" \
    'BEGIN { if (o > 0 && f > 0 && fc > 0) printf "%.2f\n", (oc / o) / (fc / f); else print "none" }')
  if [ "$name" = still ]; then
    result=$raw
    echo "CPU ours/ffmpeg $raw (as it is: ours writes only what changed)"
  elif awk -v o="${oursChanges:-0}" -v f="${ffChanges:-0}" \
      'BEGIN { m = (o > f ? o : f); exit !(m > 0 && (o > f ? o - f : f - o) <= 0.02 * m) }'; then
    result=$raw
    echo "CPU ours/ffmpeg $raw (like with like: both wrote the same real changes within 2 %)"
  else
    # A side that fell behind encoded fewer pictures: CPU as it is would
    # credit it with work it never did. Another try may still give a like
    # pair; the last try's figure per real change stands otherwise.
    scaledResult=$scaled
    echo "CPU ours/ffmpeg $raw as it is, $scaled per real change written (the real changes differ by more" \
         "than 2 %: compared per real change unless another try writes the same)"
  fi
}

# A tone on the system sink under both scenarios.
TONE_SECONDS=$((4 * SECONDS_PER_TAKE + 90))
sox -n -r 48000 -c 2 -b 16 "$WORK/tone.wav" synth "$TONE_SECONDS" sine 440 vol 0.3 2>/dev/null || exit 1
paplay --device=system "$WORK/tone.wav" >/dev/null 2>&1 &
KIVO_PIDS+=($!)

SCENARIOS=${TAKE_SCENARIOS:-motion still}
for which in $SCENARIOS; do
  case $which in
    # A window moving across the display the whole time (the same motion for both).
    motion) scenario motion mover "Bench Mover" "" ;;
    # A few lines changing once a second while our control bar animates.
    still) scenario still still "Bench Bar" "Bench Bar" ;;
    *) echo "unknown scenario $which (motion, still)"; exit 2 ;;
  esac
done

# --- Person segmentation, once, on one of our cores (information) ------------
SEG=$BUILD/bench/bench_SegmenterBench
if [ -x "$SEG" ] && [ -z "${TAKE_SCENARIOS:-}" ]; then
  (cd "$ROOT" && bash deps/npm.sh >/dev/null 2>&1)
  echo "segmentation (256x256, one core):"
  (cd "$ROOT" && taskset -c "$(allowed_cpus 1)" "$SEG" tests/data/astronaut.png 100) || echo "segmenter bench failed"
fi
