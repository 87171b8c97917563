#!/usr/bin/env bash
# The upload copy of a 30-second 1920x1080 recording with sound at 720p,
# side by side with the ffmpeg command line making the same copy (scale to
# 1280x720, libx264 at 2 Mbit/s, our hd720 rate, with a key frame every 2 s
# and B-frames, stereo AAC at 128 kbit/s, index first). Goals: CPU and wall
# against the peer (bench/goals.tsv). Both copies' SSIM and PSNR against the
# source scaled to 720p are printed beside them.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
bench_begin transcode "$@"

ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=60:duration=30 -f lavfi -i sine=frequency=440:duration=30 \
  -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -ar 48000 "$OUT/take.mp4" || exit 1

ours=$("$BUILD/bench/bench_TranscodeBench" "$OUT/take.mp4" "$OUT/ours.mp4" hd720) || exit 1
echo "$ours" | grep -v '^KIVO '
read -r _ our_wall our_cpu <<<"$(echo "$ours" | grep '^KIVO ')"

/usr/bin/time -f "%e %U %S" -o "$OUT/peer.txt" \
  ffmpeg -v error -y -i "$OUT/take.mp4" -vf scale=1280:720 -c:v libx264 -preset veryfast -profile:v high \
  -b:v 2M -force_key_frames "expr:gte(t,n_forced*2)" -c:a aac -ac 2 -ar 48000 -b:a 128k -movflags +faststart \
  "$OUT/peer.mp4" || exit 1
read -r peer_wall peer_cpu <<<"$(time_of "$OUT/peer.txt")"
echo "ffmpeg command line: $peer_wall s wall, $peer_cpu s CPU, $(stat -c %s "$OUT/peer.mp4" | awk '{ printf "%.1f", $1 / 1e6 }') MB"
echo "quality against the source at 1280x720: kivo $(quality "$OUT/ours.mp4" "$OUT/take.mp4" 1280x720)," \
  "ffmpeg $(quality "$OUT/peer.mp4" "$OUT/take.mp4" 1280x720)"
goal transcode.cpu_ratio "$(ratio "$our_cpu" "$peer_cpu")"
goal transcode.wall_ratio "$(ratio "$our_wall" "$peer_wall")"
