#!/usr/bin/env bash
# The editor's filmstrip against ffmpeg on the same 10-minute 1080p60
# recording with a key frame every 2 s, written as a take writes it
# (x264 veryfast, high profile, no B-frames, 6.2 Mbit/s): the CPU time of all
# its images, and ffmpeg's for the same pictures at the same width.
#
# Each image is a picture shown within the editor's tolerance (0.5 s either
# side) of its time: the key frame nearest to it when one lies within,
# otherwise the window's first picture, decoded from the key frame before it.
# ffmpeg decodes exactly those pictures, the packets from each one's key
# frame to it (cut out beforehand, untimed, by stream copy), in one pass with
# one decoding thread, as ours, and scales the images to the same width:
#   ffmpeg -i Recording.mp4 -map 0:v -c copy -bsf:v "noise=drop=not(between(n,K1,P1)+...)" -f h264 needed.h264
#   ffmpeg -threads 1 -i needed.h264 -vf "select='eq(n,I1)+...',scale=192:-2" -vsync passthrough -f null -
# (Kj, Pj: packet numbers of image j's key frame and picture; Ij: the
# picture's number among the packets kept.) Its CPU is taken less ffmpeg's
# own start-up (the least of three bare runs,
#   ffmpeg -f lavfi -i nullsrc=s=16x16 -frames:v 1 -f null -
# mostly loading its libraries), as ours counts from the filmstrip's start
# in a running process; ffmpeg runs at the filmstrip thread's niceness (nice -n 5).
# ffmpeg applies the loop filter, as its decoding does
# by default; ours leaves it out for these small images. Goal: bench/goals.tsv.
#
# Printed beside, not judged: ffmpeg decoding key frames only in one pass,
#   ffmpeg -skip_frame nokey -i Recording.mp4 \
#     -vf "select='if(gte(t\,ld(0)+OFFSET)\,st(0\,ld(0)+STEP)\,0)',scale=192:-2" -vsync vfr -f null -
# (STEP = duration / images; OFFSET = STEP / 2 - 1): the first key frame from
# a second before each time; with key frames 2 s apart half its pictures lie
# 0.75 s from their times, outside the tolerance, which is why it is cheaper.
# Usage: bench-filmstrip.sh [build]
set -uo pipefail
source "$(dirname "$0")/lib.sh"
bench_begin filmstrip "$@"
BENCH=$BUILD/bench/bench_FilmstripBench
[ -x "$BENCH" ] || { echo "missing $BENCH (build first)"; exit 1; }
export QT_QPA_PLATFORM=offscreen
TOLERANCE=0.5 # Filmstrip::toleranceSeconds

# A screen-like picture: still bars with a moving, changing window on them.
# 30 s are encoded and the file repeated to 10 minutes (key frames stay 2 s apart).
ffmpeg -loglevel error -f lavfi -i "smptehdbars=size=1920x1080:rate=60:duration=30[bg];testsrc2=size=640x360:rate=60:duration=30[fg];[bg][fg]overlay=x='mod(t*120,1280)':y=360" \
  -c:v libx264 -preset veryfast -profile:v high -bf 0 -g 120 -keyint_min 120 -sc_threshold 0 -b:v 6220800 \
  -pix_fmt yuv420p "$WORK/part.mp4" || exit 1
ffmpeg -loglevel error -stream_loop 19 -i "$WORK/part.mp4" -c copy "$WORK/Recording.mp4" || exit 1
MOVIE=$WORK/Recording.mp4

# The images' times as the editor takes them (n = duration / 1.5 truncated,
# within 2...80, each in the middle of its n-th), and per image the packets
# ffmpeg decodes for the same picture: from the key frame nearest to the time
# within the tolerance (the later on a tie) to itself, else from the key frame
# before the window to the window's first picture. The key-frame-only pass
# shows instead the first key frame at or after a second before the time.
duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$MOVIE")
ffprobe -v error -select_streams v:0 -show_entries packet=pts_time,flags -of csv=p=0 "$MOVIE" >"$WORK/packets" || exit 1
awk -F, -v d="$duration" -v tol="$TOLERANCE" -v work="$WORK" 'BEGIN { np = 0; nk = 0 }
  { pts[np] = $1 + 0; if (index($2, "K")) key[nk++] = np; np++ }
  END {
    n = int(d / 1.5); if (n < 2) n = 2; if (n > 80) n = 80
    kept = 0; far = 0; outside = 0
    for (i = 0; i < n; i++) {
      t = (i + 0.5) * d / n; best = -1; after = -1
      for (j = 0; j < nk; j++) {
        dist = pts[key[j]] > t ? pts[key[j]] - t : t - pts[key[j]]
        if (dist <= tol && (best < 0 || dist <= bestDist)) { best = key[j]; bestDist = dist }
        if (after < 0 && pts[key[j]] >= t - 1) after = key[j]
      }
      if (best >= 0) { first = best; last = best }
      else {
        a = t - tol < 0 ? 0 : t - tol; last = -1
        for (p = 0; p < np; p++) if (pts[p] >= a && (last < 0 || pts[p] < pts[last])) last = p
        if (last < 0) { print "no picture at " t > "/dev/stderr"; exit 1 }
        first = -1; for (j = 0; j < nk; j++) if (key[j] <= last) first = key[j]
      }
      keep = keep (i ? "+" : "") "between(n\\," first "\\," last ")"
      kept += last - first + 1
      pick = pick (i ? "+" : "") "eq(n\\," kept - 1 ")"
      if (after >= 0) { off = pts[after] > t ? pts[after] - t : t - pts[after]; if (off > tol + 1e-6) outside++; if (off > far) far = off }
    }
    print keep > (work "/keep"); print pick > (work "/pick")
    printf "%d %d %d %.2f\n", n, kept, outside, far
  }' "$WORK/packets" >"$WORK/images" || exit 1
read -r images kept outside farthest <"$WORK/images"
ffmpeg -nostdin -loglevel error -i "$MOVIE" -map 0:v -c copy -bsf:v "noise=drop=not($(cat "$WORK/keep"))" \
  -f h264 "$WORK/needed.h264" || exit 1

# ffmpeg's start-up alone: the least of three bare runs.
bare=
for _ in 1 2 3; do
  /usr/bin/time -f "%e %U %S" -o "$WORK/bare.time" \
    ffmpeg -nostdin -loglevel error -f lavfi -i nullsrc=s=16x16 -frames:v 1 -f null - || exit 1
  read -r _ cpu <<<"$(time_of "$WORK/bare.time")"
  bare=$(awk -v a="$bare" -v b="$cpu" 'BEGIN { print (a == "" || b + 0 < a + 0) ? b : a }')
done

# Ours and ffmpeg in pairs, each pair in the other order, judged by the
# median of the pairs' ratios (a loaded machine moves single runs by a
# third); FILMSTRIP_PAIRS sets the count. ffmpeg runs 5 steps nicer, as the
# filmstrip's thread does, so that both meet the same competition on a
# shared core.
ours() {
  local out
  out=$("$BENCH" "$MOVIE") || { echo "$out"; return 1; }
  echo "$out"
  read -r ourImages ourCpu < <(sed -n 's/^kivo .*: \([0-9]*\) of [0-9]* images, .* CPU \([0-9.]*\) s.*/\1 \2/p' <<<"$out")
}
peer() {
  /usr/bin/time -f "%e %U %S" -o "$WORK/peer.time" \
    nice -n 5 ffmpeg -nostdin -loglevel error -threads 1 -i "$WORK/needed.h264" \
    -vf "select='$(cat "$WORK/pick")',scale=192:-2" -vsync passthrough -progress "$WORK/peer.progress" -f null - || return 1
  read -r peerWall peerWhole <<<"$(time_of "$WORK/peer.time")"
  peerCpu=$(awk -v a="$peerWhole" -v b="$bare" 'BEGIN { printf "%.3f\n", a - b }')
  peerImages=$(sed -n 's/^frame=//p' "$WORK/peer.progress" | tail -1)
  echo "ffmpeg the same pictures, their $kept packets in one pass: $peerImages of $images images, CPU $peerCpu s ($peerWhole s less $bare s of start-up), wall $peerWall s"
}
pairs=${FILMSTRIP_PAIRS:-5}
ratios=() oursAll=() peersAll=()
for ((k = 0; k < pairs; k++)); do
  if ((k % 2 == 0)); then ours && peer; else peer && ours; fi || exit 1
  if [ "${ourImages:-0}" != "$images" ] || [ "${peerImages:-0}" != "$images" ]; then
    echo "unlike work: ours made ${ourImages:-no} images, ffmpeg ${peerImages:-no}, $images wanted"
    exit 1
  fi
  ratios+=("$(ratio "$ourCpu" "$peerCpu" %.3f)") oursAll+=("$ourCpu") peersAll+=("$peerCpu")
done
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
echo "pairs: ours / ffmpeg ${ratios[*]}; medians: ours $(median "${oursAll[@]}") s, ffmpeg $(median "${peersAll[@]}") s"

# Beside it: key frames only, in one pass (information).
read -r step offset < <(awk -v d="$duration" -v n="$images" 'BEGIN { printf "%.6f %.6f\n", d / n, d / n / 2 - 1 }')
/usr/bin/time -f "%e %U %S" -o "$WORK/keys.time" \
  nice -n 5 ffmpeg -nostdin -loglevel error -skip_frame nokey -i "$MOVIE" \
  -vf "select='if(gte(t\,ld(0)+$offset)\,st(0\,ld(0)+$step)\,0)',scale=192:-2" -vsync vfr \
  -progress "$WORK/keys.progress" -f null - || exit 1
read -r keysWall keysWhole <<<"$(time_of "$WORK/keys.time")"
keysCpu=$(awk -v a="$keysWhole" -v b="$bare" 'BEGIN { printf "%.3f\n", a - b }')
keysImages=$(sed -n 's/^frame=//p' "$WORK/keys.progress" | tail -1)
echo "ffmpeg key frames only, one pass (not judged): $keysImages of $images images, $outside of them outside the tolerance (up to $farthest s off), CPU $keysCpu s less start-up, wall $keysWall s; ours (median) / it $(ratio "$(median "${oursAll[@]}")" "$keysCpu")"

goal filmstrip.cpu_ratio "$(median "${ratios[@]}" | awk '{ printf "%.2f\n", $1 }')"
