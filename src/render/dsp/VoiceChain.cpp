/*
 * Builds a run of in-place audio stages from a voice style and passes samples through them in the
 * order they were added. The constructor settles that order once, and processing, learning and the
 * latency sum all walk the same list.
 */
#include "render/dsp/VoiceChain.h"

#include <algorithm>

#include "platform/NoiseSuppressor.h"
#include "render/dsp/Equaliser.h"
#include "render/dsp/PeakLimiter.h"
#include "render/dsp/VoiceIsolation.h"

namespace kivo::dsp {

VoiceChain::VoiceChain(double rate, const VoiceStyle& voice, Loudness loudness) {
    if (voice.isolate) {
        stages_.push_back(std::make_unique<VoiceIsolation>(NoiseSuppressor::make(int(rate)), voice.isolateAmount));
        // Set for isolation alone, so learns() stays false for a style that merely enhances.
        learns_ = true;
    }
    if (voice.enhance) {
        stages_.push_back(std::make_unique<Equaliser>(rate, Equaliser::voiceBands(), loudness.gain));
        stages_.push_back(std::make_unique<DynamicsProcessor>(rate, dynamics(loudness)));
    }
    stages_.push_back(std::make_unique<PeakLimiter>(rate, PeakLimiter::Parameters{}));
}

// With noise at -60 and a gain of 10 the expansion threshold is -60 + 10 + 6 = -44; sums beyond
// -70 or -30 are held at that bound.
DynamicsProcessor::Parameters VoiceChain::dynamics(Loudness loudness) {
    DynamicsProcessor::Parameters p;
    p.threshold = -22;
    p.headRoom = 8;
    p.expansionRatio = 3;
    // Just above the background as the equaliser has raised it.
    p.expansionThreshold = std::clamp(loudness.noise + loudness.gain + 6, -70.0, -30.0);
    p.attack = 0.005;
    p.release = 0.15;
    p.overallGain = 3;
    return p;
}

void VoiceChain::process(float* samples, int64_t count) {
    for (auto& stage : stages_) stage->process(samples, count);
}

void VoiceChain::learn(const float* samples, int64_t count) {
    for (auto& stage : stages_) stage->learn(samples, count);
}

int64_t VoiceChain::latency() const {
    int64_t total = 0;
    for (const auto& stage : stages_) total += stage->latency();
    return total;
}

}  // namespace kivo::dsp
