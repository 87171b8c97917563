/*
 * Builds a smoothed pointer path from a recording's event log and answers lookups by time. make()
 * normalizes each accepted event to the capture rectangle, keeps the last one in each slot, fills
 * gaps forward and smooths in both directions. slotIndex() serves both writing and lookup, so a
 * time maps to the same slot in each. When the video already contains the pointer, positions are
 * dropped but clicks, shapes and activity remain.
 */
#include "render/CursorTrack.h"

#include <algorithm>
#include <cmath>

#include "model/EventLog.h"

namespace kivo {

namespace {

using Kind = EventLog::Event::Kind;

// Times are finite in any log we wrote; a damaged one must not overflow the
// index arithmetic.
long slotIndex(double seconds, long count) {
    const double raw = std::round(seconds * CursorTrack::slotsPerSecond);
    if (!(raw > 0)) return 0;  // negative and not-a-number
    // Compared as doubles first, since casting a huge value to long is undefined. 1.02 s gives
    // 30.6, so slot 31.
    return raw >= double(count - 1) ? count - 1 : long(raw);
}

// One exponential pass; an unknown slot breaks the chain.
template <class It>
void smoothPass(It begin, It end, double a) {
    std::optional<QPointF> previous;
    for (auto it = begin; it != end; ++it) {
        if (!*it) {
            previous.reset();
            continue;
        }
        // With a = 0.5, a previous 0.2 and a new 0.6 give 0.4; a = 1 changes nothing.
        if (previous) **it = *previous + (**it - *previous) * a;
        previous = *it;
    }
}

}  // namespace

CursorTrack CursorTrack::make(const EventLog* log, double smoothing, double recordingDuration) {
    CursorTrack track;
    if (!log || !(log->duration > 0) || !(recordingDuration > 0)) return track;
    const double duration = std::min(log->duration, recordingDuration);
    if (auto rect = log->captureRect(0)) track.captureHeight = rect->height();

    const double slotCount = std::floor(duration * slotsPerSecond) + 2;
    track.positions.assign(std::size_t(slotCount), std::nullopt);
    const long count = long(track.positions.size());

    for (const auto& e : log->events) {
        switch (e.type) {
            case Kind::move:
            case Kind::down:
            case Kind::up:
            case Kind::drag: {
                if (!e.x || !e.y) break;
                auto rect = log->captureRect(e.t);
                if (!rect || !(rect->width() > 0) || !(rect->height() > 0)) break;
                const QPointF p((*e.x - rect->x()) / rect->width(), (*e.y - rect->y()) / rect->height());
                if (!(p.x() >= 0 && p.x() <= 1 && p.y() >= 0 && p.y() <= 1)) break;
                track.positions[std::size_t(slotIndex(e.t, count))] = p;
                track.activity.push_back(e.t);
                if (e.type == Kind::down && e.button.value_or("") != "right") track.clicks.push_back({e.t, p});
                break;
            }
            case Kind::cursor:
                if (e.cursor) track.shapes.push_back({e.t, *e.cursor});
                break;
            default:
                break;
        }
    }
    // lastActivity() searches by halves and needs ascending times.
    std::sort(track.activity.begin(), track.activity.end());

    if (log->cursorInVideo) {
        track.positions.clear();
        track.drawn = false;
        return track;
    }
    // The pointer rests where it was last seen; slots before the first event stay unknown.
    std::optional<QPointF> last;
    for (auto& slot : track.positions) {
        if (slot)
            last = slot;
        else
            slot = last;
    }
    const double s = std::isnan(smoothing) ? 0 : std::clamp(smoothing, 0.0, 1.0);
    // The floor of 0.05 matters: at 0 the pointer would never leave its first point.
    const double a = std::max(0.05, 1 - 0.95 * s);
    smoothPass(track.positions.begin(), track.positions.end(), a);
    // Running backward offsets the lag left by the forward pass.
    smoothPass(track.positions.rbegin(), track.positions.rend(), a);
    track.drawn = true;
    return track;
}

std::optional<QPointF> CursorTrack::position(double seconds) const {
    if (positions.empty()) return std::nullopt;
    return positions[std::size_t(slotIndex(seconds, long(positions.size())))];
}

std::optional<double> CursorTrack::lastActivity(double before) const {
    auto it = std::upper_bound(activity.begin(), activity.end(), before);
    if (it == activity.begin()) return std::nullopt;
    return *(it - 1);
}

}  // namespace kivo
