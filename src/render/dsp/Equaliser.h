#pragma once

#include <vector>

#include "render/dsp/AudioBlock.h"
#include "render/dsp/Biquad.h"

namespace kivo::dsp {

// Filter bands in series followed by a global gain.
class Equaliser final : public AudioBlock {
public:
    enum class Type { highPass, parametric, highShelf };
    struct Band {
        Type type;
        float hz;
        float gainDb;
        float bandwidth;  // octaves for a parametric band, the resonance otherwise
    };

    // The voice bands: rumble cut, less boom, more presence and air.
    static const std::vector<Band>& voiceBands();

    Equaliser(double rate, const std::vector<Band>& bands, double globalGainDb);

    void process(float* samples, int64_t count) override;
    double responseDb(double hz) const;  // bands and gain together

private:
    double rate_;
    std::vector<Biquad> filters_;
    float gain_;
    double gainDb_;
};

}  // namespace kivo::dsp
