#pragma once

#include <optional>
#include <vector>

#include "model/EditProject.h"

namespace kivo {

struct EventLog;

// The magnification and its centre at any recording time, from a project's
// zooms (or its follow-everywhere mode) and the smoothed pointer track.
// Immutable after construction: the renderer queries it from several threads.
class ZoomEvaluator {
public:
    struct Point {
        double x = 0.5;
        double y = 0.5;
        bool operator==(const Point&) const = default;
    };
    struct State {
        double scale = 1;
        Point center;
        bool operator==(const State&) const = default;
    };

    static constexpr double rampSeconds = 0.45;
    static constexpr double glideSeconds = 0.6;
    static constexpr double trackRate = 30;  // pointer samples per second
    static constexpr double smoothing = 0.12;

    // recordingDuration: the recording's own length in seconds, which bounds
    // the pointer track whatever the log says.
    ZoomEvaluator(const EditProject& project, const EventLog* log, double recordingDuration);

    State state(double t) const;
    // The track's point for that time; nothing without a track.
    std::optional<Point> cursorPosition(double t) const;

    // One normalised, smoothed pointer position per 1/30 s of the log's
    // duration, but never past the recording's (seconds).
    static std::vector<Point> cursorTrack(const EventLog& log, double recordingDuration);

    const std::vector<EditProject::Zoom>& zooms() const { return zooms_; }
    const std::vector<Point>& cursor() const { return cursor_; }

private:
    Point focus(const EditProject::Zoom& zoom, double t) const;

    std::vector<EditProject::Zoom> zooms_;  // sorted by start, stable
    bool followAll_ = false;
    double followScale_ = 1.6;
    std::vector<Point> cursor_;
};

}  // namespace kivo
