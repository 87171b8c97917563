/*
 * Works out a movie's even pixel size and its bit rate from content measured in points.
 */
#include "capture/CaptureOptions.h"

#include <algorithm>
#include <cmath>

namespace kivo {

VideoSizing VideoSizing::forContent(QSizeF points, double pixelsPerPoint, double maxLongSide) {
    double w = points.width() * pixelsPerPoint;
    double h = points.height() * pixelsPerPoint;
    double limit = std::min(maxLongSide, kLongSideCap);
    double longer = std::max(w, h);
    // 2560x1440 points at scale 2 are 5120x2880; a limit of 1920 scales both sides by 0.375, to
    // 1920x1080.
    if (longer > limit && longer > 0) {
        w *= limit / longer;
        h *= limit / longer;
    }
    auto side = [](double v) {
        int64_t whole = int64_t(std::trunc(v));
        whole = whole / 2 * 2;
        return int(std::max<int64_t>(whole, 2));
    };
    VideoSizing sizing;
    sizing.width = side(w);
    sizing.height = side(h);
    // 1920x1080 gives 6,220,800; 1280x720 would give 2,764,800 and is raised to the minimum.
    sizing.bitRate = std::max<int64_t>(int64_t(sizing.width) * sizing.height * 3, kMinimumBitRate);
    return sizing;
}

}  // namespace kivo
