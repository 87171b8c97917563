#!/usr/bin/env bash
# The library window's cards for 40 recordings (1920x1080, 10 s, two sound
# tracks): each card's picture at 0.5 s within 320x200 and its duration, made
# once into the thumbnail cache and then read back from it, side by side with
# the ffmpeg command line making the same JPEG and ffprobe reading the
# duration. Ours makes one card at a time on one thread (the cache's queue,
# a one-thread decoder: the cards are background work); the peer is given
# the same: one movie at a time, one thread each (`-threads 1` for the
# decoder, `-filter_threads 1`):
#   ffmpeg -threads 1 -ss 0.5 -i m.mp4 -frames:v 1 -filter_threads 1 \
#     -vf scale=320:200:force_original_aspect_ratio=decrease m.jpg
#   ffprobe -show_entries format=duration m.mp4
# Goal (bench/goals.tsv): the CPU of making them no more than the peer's; the
# wall times are printed beside it (information: a shared machine moves
# them). The cached pass is what each later opening of the window costs.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
bench_begin library "$@"
mkdir -p "$OUT/lib" "$OUT/peer"

ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=60:duration=10 -f lavfi -i sine=frequency=440:duration=10 \
  -f lavfi -i sine=frequency=660:duration=10 -map 0:v -map 1:a -map 2:a -c:v libx264 -preset ultrafast \
  -g 120 -pix_fmt yuv420p -c:a aac "$OUT/take.mp4" || exit 1
for i in $(seq -w 1 40); do cp "$OUT/take.mp4" "$OUT/lib/take-$i.mp4"; done

ours=$(QT_QPA_PLATFORM=offscreen "$BUILD/bench/bench_LibraryBench" "$OUT/lib" "$OUT/cache") || exit 1
echo "$ours" | grep -v '^KIVO '
read -r _ our_wall our_cpu _ <<<"$(echo "$ours" | grep '^KIVO ')"

peer() {
  for m in "$OUT"/lib/*.mp4; do
    ffmpeg -v error -y -threads 1 -ss 0.5 -i "$m" -frames:v 1 -filter_threads 1 \
      -vf "scale=320:200:force_original_aspect_ratio=decrease" "$OUT/peer/$(basename "$m" .mp4).jpg" || return 1
    ffprobe -v error -show_entries format=duration -of csv=p=0 "$m" >/dev/null || return 1
  done
}
export -f peer
export OUT
/usr/bin/time -f "%e %U %S" -o "$OUT/peer.txt" bash -c peer || exit 1
read -r peer_wall peer_cpu <<<"$(time_of "$OUT/peer.txt")"
echo "ffmpeg and ffprobe command lines, one movie at a time, one thread: $peer_wall s wall, $peer_cpu s CPU"
echo "wall ratio kivo/ffmpeg: $(ratio "$our_wall" "$peer_wall") (information)"
goal library.cpu_ratio "$(ratio "$our_cpu" "$peer_cpu")"
