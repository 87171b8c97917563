#pragma once

#include <cstdint>

namespace kivo {

// Stamps consecutive chunks of one sound stream on the host clock. Stamps run
// on evenly from an anchor by the samples delivered; when the measured time
// of a chunk strays more than `kTolerance` from that (the server dropped or
// held back samples, the clock jumped), the stream re-anchors on the
// measurement.
class SampleClock {
public:
    static constexpr double kTolerance = 0.02;  // seconds

    explicit SampleClock(int sampleRateHz) : rate_(sampleRateHz) {}

    // The stamp of a chunk of `frames` samples whose first sample was
    // measured at `measuredSeconds`.
    double stamp(double measuredSeconds, int64_t frames);

private:
    int rate_;
    bool anchored_ = false;
    double anchorSeconds_ = 0;
    int64_t framesSinceAnchor_ = 0;
};

}  // namespace kivo
