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
      releaseCoef_(coefficient(rate, parameters.release)),
      rmsCoef_(coefficient(rate, 0.01)),
      // Silence came before the first sample: the expander starts closed
      // rather than letting the start of the background through.
      expansion_(expansionDb(-200)) {}

double DynamicsProcessor::compressionDb(double levelDb) const {
    if (levelDb <= p_.threshold) return 0;
    return (p_.threshold + (levelDb - p_.threshold) / ratio_) - levelDb;
}

double DynamicsProcessor::expansionDb(double levelDb) const {
    if (levelDb >= p_.expansionThreshold) return 0;
    return std::max(kMaxCutDb, (levelDb - p_.expansionThreshold) * (p_.expansionRatio - 1));
}

void DynamicsProcessor::process(float* samples, int64_t count) {
    const double makeUp = std::pow(10.0, p_.overallGain / 20);
    for (int64_t i = 0; i < count; ++i) {
        double x = samples[i];
        // An unbiased mean square: the level reads as the loudness
        // measurement reads it, so a threshold set from a measured noise
        // floor sits where it should.
        power_ = rmsCoef_ * power_ + (1 - rmsCoef_) * x * x;
        double level = 10 * std::log10(std::max(power_, 1e-12));
        // A rising signal deepens the compression and opens the expander.
        double c = compressionDb(level), e = expansionDb(level);
        double cc = c < compression_ ? attackCoef_ : releaseCoef_;
        double ec = e > expansion_ ? attackCoef_ : releaseCoef_;
        compression_ = cc * compression_ + (1 - cc) * c;
        expansion_ = ec * expansion_ + (1 - ec) * e;
        samples[i] = float(x * std::pow(10.0, (compression_ + expansion_) / 20) * makeUp);
    }
}

}  // namespace kivo::dsp
