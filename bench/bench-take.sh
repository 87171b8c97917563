#!/usr/bin/env bash
# Takes at 60 frames per second with system sound, recorded by our
# ScreenRecorder and then by ffmpeg with our live encoder settings, on a
# private 1920 x 1080 Xvfb display, for two scenes: a window moving the whole
# time (full motion), and a nearly still desktop where a few lines change
# once a second while our control bar animates (left out of our take, as in
# a real one). The peer (bench/TakeBench.cpp, runFfmpeg), for an area WxH at
# X,Y (the whole display: 1920x1080 at 0,0):
#   ffmpeg -thread_queue_size 64 -f x11grab -draw_mouse 0 -framerate 60 -video_size WxH -i $DISPLAY+X,Y \
#     -thread_queue_size 1024 -f pulse -sample_rate 48000 -channels 2 -i system.monitor -t SECONDS \
#     -c:v libx264 -preset veryfast -profile:v high -b:v <our rate: W*H*3, at least 6000000> -g 120 -bf 0 \
#     -qmin 12 -threads <our count> -x264-params sliced-threads=1:rc-lookahead=0:sync-lookahead=0 \
#     -r 60 -pix_fmt yuv420p -sws_flags bilinear -c:a aac -b:a 160k -ar 48000 -ac 2 \
#     -movflags frag_keyframe+empty_moov+default_base_moof out.mov
# Prints CPU time, frames written, real changes written (ffmpeg's mpdecimate
# with its default thresholds over a full decode: a repeated picture the
# encoder refines is no change), capture ticks each side missed, key frames,
# resident memory and file size for both, and the ratio ours/ffmpeg.
# Full motion is compared where both keep up: the whole display first, then
# smaller areas at its centre (TAKE_SIZES, default "1920x1080 1280x720
# 960x540 640x360") until ffmpeg misses under 1 % of the ticks (TAKE_TRIES,
# default 2, takes of ffmpeg at each size); that area is
# judged CPU as it is, when ours missed under 1 % too, and the whole
# display's figures are printed beside it (not judged). No such area, or
# ours behind there: not measured, which fails. The nearly still scene, on
# the whole display, compares CPU as it is: writing only what changed is the
# point of our recorder. Goals: bench/goals.tsv.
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

# --- Takes ------------------------------------------------------------------
# The scene: $1 its name (for the log), then the bench's scene arguments; $2
# the window to wait for. Sets SCENE_PID.
start_scene() {
  local name=$1 shown=$2
  shift 2
  QT_QPA_PLATFORM=xcb "$BENCH" "$@" >"$WORK/$name.scene.log" 2>&1 &
  SCENE_PID=$!
  KIVO_PIDS+=($SCENE_PID)
  await_window "$shown" || { cat "$WORK/$name.scene.log"; return 1; }
}
stop_scene() {
  kill "$SCENE_PID" 2>/dev/null
  wait "$SCENE_PID" 2>/dev/null
}

# One side's take: $1 ours|ffmpeg, $2 the take's name, $3 the area (WxH+X+Y),
# $4 the title of the window our take leaves out, or "-". Prints its lines.
take() {
  local side=$1 name=$2 area=$3 excluded=${4:--}
  # Each take writes afresh: the recorder will not write over an earlier take.
  rm -f "$WORK/$name.$side."*
  echo "-- $side: $name, load before: $(cut -d' ' -f1-3 /proc/loadavg)"
  if [ "$side" = ours ]; then
    "$BENCH" ours "$SECONDS_PER_TAKE" "$WORK/$name.ours.mp4" "$excluded" "$area" >"$WORK/$name.ours.txt" ||
      { cat "$WORK/$name.ours.txt"; echo "our take failed"; return 1; }
  else
    "$BENCH" ffmpeg "$SECONDS_PER_TAKE" "$WORK/$name.ffmpeg.mov" "$WORK/$name.ffmpeg.log" "$area" \
      >"$WORK/$name.ffmpeg.txt" ||
      { cat "$WORK/$name.ffmpeg.txt"; echo "ffmpeg take failed"; cat "$WORK/$name.ffmpeg.log"; return 1; }
  fi
  cat "$WORK/$name.$side.txt"
}

value() { grep "^$3=" "$WORK/$1.$2.txt" | cut -d= -f2-; }  # take, side, key

# Capture ticks a side missed: ours from the recorder's own account
# (pictures dropped behind the queue, behind the encoder, too late for it,
# and ticks the stream never made); ffmpeg from the grabs it made. Its
# output, held to 60 fps, has a picture every tick: a tick no grab landed in
# holds the picture before (dup), and a grab that landed in a tick already
# filled is dropped. Grabs stamped a little early or late (the machine's
# scheduling) land in the tick beside theirs in pairs, a dup for each drop,
# at any size: they were made in time all the same. So it missed the ticks
# less its grabs (written - dup + drop). Each dup is an encode of nothing new,
# cheaper than ours of the fresh picture: that leans against ours.
missed_ours() {
  value "$1" ours ours.log | awk '{ for (i = 1; i <= NF; i++) if ($i ~ /^[0-9]+$/) n += $i; found = 1 }
    END { if (found) print n + 0 }'
}
missed_ffmpeg() {
  awk -v t="$TICKS" -v w="$(value "$1" ffmpeg ffmpeg.frames_written)" -v d="$(value "$1" ffmpeg ffmpeg.dup_frames)" \
    -v r="$(value "$1" ffmpeg ffmpeg.drop_frames)" \
    'BEGIN { if (w !~ /^[0-9]+$/ || d !~ /^[0-9]+$/ || r !~ /^[0-9]+$/) exit; g = w - d + r; print (t > g ? t - g : 0) }'
}
# Whether N missed of the take's ticks is under 1 %.
kept_up() { awk -v n="${1:-x}" -v t="$TICKS" 'BEGIN { exit !(n ~ /^[0-9]+$/ && n < 0.01 * t) }'; }
percent() { awk -v n="${1:-0}" -v t="$TICKS" 'BEGIN { printf "%.1f %%", 100 * n / t }'; }

# The summary of a take pair; sets RAW (CPU ours/ffmpeg as it is).
summary() {
  local name=$1 label=$2 oursCpu ffCpu oursChanges ffChanges oursMissed ffMissed
  oursCpu=$(value "$name" ours ours.cpu_total_s) ffCpu=$(value "$name" ffmpeg ffmpeg.cpu_total_s)
  oursChanges=$(real_changes "$WORK/$name.ours.mp4") ffChanges=$(real_changes "$WORK/$name.ffmpeg.mov")
  oursMissed=$(missed_ours "$name") ffMissed=$(missed_ffmpeg "$name")
  RAW=$(ratio "$oursCpu" "$ffCpu")
  echo
  echo "== $label: ${SECONDS_PER_TAKE} s, $TICKS ticks"
  echo "CPU seconds   ours $oursCpu (during the take $(value "$name" ours ours.cpu_take_s))   ffmpeg $ffCpu"
  echo "frames        ours wrote $(value "$name" ours ours.frames_written) of $(value "$name" ours ours.capture_changed)" \
       "changed ticks ($(value "$name" ours ours.capture_ticks) ticks)   ffmpeg wrote $(value "$name" ffmpeg ffmpeg.frames_written)"
  echo "real changes  ours ${oursChanges:-?}   ffmpeg ${ffChanges:-?}   (mpdecimate, default thresholds)"
  echo "ticks missed  ours ${oursMissed:-?} ($(percent "$oursMissed"); the recorder's drops and missed ticks)" \
       "  ffmpeg ${ffMissed:-?} ($(percent "$ffMissed"); ticks less grabs:" \
       "$(value "$name" ffmpeg ffmpeg.frames_written) written, $(value "$name" ffmpeg ffmpeg.dup_frames) dup," \
       "$(value "$name" ffmpeg ffmpeg.drop_frames) grabs dropped)"
  echo "key frames    ours $(value "$name" ours ours.key_frames)   ffmpeg $(value "$name" ffmpeg ffmpeg.key_frames)"
  echo "recorder      $(value "$name" ours ours.log)"
  echo "memory MiB    ours min $(value "$name" ours ours.rss_mib_min) max $(value "$name" ours ours.rss_mib_max)" \
       "last $(value "$name" ours ours.rss_mib_last)   ffmpeg min $(value "$name" ffmpeg ffmpeg.rss_mib_min)" \
       "max $(value "$name" ffmpeg ffmpeg.rss_mib_max) last $(value "$name" ffmpeg ffmpeg.rss_mib_last)"
  echo "file bytes    ours $(value "$name" ours ours.file_bytes)   ffmpeg $(value "$name" ffmpeg ffmpeg.file_bytes)"
  echo "CPU ours/ffmpeg $RAW as it is, $(awk -v oc="$oursCpu" -v fc="$ffCpu" -v o="${oursChanges:-0}" \
    -v f="${ffChanges:-0}" 'BEGIN { if (o > 0 && f > 0 && fc > 0) printf "%.2f", (oc / o) / (fc / f); else printf "none" }')" \
    "per real change written"
}

# The display's centre, WxH+X+Y, for a size WxH.
centred() { awk -v s="$1" 'BEGIN { split(s, d, "x"); printf "%sx%s+%d+%d\n", d[1], d[2], int((1920 - d[1]) / 4) * 2,
  int((1080 - d[2]) / 4) * 2 }'; }

# --- Full motion: where both keep up ------------------------------------------
# The whole display first, both sides. Where ffmpeg misses 1 % of the ticks
# or more, it encoded fewer pictures than ours and CPU as it is says nothing:
# a smaller area at the display's centre is taken next (ffmpeg first, ours
# only where it kept up), the mover moving within it. The largest area where
# ffmpeg kept up is judged CPU as it is, provided ours kept up too; the
# whole display's figures are printed beside it. No area where ffmpeg kept
# up: not measured, which fails.
motion() {
  local sizes=${TAKE_SIZES:-1920x1080 1280x720 960x540 640x360} size area name judged= ffMissed oursMissed whole= try
  for size in $sizes; do
    area=$(centred "$size") name=motion-$size
    echo
    echo "== motion at $size ($area) at 60 fps with system sound on $DISPLAY; $(nproc) cores allowed"
    start_scene "$name" "Bench Mover" mover "$area" || return 1
    if [ -z "$whole" ]; then
      take ours "$name" "$area" || { stop_scene; return 1; }
    fi
    # A moment's stall of the machine (a virtual one's host) makes ffmpeg's
    # grabs late in bursts, at any size: a take it fell behind in is taken
    # again before the size is given up.
    for ((try = 1; try <= ${TAKE_TRIES:-2}; try++)); do
      take ffmpeg "$name" "$area" || { stop_scene; return 1; }
      ffMissed=$(missed_ffmpeg "$name")
      kept_up "$ffMissed" && break
      echo "ffmpeg missed $ffMissed of $TICKS ticks ($(percent "$ffMissed")) at $size in try $try"
    done
    if kept_up "$ffMissed"; then
      [ -n "$whole" ] && { take ours "$name" "$area" || { stop_scene; return 1; }; }
      stop_scene
      summary "$name" "motion at $size"
      judged=$size
      break
    fi
    stop_scene
    if [ -z "$whole" ]; then
      summary "$name" "motion at $size (not judged: ffmpeg fell behind)"
      whole="$size: CPU ours/ffmpeg $RAW as it is; ffmpeg missed $ffMissed ticks ($(percent "$ffMissed"))"
    fi
    echo "ffmpeg missed $ffMissed of $TICKS ticks ($(percent "$ffMissed")) at $size: not compared there"
  done
  echo
  [ -n "$whole" ] && echo "motion at the first size, not judged: $whole"
  if [ -z "$judged" ]; then
    echo "motion: ffmpeg missed 1 % of the ticks or more at every size ($sizes): not measured"
    goal take.motion.cpu_ratio ""
    return 0
  fi
  oursMissed=$(missed_ours "motion-$judged")
  if ! kept_up "$oursMissed"; then
    echo "motion: ours missed ${oursMissed:-an unknown number of} ticks at $judged, where ffmpeg kept up" \
         "(CPU ours/ffmpeg $RAW as it is): not compared"
    goal take.motion.cpu_ratio ""
    return 0
  fi
  echo "motion judged at $judged, where both missed under 1 % of the ticks: CPU ours/ffmpeg $RAW as it is"
  # A miss is counted and fails the bench at its end; the still scene is
  # measured all the same.
  goal take.motion.cpu_ratio "$RAW"
  return 0
}

# --- The nearly still screen: CPU as it is ------------------------------------
# Writing only what changed is the point of our recorder.
still() {
  echo
  echo "== still: the whole display at 60 fps with system sound on $DISPLAY; $(nproc) cores allowed"
  start_scene still "Bench Bar" still || return 1
  take ours still 1920x1080+0+0 "Bench Bar" && take ffmpeg still 1920x1080+0+0 || { stop_scene; return 1; }
  stop_scene
  summary still "still"
  goal take.still.cpu_ratio "$RAW"
  return 0
}

TICKS=$((SECONDS_PER_TAKE * 60))
# A tone on the system sink under every take.
TONE_SECONDS=$((8 * SECONDS_PER_TAKE + 120))
sox -n -r 48000 -c 2 -b 16 "$WORK/tone.wav" synth "$TONE_SECONDS" sine 440 vol 0.3 2>/dev/null || exit 1
paplay --device=system "$WORK/tone.wav" >/dev/null 2>&1 &
KIVO_PIDS+=($!)

SCENARIOS=${TAKE_SCENARIOS:-motion still}
for which in $SCENARIOS; do
  case $which in
    motion) motion || exit 1 ;;
    still) still || exit 1 ;;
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
