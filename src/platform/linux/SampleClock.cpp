/*
 * Extrapolates each chunk's stamp from the anchor, then counts its frames towards the next.
 */
#include "platform/linux/SampleClock.h"

#include <cmath>

namespace kivo {

double SampleClock::stamp(double measuredSeconds, int64_t frames) {
    double expected = anchorSeconds_ + double(framesSinceAnchor_) / rate_;
    // Negated so that a NaN on either side re-anchors too.
    if (!anchored_ || !(std::abs(expected - measuredSeconds) <= kTolerance)) {
        anchored_ = true;
        anchorSeconds_ = measuredSeconds;
        framesSinceAnchor_ = 0;
        expected = measuredSeconds;
    }
    framesSinceAnchor_ += frames;
    return expected;
}

}  // namespace kivo
