#pragma once

#include <deque>
#include <vector>

#include <speex/speex_preprocess.h>

#include "platform/NoiseSuppressor.h"

namespace kivo {

// speexdsp's spectral noise suppression on 10 ms frames. Blocks of other
// sizes are gathered into frames, which adds one frame to the delay.
class SpeexNoiseSuppressor final : public NoiseSuppressor {
public:
    explicit SpeexNoiseSuppressor(int sampleRate);
    ~SpeexNoiseSuppressor() override;

    int64_t latency() const override;
    void process(float* samples, int64_t count) override;
    void learn(const float* samples, int64_t count) override;

private:
    int frameSize_;
    SpeexPreprocessState* state_ = nullptr;
    std::vector<spx_int16_t> frame_;
    std::vector<float> pendingIn_;  // less than one frame
    std::vector<float> pendingLearn_;
    std::vector<float> warmUp_;  // the first learned samples, run once before the real ones
    std::deque<float> pendingOut_;
};

}  // namespace kivo
