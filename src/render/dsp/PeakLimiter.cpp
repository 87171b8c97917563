#include "render/dsp/PeakLimiter.h"

#include <algorithm>
#include <cmath>

namespace kivo::dsp {

PeakLimiter::PeakLimiter(double rate, Parameters parameters)
    : ceiling_(float(std::pow(10.0, parameters.ceilingDb / 20))),
      lookAhead_(std::max<int64_t>(1, std::llround(parameters.lookAhead * rate))),
      releaseStep_(1 - std::exp(-1.0 / (std::max(parameters.release, 1e-4) * rate))),
      delay_(size_t(lookAhead_ + 1), 0.0f),
      gains_(size_t(lookAhead_ + 1), 1.0),
      gainSum_(double(lookAhead_ + 1)) {}

void PeakLimiter::process(float* samples, int64_t count) {
    const int64_t span = lookAhead_ + 1;
    for (int64_t i = 0; i < count; ++i, ++position_) {
        float x = samples[i];
        float magnitude = std::abs(x);
        double wanted = magnitude > ceiling_ ? ceiling_ / magnitude : 1.0;

        // The smallest gain any sample of the coming span asks for…
        while (!minima_.empty() && minima_.back().second >= wanted) minima_.pop_back();
        minima_.emplace_back(position_, wanted);
        while (minima_.front().first <= position_ - span) minima_.pop_front();
        // …recovering slowly after it, but never above it…
        released_ = std::min(minima_.front().second, released_ + (1 - released_) * releaseStep_);
        // …averaged over the span: every gain averaged in is at most what the
        // delayed sample needs, so the mean is too, and it moves smoothly.
        size_t slot = size_t(position_ % span);
        gainSum_ += released_ - gains_[slot];
        gains_[slot] = released_;
        float delayed = delay_[size_t((position_ + 1) % span)];
        delay_[slot] = x;
        float y = float(delayed * (gainSum_ / double(span)));
        samples[i] = std::clamp(y, -ceiling_, ceiling_);  // rounding of the running sum only
    }
}

}  // namespace kivo::dsp
