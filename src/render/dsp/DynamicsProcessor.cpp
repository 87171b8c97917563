#include "render/dsp/DynamicsProcessor.h"

#include <algorithm>
#include <cmath>

namespace kivo::dsp {

namespace {
// The expander's deepest cut: beyond it the noise is gone anyway, and a
// bounded gain keeps the return to speech free of a jump from nothing.
constexpr double kMaxCutDb = -60;

double coefficient(double rate, double seconds) {
    return seconds > 0 ? std::exp(-1.0 / (seconds * rate)) : 0.0;
}
}  // namespace

DynamicsProcessor::DynamicsProcessor(double rate, Parameters parameters)
    : p_(parameters),
      ratio_(std::max(1.0, -parameters.threshold / std::max(parameters.headRoom, 0.1))),
      attackCoef_(coefficient(rate, parameters.attack)),
      releaseCoef_(coefficient(rate, parameters.release)) {}

double DynamicsProcessor::gainDb(double levelDb) const {
    if (levelDb > p_.threshold) return (p_.threshold + (levelDb - p_.threshold) / ratio_) - levelDb;
    if (levelDb < p_.expansionThreshold)
        return std::max(kMaxCutDb, (levelDb - p_.expansionThreshold) * (p_.expansionRatio - 1));
    return 0;
}

void DynamicsProcessor::process(float* samples, int64_t count) {
    const double makeUp = std::pow(10.0, p_.overallGain / 20);
    for (int64_t i = 0; i < count; ++i) {
        double x = samples[i];
        double square = x * x;
        double coef = square > power_ ? attackCoef_ : releaseCoef_;
        power_ = coef * power_ + (1 - coef) * square;
        // A sine's mean square is half its peak: +3 dB reads the level as the
        // peak level the thresholds are given in.
        double level = 10 * std::log10(std::max(power_, 1e-12)) + 3.0103;
        samples[i] = float(x * std::pow(10.0, gainDb(level) / 20) * makeUp);
    }
}

}  // namespace kivo::dsp
