#!/usr/bin/env bash
# The editor's filmstrip against ffmpeg on the same 10-minute 1080p60
# recording with a key frame every 2 s, written as a take writes it
# (x264 veryfast, high profile, no B-frames, 6.2 Mbit/s): the CPU time of all
# its images, and ffmpeg's for the same number of images in one process that
# decodes only key frames, takes the first key frame within a second before
# each image's time and scales it to the same width:
#   ffmpeg -skip_frame nokey -i Recording.mp4 \
#     -vf "select='if(gte(t\,ld(0)+OFFSET)\,st(0\,ld(0)+STEP)\,0)',scale=192:-2" -vsync vfr -f null -
# (STEP = duration / images; OFFSET = STEP / 2 - 1). Goal: bench/goals.tsv.
# Usage: bench-filmstrip.sh [build]
set -uo pipefail
source "$(dirname "$0")/lib.sh"
bench_begin filmstrip "$@"
BENCH=$BUILD/bench/bench_FilmstripBench
[ -x "$BENCH" ] || { echo "missing $BENCH (build first)"; exit 1; }
export QT_QPA_PLATFORM=offscreen

# A screen-like picture: still bars with a moving, changing window on them.
# 30 s are encoded and the file repeated to 10 minutes (key frames stay 2 s apart).
ffmpeg -loglevel error -f lavfi -i "smptehdbars=size=1920x1080:rate=60:duration=30[bg];testsrc2=size=640x360:rate=60:duration=30[fg];[bg][fg]overlay=x='mod(t*120,1280)':y=360" \
  -c:v libx264 -preset veryfast -profile:v high -bf 0 -g 120 -keyint_min 120 -sc_threshold 0 -b:v 6220800 \
  -pix_fmt yuv420p "$WORK/part.mp4" || exit 1
ffmpeg -loglevel error -stream_loop 19 -i "$WORK/part.mp4" -c copy "$WORK/Recording.mp4" || exit 1

ours=$("$BENCH" "$WORK/Recording.mp4") || { echo "$ours"; exit 1; }
echo "$ours"
read -r ourImages ourCpu < <(sed -n 's/^kivo .*: \([0-9]*\) of [0-9]* images, .* CPU \([0-9.]*\) s.*/\1 \2/p' <<<"$ours")

# As many images as ours (n = duration / 1.5 truncated, within 2...80).
duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$WORK/Recording.mp4")
read -r images step offset < <(awk -v d="$duration" 'BEGIN { n = int(d / 1.5); if (n < 2) n = 2; if (n > 80) n = 80;
  printf "%d %.6f %.6f\n", n, d / n, d / n / 2 - 1 }')
/usr/bin/time -f "%e %U %S" -o "$WORK/peer.time" \
  ffmpeg -nostdin -loglevel error -skip_frame nokey -i "$WORK/Recording.mp4" \
  -vf "select='if(gte(t\,ld(0)+$offset)\,st(0\,ld(0)+$step)\,0)',scale=192:-2" -vsync vfr \
  -progress "$WORK/peer.progress" -f null - || exit 1
read -r peerWall peerCpu <<<"$(time_of "$WORK/peer.time")"
peerImages=$(sed -n 's/^frame=//p' "$WORK/peer.progress" | tail -1)
echo "ffmpeg key frames only, one process: $peerImages of $images images, CPU $peerCpu s, wall $peerWall s"
if [ "${ourImages:-0}" != "$images" ] || [ "${peerImages:-0}" != "$images" ]; then
  echo "unlike work: ours made ${ourImages:-no} images, ffmpeg ${peerImages:-no}, $images wanted"
  exit 1
fi
goal filmstrip.cpu_ratio "$(ratio "$ourCpu" "$peerCpu")"
