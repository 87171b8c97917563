#pragma once

#include <memory>
#include <vector>

#include "platform/NoiseSuppressor.h"
#include "render/dsp/AudioBlock.h"

namespace kivo::dsp {

// Noise suppression mixed with the untouched signal: `amount` 0 passes the
// input (delayed like the suppressed part, so the two stay aligned), 1 gives
// only the suppressed signal.
class VoiceIsolation final : public AudioBlock {
public:
    // amount is clamped to 0...1; not a number counts as 0.
    VoiceIsolation(std::unique_ptr<NoiseSuppressor> suppressor, double amount);

    void process(float* samples, int64_t count) override;
    int64_t latency() const override { return suppressor_->latency(); }
    void learn(const float* samples, int64_t count) override { suppressor_->learn(samples, count); }

    static double wet(double amount);

private:
    std::unique_ptr<NoiseSuppressor> suppressor_;
    float wet_;
    std::vector<float> dryRing_;  // the input, latency() frames back
    size_t dryAt_ = 0;
    std::vector<float> scratch_;
};

}  // namespace kivo::dsp
