/*
 * Estimates the background from the quiet end of the levels, then derives a bounded gain from the
 * levels clearly above it; if none are, the gain stays 0.
 */
#include "render/dsp/Loudness.h"

#include <algorithm>
#include <cmath>

namespace kivo::dsp {

double percentile(std::vector<double> levels, double fraction, double fallback) {
    if (levels.empty()) return fallback;
    // Ten levels at 0.15 give index 1; the min keeps a fraction of 1 in range.
    auto at = std::min(levels.size() - 1, size_t(std::floor(double(levels.size()) * fraction)));
    // A level that is not a number sorts as the quietest.
    std::replace_if(
        levels.begin(), levels.end(), [](double v) { return std::isnan(v); }, -HUGE_VAL);
    std::nth_element(levels.begin(), levels.begin() + std::ptrdiff_t(at), levels.end());
    return levels[at];
}

Loudness Loudness::measure(const std::vector<double>& levels) {
    Loudness result;
    if (levels.empty()) return result;
    result.noise = percentile(levels, 0.15, -90);
    double floor = std::max(result.noise + 10, -50.0);
    std::vector<double> voiced;
    for (double level : levels)
        if (level > floor) voiced.push_back(level);
    if (voiced.empty()) return result;
    double reference = percentile(std::move(voiced), 0.7, 0);
    // A reference of -30 gives +12; -40 would give +22 and is held at +15.
    result.gain = std::clamp(-18 - reference, -6.0, 15.0);
    return result;
}

}  // namespace kivo::dsp
