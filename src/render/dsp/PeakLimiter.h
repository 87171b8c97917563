#pragma once

#include <deque>
#include <vector>

#include "render/dsp/AudioBlock.h"

namespace kivo::dsp {

// A look-ahead peak limiter: no output sample exceeds the ceiling, and the
// gain bends down smoothly over the look-ahead before a peak and comes back
// over the release. The output lags the input by the look-ahead.
class PeakLimiter final : public AudioBlock {
public:
    struct Parameters {
        double ceilingDb = -1;
        double lookAhead = 0.005;  // seconds
        double release = 0.06;     // seconds
    };

    PeakLimiter(double rate, Parameters parameters);

    void process(float* samples, int64_t count) override;
    int64_t latency() const override { return lookAhead_; }

private:
    float ceiling_;
    int64_t lookAhead_;
    double releaseStep_;
    int64_t position_ = 0;
    std::vector<float> delay_;   // the input, lookAhead_ + 1 long ring
    std::vector<double> gains_;  // released gains of the same span, ring
    double gainSum_ = 0;
    // Minimum of the wanted gains over the span: (position, gain) ascending.
    std::deque<std::pair<int64_t, double>> minima_;
    double released_ = 1;
};

}  // namespace kivo::dsp
