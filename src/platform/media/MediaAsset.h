#pragma once

#include <QTransform>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/MediaTime.h"

namespace kivo {

// A movie that could not be opened, read or decoded; what() is the sentence
// shown, naming the file and the reason.
class MediaError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct MediaTrack {
    enum class Kind { video, audio, other };

    Kind kind = Kind::other;
    int trackID = 0;  // 1-based, in file order
    TimeRange timeRange;
    int width = 0;  // natural size in pixels, before the transform; video only
    int height = 0;
    // Turns the stored picture upright for display (a quarter-turn rotation
    // from the display matrix; no translation).
    QTransform preferredTransform;
    int rotationDegrees = 0;      // clockwise: 0, 90, 180 or 270
    std::string codec;            // FFmpeg's codec name: "h264", "aac", "prores" …
    std::string name;             // track title or handler name; empty without one
    double nominalFrameRate = 0;  // frames per second the file states; video only, 0 when unknown
    int sampleRateHz = 0;         // audio only
    int channels = 0;

    // Natural size turned by the transform, as positive numbers.
    int displayWidth() const;
    int displayHeight() const;

    bool operator==(const MediaTrack&) const = default;
};

// The facts of a movie file, read once when opened. Opening reads the file:
// call it off the main thread.
class MediaAsset {
public:
    // Throws MediaError for a missing, unreadable or damaged file.
    static MediaAsset open(const std::filesystem::path& path);

    const std::filesystem::path& path() const { return path_; }
    MediaTime duration() const { return duration_; }
    const std::vector<MediaTrack>& tracks() const { return tracks_; }
    // Tracks of one kind in file order.
    std::vector<MediaTrack> tracks(MediaTrack::Kind kind) const;
    std::optional<MediaTrack> firstTrack(MediaTrack::Kind kind) const;

private:
    std::filesystem::path path_;
    MediaTime duration_;
    std::vector<MediaTrack> tracks_;
};

}  // namespace kivo
