/*
 * Runs the suppressor in place over a block and blends its output with a copy of the input that a
 * ring holds back by the suppressor's latency.
 */
#include "render/dsp/VoiceIsolation.h"

#include <algorithm>
#include <cmath>

namespace kivo::dsp {

double VoiceIsolation::wet(double amount) {
    return std::isnan(amount) ? 0.0 : std::clamp(amount, 0.0, 1.0);
}

VoiceIsolation::VoiceIsolation(std::unique_ptr<NoiseSuppressor> suppressor, double amount)
    : suppressor_(std::move(suppressor)), wet_(float(wet(amount))) {
    // At least one slot, so the modulo in process() never divides by zero.
    dryRing_.assign(size_t(std::max<int64_t>(suppressor_->latency(), 1)), 0.0f);
}

void VoiceIsolation::process(float* samples, int64_t count) {
    scratch_.assign(samples, samples + count);
    suppressor_->process(samples, count);
    const bool delayed = suppressor_->latency() > 0;
    for (int64_t i = 0; i < count; ++i) {
        float dry = scratch_[size_t(i)];
        if (delayed) {
            // Takes out the oldest sample and stores the new one in its slot: with a latency of 3,
            // input 0 comes out at frame 3.
            std::swap(dry, dryRing_[dryAt_]);
            dryAt_ = (dryAt_ + 1) % dryRing_.size();
        }
        samples[i] = wet_ * samples[i] + (1 - wet_) * dry;
    }
}

}  // namespace kivo::dsp
