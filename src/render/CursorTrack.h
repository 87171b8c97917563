#pragma once

#include <QPointF>

#include <optional>
#include <string>
#include <vector>

namespace kivo {

struct EventLog;

// The pointer as the frame composite needs it: a smoothed position per 1/30 s
// of recording time, when the pointer was active, its clicks and its shape
// changes. Points are normalized to the capture rectangle in force at their
// time: x from 0 (left edge) to 1, y from 0 (top edge) to 1. Immutable once
// made; read from several rendering threads without locking.
struct CursorTrack {
    static constexpr double slotsPerSecond = 30;

    struct Shape {
        double t = 0;
        std::string id;  // an EventLog::CursorShape id
        bool operator==(const Shape&) const = default;
    };
    struct Click {
        double t = 0;
        QPointF point;
        bool operator==(const Click&) const = default;
    };

    std::vector<std::optional<QPointF>> positions;  // slot i at i/30 s
    std::vector<double> activity;                   // times of accepted pointer events, ascending
    std::vector<Shape> shapes;                      // log order
    std::vector<Click> clicks;                      // presses other than the right button, log order
    double captureHeight = 0;                       // points, of the capture rectangle at time 0
    bool drawn = false;  // false when the picture already shows the pointer or there is no data

    bool operator==(const CursorTrack&) const = default;

    // Never fails. smoothing is meaningful from 0 (none) to 1 (strongest);
    // values outside are clamped, and one that is not a number counts as 0.
    // The slots cover the log's duration, but never more than the
    // recording's own (seconds): a damaged log cannot make the track huge.
    // A recording duration that is not above 0 gives no slots.
    static CursorTrack make(const EventLog* log, double smoothing, double recordingDuration);

    // The slot nearest to the time (no interpolation), clamped to the track;
    // nothing without slots or when that slot is unknown.
    std::optional<QPointF> position(double seconds) const;
    // The latest activity time at or before the time.
    std::optional<double> lastActivity(double before) const;
};

}  // namespace kivo
