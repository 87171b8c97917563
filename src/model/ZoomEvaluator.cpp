/*
 * Works out how strongly, and around which point, the picture is magnified at a recording time.
 * The constructor copies and sorts the zooms and, given a log, resamples its pointer events into
 * evenly spaced, smoothed slots. Queries then read that stored data without changing it, taking
 * the centre from the pointer track when following and from a zoom's focus points otherwise.
 */
#include "model/ZoomEvaluator.h"

#include <algorithm>
#include <cmath>

#include "model/EventLog.h"

namespace kivo {

namespace {

double smoothstep(double x) {
    // Expects x in 0…1, so callers clamp first. The slope is zero at both ends, which lets motion
    // start and stop gently.
    return x * x * (3 - 2 * x);
}

double clamp01(double x) {
    // std::clamp would pass NaN through.
    if (std::isnan(x)) return 0;
    return std::clamp(x, 0.0, 1.0);
}

std::size_t trackIndex(double t, std::size_t count) {
    double i = std::round(t * ZoomEvaluator::trackRate);
    // Written as a negated test so that NaN also lands in slot 0. count must be at least 1, or
    // count - 1 wraps around.
    if (!(i > 0)) return 0;
    if (i >= double(count - 1)) return count - 1;
    return std::size_t(i);
}

}  // namespace

ZoomEvaluator::ZoomEvaluator(const EditProject& project, const EventLog* log, double recordingDuration)
    : zooms_(project.zooms), followAll_(project.followCursorAll), followScale_(project.followCursorScale) {
    std::stable_sort(zooms_.begin(), zooms_.end(),
                     [](const EditProject::Zoom& a, const EditProject::Zoom& b) { return a.start < b.start; });
    if (log) cursor_ = cursorTrack(*log, recordingDuration);
}

ZoomEvaluator::State ZoomEvaluator::state(double t) const {
    if (followAll_) return {followScale_, cursorPosition(t).value_or(Point{})};
    // Where zooms overlap, the one that starts later wins.
    for (auto it = zooms_.rbegin(); it != zooms_.rend(); ++it) {
        const auto& z = *it;
        if (!(z.start <= t && t <= z.end)) continue;
        double a = clamp01((t - z.start) / rampSeconds);
        double b = clamp01((z.end - t) / rampSeconds);
        // The smaller ramp rules, so a zoom shorter than 0.9 s never reaches full scale: halfway
        // through a 0.6 s zoom to 2, the ramp is about 0.74 and the scale 1.74.
        double ramp = std::min(smoothstep(a), smoothstep(b));
        Point center = z.followCursor ? cursorPosition(t).value_or(Point{}) : focus(z, t);
        return {1 + (z.scale - 1) * ramp, center};
    }
    return {};
}

ZoomEvaluator::Point ZoomEvaluator::focus(const EditProject::Zoom& zoom, double t) const {
    std::vector<EditProject::Focus> points = zoom.focus;
    if (points.empty()) return {};
    std::stable_sort(points.begin(), points.end(),
                     [](const EditProject::Focus& a, const EditProject::Focus& b) { return a.t < b.t; });
    const EditProject::Focus* c = &points.front();
    for (std::size_t k = 1; k < points.size(); ++k) {
        const auto& n = points[k];
        if (t >= n.t) {
            c = &n;
            continue;
        }
        // The glide finishes exactly at the next point's time. Moving x from 0.2 to 0.8 for a
        // point at 3 s, the centre is at 0.5 at 2.7 s.
        if (t > n.t - glideSeconds) {
            double e = smoothstep(clamp01((t - (n.t - glideSeconds)) / glideSeconds));
            return {c->x + e * (n.x - c->x), c->y + e * (n.y - c->y)};
        }
        return {c->x, c->y};
    }
    return {c->x, c->y};
}

std::optional<ZoomEvaluator::Point> ZoomEvaluator::cursorPosition(double t) const {
    if (cursor_.empty()) return std::nullopt;
    return cursor_[trackIndex(t, cursor_.size())];
}

std::vector<ZoomEvaluator::Point> ZoomEvaluator::cursorTrack(const EventLog& log, double recordingDuration) {
    double wholeSlots = recordingDuration > 0 ? std::floor(std::min(log.duration, recordingDuration) * trackRate) : 0;
    if (!std::isfinite(wholeSlots) || wholeSlots < 0) wholeSlots = 0;
    // A damaged duration must not ask for an absurd track.
    wholeSlots = std::min(wholeSlots, 30.0 * 60 * 60 * 24);
    // The extra slot covers the end time itself: 2 s gives 61 slots.
    std::size_t count = std::max<std::size_t>(1, std::size_t(wholeSlots) + 1);
    std::vector<std::optional<Point>> filled(count);
    for (const auto& e : log.events) {
        if (!e.x || !e.y) continue;
        auto p = log.normalized(*e.x, *e.y, e.t);
        if (!p) continue;
        // A later event in the same slot replaces the earlier one.
        filled[trackIndex(e.t, count)] = Point{p->x(), p->y()};
    }
    std::vector<Point> track(count);
    Point first{};
    for (const auto& f : filled)
        if (f) {
            first = *f;
            break;
        }
    bool seen = false;
    for (std::size_t k = 0; k < count; ++k) {
        if (filled[k]) {
            track[k] = *filled[k];
            seen = true;
        } else {
            // Gaps hold the last known position, and slots before the first event take that
            // event's position.
            track[k] = seen ? track[k - 1] : first;
        }
    }
    if (count >= 2) {
        std::vector<Point> s(count);
        s[0] = track[0];
        for (std::size_t k = 1; k < count; ++k)
            s[k] = {s[k - 1].x + smoothing * (track[k].x - s[k - 1].x),
                    s[k - 1].y + smoothing * (track[k].y - s[k - 1].y)};
        // The second pass runs backwards over the first one's result, countering the lag that
        // forward smoothing alone would leave behind the pointer.
        std::vector<Point> r(count);
        r[count - 1] = s[count - 1];
        for (std::size_t k = count - 1; k-- > 0;)
            r[k] = {r[k + 1].x + smoothing * (s[k].x - r[k + 1].x), r[k + 1].y + smoothing * (s[k].y - r[k + 1].y)};
        track = std::move(r);
    }
    return track;
}

}  // namespace kivo
