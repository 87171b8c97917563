#pragma once

#include "render/dsp/AudioBlock.h"

namespace kivo::dsp {

// A compressor above `threshold` and a downward expander below
// `expansionThreshold`, both driven by one smoothed level, then a make-up
// gain. The compressor's ratio is chosen so that a full-scale input comes out
// `headRoom` dB above the threshold.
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
    // The static curve: gain in dB applied at a steady input level (without
    // the overall gain).
    double gainDb(double levelDb) const;

private:
    Parameters p_;
    double ratio_;
    double attackCoef_, releaseCoef_;
    double power_ = 0;  // smoothed mean square
};

}  // namespace kivo::dsp
