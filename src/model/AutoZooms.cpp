// Automatic zoom regions from the clicks and drags of an event log.
#include <algorithm>

#include "model/EditProject.h"
#include "model/EventLog.h"
#include "platform/Uuid.h"

namespace kivo {

namespace {
constexpr double clickHold = 2.2;
constexpr double dragHold = 0.8;
constexpr double dragReach = 1.5;
constexpr double leadIn = 0.6;
constexpr double mergeGap = 1.2;
constexpr double shortest = 1.4;
constexpr double dropBelow = 0.5;

struct Hit {
    double t, x, y, until;
};
}  // namespace

std::vector<EditProject::Zoom> EditProject::autoZooms(const EventLog& log, double scale) {
    std::vector<Hit> hits;
    std::vector<double> dragEnds;
    using Kind = EventLog::Event::Kind;
    for (const auto& e : log.events) {
        if (!e.x || !e.y) continue;
        auto p = log.normalized(*e.x, *e.y, e.t);
        if (!p) continue;
        if (e.type == Kind::drag) {
            dragEnds.push_back(e.t + dragHold);
        } else if (e.type == Kind::down) {
            // Only an explicit "right" is left out; a press without a button counts.
            if (e.button && *e.button == "right") continue;
            hits.push_back({e.t, p->x(), p->y(), e.t + clickHold});
        }
    }
    for (auto& h : hits) {
        std::optional<double> largest;
        // The limit stays at the click's original hold while the loop runs, so drags don't chain.
        // For a click at 10 it is 12.2 + 1.5 = 13.7: a drag event at 11.9 extends the hold to
        // 12.7, one at 13 (ending 13.8) doesn't.
        for (double d : dragEnds)
            if (h.t < d && d < h.until + dragReach && (!largest || d > *largest)) largest = d;
        if (largest && *largest > h.until) h.until = *largest;
    }
    // The merge below compares with the last zoom only, so it needs the hits in time order.
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.t < b.t; });

    std::vector<Zoom> zooms;
    for (const auto& h : hits) {
        double start = std::max(0.0, h.t - leadIn);
        double end = std::min(h.until, log.duration);
        // The gap is negative when the two overlap. After a zoom ending at 12.2, a click at 13.9
        // starts at 13.3 and joins it, as 1.1 is below 1.2.
        if (!zooms.empty() && start - zooms.back().end < mergeGap) {
            zooms.back().end = std::max(zooms.back().end, end);
            zooms.back().focus.push_back({h.t, h.x, h.y});
        } else {
            zooms.push_back({Uuid::make(), start, end, scale, {{h.t, h.x, h.y}}, false, true});
        }
    }
    std::vector<Zoom> out;
    for (auto& z : zooms) {
        // The end of the log limits the stretching, so a zoom can stay short: in a log of 0.4 s it
        // remains 0.4 s long and is dropped below.
        if (z.end - z.start < shortest) z.end = std::min(z.start + shortest, log.duration);
        if (z.end - z.start < dropBelow) continue;
        out.push_back(std::move(z));
    }
    return out;
}

void EditProject::regenerateAutoZooms(const EventLog* log) {
    // Done even when automatic zooms are off or there is no log, so old ones never linger.
    std::erase_if(zooms, [](const Zoom& z) { return z.isAuto; });
    if (autoZoom && log) {
        // A copy, so that new zooms are tested against the manual ones only, and appending to
        // `zooms` can't disturb the search.
        std::vector<Zoom> manual = zooms;
        for (auto& a : autoZooms(*log, autoZoomScale)) {
            bool overlaps = std::any_of(manual.begin(), manual.end(),
                                        [&](const Zoom& m) { return a.end > m.start && m.end > a.start; });
            if (!overlaps) zooms.push_back(std::move(a));
        }
    }
    std::stable_sort(zooms.begin(), zooms.end(), [](const Zoom& a, const Zoom& b) { return a.start < b.start; });
}

}  // namespace kivo
