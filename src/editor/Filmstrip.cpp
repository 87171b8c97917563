#include "editor/Filmstrip.h"

#include <cmath>

namespace kivo::Filmstrip {

std::vector<double> times(double duration) {
    if (!std::isfinite(duration) || !(duration > 0)) return {};
    double count = std::trunc(duration / 1.5);
    int n = int(std::clamp(count, 2.0, 80.0));
    std::vector<double> out;
    out.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i) out.push_back((i + 0.5) * duration / n);
    return out;
}

std::optional<std::size_t> nearest(const std::vector<Thumbnail>& thumbnails, double t) {
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < thumbnails.size(); ++i)
        if (!best || std::abs(thumbnails[i].time - t) < std::abs(thumbnails[*best].time - t)) best = i;
    return best;
}

}  // namespace kivo::Filmstrip
