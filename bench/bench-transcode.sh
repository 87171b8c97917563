#!/usr/bin/env bash
# The upload copy of a 30-second 1920x1080 recording with sound at 720p,
# side by side with the ffmpeg command line making the same copy (scale to
# 1280x720, libx264 at 2 Mbit/s with a key frame every 2 s and B-frames,
# stereo AAC at 128 kbit/s, index first). Goal: CPU at most 1.0x and wall
# at most 1.1x of the peer in the same run.
set -euo pipefail
BUILD=${1:-build}
# Benchmarks are built on demand, not by every build.
cmake --build "$BUILD" --target benches >/dev/null || exit 1
cd "$(dirname "$0")/.."
OUT=$(mktemp -d /tmp/kivo-bench-XXXXXX)
trap 'rm -rf "$OUT"' EXIT

ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=60:duration=30 -f lavfi -i sine=frequency=440:duration=30 \
  -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -ar 48000 "$OUT/take.mp4"

ours=$("$BUILD/bench/bench_TranscodeBench" "$OUT/take.mp4" "$OUT/ours.mp4" hd720)
echo "$ours" | grep -v '^KIVO '
read -r _ our_wall our_cpu <<<"$(echo "$ours" | grep '^KIVO ')"

/usr/bin/time -f "PEER %e %U %S" -o "$OUT/peer.txt" \
  ffmpeg -v error -y -i "$OUT/take.mp4" -vf scale=1280:720 -c:v libx264 -preset veryfast -profile:v high \
  -b:v 2M -force_key_frames "expr:gte(t,n_forced*2)" -c:a aac -ac 2 -ar 48000 -b:a 128k -movflags +faststart \
  "$OUT/peer.mp4"
read -r _ peer_wall peer_user peer_sys <"$OUT/peer.txt"
peer_cpu=$(awk "BEGIN { print $peer_user + $peer_sys }")
echo "ffmpeg command line: $peer_wall s wall, $peer_cpu s CPU, $(stat -c %s "$OUT/peer.mp4" | awk '{ printf "%.1f", $1 / 1e6 }') MB"
awk "BEGIN { printf \"wall ratio kivo/ffmpeg: %.2f, CPU ratio: %.2f\n\", $our_wall / $peer_wall, $our_cpu / $peer_cpu }"
