/*
 * Records pauses as cut-out gaps and shifts each sample time back by the gaps that ended before
 * it.
 */
#include "model/PauseTimeline.h"

namespace kivo {

void PauseTimeline::pause(MediaTime at) {
    if (!pausedAt) pausedAt = at;
}

void PauseTimeline::resume(MediaTime at) {
    if (!pausedAt) return;
    if (at > *pausedAt) gaps.emplace_back(*pausedAt, at);
    pausedAt.reset();
}

std::optional<MediaTime> PauseTimeline::outputTime(MediaTime t) const {
    if (pausedAt && t >= *pausedAt) return std::nullopt;
    MediaTime removed = MediaTime::zero();
    for (const auto& [s, e] : gaps) {
        // With a gap from 10 to 15, t = 15 goes to 10 and t = 12 is dropped.
        if (t >= e) {
            removed += e - s;
        } else if (t >= s) {
            return std::nullopt;
        }
    }
    return t - removed;
}

}  // namespace kivo
