/*
 * Builds a chain of biquads from a band list, runs each block through them in list order, then
 * scales it by the global gain. The filters keep their history between calls, so blocks of one
 * signal must arrive in sequence. The response is a sum in dB because gains in series multiply,
 * and computing it leaves that history untouched.
 */
#include "render/dsp/Equaliser.h"

#include <cmath>

namespace kivo::dsp {

const std::vector<Equaliser::Band>& Equaliser::voiceBands() {
    static const std::vector<Band> bands{
        {Type::highPass, 85, 0, 0.7f},
        {Type::parametric, 280, -2.5f, 1.2f},
        {Type::parametric, 3500, 3, 1.0f},
        {Type::highShelf, 10000, 2, 0.7f},
    };
    return bands;
}

Equaliser::Equaliser(double rate, const std::vector<Band>& bands, double globalGainDb)
    : rate_(rate), gain_(float(std::pow(10.0, globalGainDb / 20))), gainDb_(globalGainDb) {
    for (const Band& band : bands) {
        switch (band.type) {
            case Type::highPass:
                // The band's gainDb is not used here, so the 0 in the voice list has no effect.
                filters_.push_back(Biquad::highPass(rate, band.hz, band.bandwidth));
                break;
            case Type::parametric:
                filters_.push_back(Biquad::peaking(rate, band.hz, band.gainDb, band.bandwidth));
                break;
            case Type::highShelf:
                filters_.push_back(Biquad::highShelf(rate, band.hz, band.gainDb, band.bandwidth));
                break;
        }
    }
}

void Equaliser::process(float* samples, int64_t count) {
    for (Biquad& filter : filters_) filter.process(samples, count);
    for (int64_t i = 0; i < count; ++i) samples[i] *= gain_;
}

double Equaliser::responseDb(double hz) const {
    double db = gainDb_;
    for (const Biquad& filter : filters_) db += filter.responseDb(rate_, hz);
    return db;
}

}  // namespace kivo::dsp
