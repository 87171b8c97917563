#pragma once

#include <memory>
#include <vector>

#include "model/VoiceStyle.h"
#include "render/dsp/AudioBlock.h"
#include "render/dsp/DynamicsProcessor.h"
#include "render/dsp/Loudness.h"

namespace kivo::dsp {

// The voice clean-up of a style, in order: isolation (when on), then the
// equaliser with the loudness gain and the dynamics (when enhancing), and
// always the peak limiter.
class VoiceChain {
public:
    // `loudness` is only read when the style enhances.
    VoiceChain(double rate, const VoiceStyle& voice, Loudness loudness);

    // The dynamics settings for a measured voice.
    static DynamicsProcessor::Parameters dynamics(Loudness loudness);

    void process(float* samples, int64_t count);
    // The whole input ahead of processing, in pieces, for stages that learn
    // the background from it.
    void learn(const float* samples, int64_t count);
    bool learns() const { return learns_; }
    // Frames the output lags the input: the sum over the stages.
    int64_t latency() const;
    size_t stageCount() const { return stages_.size(); }

private:
    std::vector<std::unique_ptr<AudioBlock>> stages_;
    bool learns_ = false;
};

}  // namespace kivo::dsp
