#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/VideoFrame.h"

namespace kivo::test {

// A movie from the ffmpeg command line whose every picture shows its frame
// number as eight black or white bars (bit i in bar i, lowest on the left),
// with a 440 Hz tone as sound. Returns false when ffmpeg failed.
bool makeFrameNumberMovie(const std::filesystem::path& movie, double seconds, int fps, int width = 320,
                          int height = 240);
// The same pictures with silence for sound, but for a 1 kHz beep of 40 ms
// starting at each of `beeps` (seconds): markers to line sound up with
// pictures.
bool makeFrameNumberMovieWithBeeps(const std::filesystem::path& movie, double seconds, int fps,
                                   const std::vector<double>& beeps, int width = 320, int height = 240);

// The ffmpeg source (for -f lavfi -i) of those pictures, gray, with `bars`
// bars of width / bars pixels each.
std::string frameNumberPicture(double seconds, int fps, int width, int height, int bars);

// The number the bars of a decoded picture show.
int frameNumberOf(const VideoFrame& frame);

}  // namespace kivo::test
