#pragma once

#include "render/dsp/AudioBlock.h"

namespace kivo::dsp {

// A second-order IIR filter (the audio cookbook's forms), direct form I in
// double precision so that low corner frequencies at 48 kHz stay accurate.
class Biquad final : public AudioBlock {
public:
    // Pass and shelf filters take `q` as their resonance: 0.7 is about flat.
    static Biquad highPass(double rate, double hz, double q);
    static Biquad highShelf(double rate, double hz, double gainDb, double q);
    // A bell of `octaves` bandwidth.
    static Biquad peaking(double rate, double hz, double gainDb, double octaves);

    void process(float* samples, int64_t count) override;
    // The magnitude response in dB at a frequency.
    double responseDb(double rate, double hz) const;

private:
    Biquad(double b0, double b1, double b2, double a0, double a1, double a2);

    double b0_, b1_, b2_, a1_, a2_;  // normalised by a0
    double x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
};

}  // namespace kivo::dsp
