#!/usr/bin/env bash
# Voice clean-up (isolation, equaliser, dynamics, limiter) of a 60-second
# spoken microphone track, side by side with the ffmpeg command line running
# the nearest filter chain it has (afftdn, highpass, equalizer, highshelf,
# acompressor, agate, alimiter) into the same AAC mono file. Goals: well
# faster than real time, and no slower than the peer (bench/goals.tsv).
set -uo pipefail
source "$(dirname "$0")/lib.sh"
bench_begin voice "$@"

# Sixty seconds of speech: the fixture's words repeated.
bash tests/scripts/audio-fixture.sh "$OUT/fixture" >/dev/null || exit 1
ffmpeg -v error -y -stream_loop 6 -i "$OUT/fixture/Test.mp4" -t 60 -c copy "$OUT/take.mp4" || exit 1
seconds=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$OUT/take.mp4")

ours=$("$BUILD/bench/bench_VoiceBench" "$OUT/take.mp4") || exit 1
echo "$ours" | grep -v '^KIVO '
read -r _ our_wall our_cpu <<<"$(echo "$ours" | grep '^KIVO ')"

chain="afftdn=nr=40:nf=-50,highpass=f=85,equalizer=f=280:t=o:w=1.2:g=-2.5,equalizer=f=3500:t=o:w=1:g=3"
chain+=",highshelf=f=10000:g=2,acompressor=threshold=-22dB:ratio=2.75:attack=5:release=150:makeup=1.41"
chain+=",agate=threshold=0.01:ratio=3:attack=5:release=150,alimiter=limit=0.89"
/usr/bin/time -f "%e %U %S" -o "$OUT/peer.txt" \
  ffmpeg -v error -y -i "$OUT/take.mp4" -map 0:a:0 -af "$chain" -ac 1 -ar 48000 -c:a aac -b:a 128k "$OUT/peer.m4a" ||
  exit 1
read -r peer_wall peer_cpu <<<"$(time_of "$OUT/peer.txt")"
echo "ffmpeg filter chain: $peer_wall s wall, $peer_cpu s CPU"
echo "CPU ratio kivo/ffmpeg: $(ratio "$our_cpu" "$peer_cpu") (information)"
goal voice.wall_ratio "$(ratio "$our_wall" "$peer_wall")"
goal voice.realtime_factor "$(ratio "$seconds" "$our_wall" %.1f)"
