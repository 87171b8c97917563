/*
 * Keeps a volume envelope as points sorted by start and evaluates it at one time or over a run of
 * 48 kHz samples. Both evaluations search for the last point that has started, whose end volume
 * holds until another one starts. Before the first point the gain is 1.
 */
#include "platform/media/AudioMix.h"

#include <algorithm>

namespace kivo {

void AudioMixInputParameters::setVolume(float volume, MediaTime at) {
    if (!at.isValid()) return;
    Point p{at, at, volume, volume};
    // Inserting after equal starts lets the volume set last win at that time.
    auto position = std::upper_bound(points_.begin(), points_.end(), p,
                                     [](const Point& a, const Point& b) { return a.start < b.start; });
    points_.insert(position, p);
}

void AudioMixInputParameters::setVolumeRamp(float from, float to, TimeRange range) {
    if (range.isEmpty()) return;
    Point p{range.start, range.end(), from, to};
    auto position = std::upper_bound(points_.begin(), points_.end(), p,
                                     [](const Point& a, const Point& b) { return a.start < b.start; });
    points_.insert(position, p);
}

float AudioMixInputParameters::volume(MediaTime outputTime) const {
    auto it = std::upper_bound(points_.begin(), points_.end(), outputTime,
                               [](MediaTime t, const Point& p) { return t < p.start; });
    if (it == points_.begin()) return 1.0f;
    const Point& p = *std::prev(it);
    if (outputTime >= p.end) return p.to;
    // A ramp from 0 to 1 over 2 seconds gives f = 0.25, so volume 0.25, half a second in.
    double f = (outputTime - p.start).seconds() / (p.end - p.start).seconds();
    return float(p.from + (p.to - p.from) * f);
}

void AudioMixInputParameters::gains(int64_t first, int n, float* out) const {
    if (points_.empty()) {
        std::fill(out, out + n, 1.0f);
        return;
    }
    // Constant stretches are the common case: evaluate once per change.
    int i = 0;
    while (i < n) {
        MediaTime t{first + i, 48000};
        auto it = std::upper_bound(points_.begin(), points_.end(), t,
                                   [](MediaTime a, const Point& p) { return a < p.start; });
        MediaTime nextChange = it == points_.end() ? MediaTime::invalid() : it->start;
        const Point* p = it == points_.begin() ? nullptr : &*std::prev(it);
        // Inside a ramp the volume differs from sample to sample, so each is worked out alone.
        if (p && t < p->end) {
            out[i++] = volume(t);
            continue;
        }
        float v = p ? p->to : 1.0f;
        int64_t stop = first + n;
        if (nextChange.isValid()) {
            // First sample at or after the next change.
            MediaTime c = nextChange.convertScale(48000);
            int64_t s = c.value;
            // If the converted time falls before the change, the next sample is the first to see
            // it: a change at sample 10.4 taken as 10 becomes 11.
            if (MediaTime{s, 48000} < nextChange) ++s;
            // At least one sample is filled, so the loop always advances, and never more than the
            // run holds.
            stop = std::min(stop, std::max(s, first + i + 1));
        }
        while (first + i < stop) out[i++] = v;
    }
}

// The first entry for the track wins; null when it has none.
const AudioMixInputParameters* AudioMix::parameters(int trackID) const {
    for (const AudioMixInputParameters& p : inputParameters)
        if (p.trackID() == trackID) return &p;
    return nullptr;
}

}  // namespace kivo
