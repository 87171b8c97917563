#!/usr/bin/env bash
# Makes the "audio" check's fixture in a folder: Test.mp4, a 1280x800 movie
# whose one audio track is titled "mic" (as takes write it) and holds spoken
# words in two stretches two seconds apart over a quiet hiss, and song.m4a,
# a three-second tone that the export loops.
set -euo pipefail
OUT=${1:?folder}
mkdir -p "$OUT"
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT

espeak-ng -s 150 -w "$TMP/a.wav" "This is a test of the voice."
espeak-ng -s 150 -w "$TMP/b.wav" "Another test after the pause."
for part in a b; do
  sox "$TMP/$part.wav" -r 48000 -c 1 -b 32 -e floating-point "$TMP/$part-48k.wav" gain -n -6
done
sox -n -r 48000 -c 1 -b 32 -e floating-point "$TMP/lead.wav" trim 0 1.0
sox -n -r 48000 -c 1 -b 32 -e floating-point "$TMP/gap.wav" trim 0 2.0
sox -n -r 48000 -c 1 -b 32 -e floating-point "$TMP/tail.wav" trim 0 1.5
sox "$TMP/lead.wav" "$TMP/a-48k.wav" "$TMP/gap.wav" "$TMP/b-48k.wav" "$TMP/tail.wav" "$TMP/voice.wav"
LENGTH=$(soxi -D "$TMP/voice.wav")
# A steady background about 40 dB under the voice; -R seeds the noise so the
# fixture, and what the recogniser hears in it, is the same on every run.
sox -R -n -r 48000 -c 1 -b 32 -e floating-point "$TMP/hiss.wav" synth "$LENGTH" pinknoise vol 0.012
sox -m "$TMP/voice.wav" "$TMP/hiss.wav" "$TMP/mic.wav"

ffmpeg -v error -y -f lavfi -i "testsrc2=size=1280x800:rate=30" -i "$TMP/mic.wav" \
  -map 0:v -map 1:a -t "$LENGTH" -c:v libx264 -preset ultrafast -pix_fmt yuv420p \
  -c:a aac -b:a 160k -ar 48000 -ac 2 -metadata:s:a:0 title=mic -metadata:s:a:0 handler_name=mic \
  -movflags +faststart "$OUT/Test.mp4"
ffmpeg -v error -y -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=3" -c:a aac -b:a 128k \
  "$OUT/song.m4a"
