#pragma once

#include "render/dsp/AudioBlock.h"

namespace kivo::dsp {

// A compressor above `threshold` and a downward expander below
// `expansionThreshold`, both driven by one short RMS level, then a make-up
// gain. Each stage's gain follows a rising signal within `attack` and a
// falling one within `release`. The compressor's ratio is chosen so that a
// full-scale input comes out `headRoom` dB above the threshold.
class DynamicsProcessor final : public AudioBlock {
public:
    struct Parameters {
        double threshold = -20;  // dB
        double headRoom = 5;     // dB
        double expansionRatio = 2;
        double expansionThreshold = -60;  // dB
        double attack = 0.001;            // seconds
        double release = 0.05;            // seconds
        double overallGain = 0;           // dB
    };

    DynamicsProcessor(double rate, Parameters parameters);

    void process(float* samples, int64_t count) override;
    // The static curves: gain in dB at a steady RMS level (without the
    // overall gain).
    double compressionDb(double levelDb) const;
    double expansionDb(double levelDb) const;
    double gainDb(double levelDb) const { return compressionDb(levelDb) + expansionDb(levelDb); }

private:
    Parameters p_;
    double ratio_;
    double attackCoef_, releaseCoef_;
    double rmsCoef_;
    double power_ = 0;        // mean square over about 10 ms
    double compression_ = 0;  // dB, smoothed, <= 0
    double expansion_ = 0;    // dB, smoothed, <= 0
};

}  // namespace kivo::dsp
