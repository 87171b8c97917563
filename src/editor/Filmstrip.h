#pragma once

#include <QImage>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace kivo::Filmstrip {

// Small frames of the recording that the timeline's clips show.
struct Thumbnail {
    double time = 0;  // seconds of the recording
    QImage image;
};

inline constexpr int maxWidth = 192;
inline constexpr int maxHeight = 120;
inline constexpr double toleranceSeconds = 0.5;

// The recording times to take: n = duration / 1.5 truncated, within 2...80,
// each in the middle of its n-th of the recording. None for a duration that
// is not a positive number.
std::vector<double> times(double duration);

// The index of the entry nearest to t (the earlier one on a tie); nothing
// when the list is empty.
std::optional<std::size_t> nearest(const std::vector<Thumbnail>& thumbnails, double t);

struct Made {
    std::vector<Thumbnail> thumbnails;  // in the order of the times; a frame that failed is left out (logged)
    int64_t framesDecoded = 0;          // pictures the decoder made for them
};

// The images at `times` (seconds of the recording), each a picture within
// the tolerance of its time, at most maxWidth x maxHeight. Made on a thread
// of low priority, so playback beside it keeps its pace. Blocking (a worker);
// a recording that can't be read gives none (logged).
Made make(const std::filesystem::path& recording, const std::vector<double>& times);

}  // namespace kivo::Filmstrip
