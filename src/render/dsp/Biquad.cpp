/*
 * Computes second-order filter coefficients from a frequency and shape, runs them over samples in
 * place, and evaluates the resulting gain at a frequency. The factories pass six raw coefficients
 * to the private constructor, which divides them by a0. Input and output history carries over
 * between process calls, so an instance serves one continuous stream, in order, whatever the block
 * sizes.
 */
#include "render/dsp/Biquad.h"

#include <cmath>
#include <complex>
#include <numbers>

namespace kivo::dsp {

namespace {
double omega(double rate, double hz) {
    return 2 * std::numbers::pi * hz / rate;
}
}  // namespace

Biquad::Biquad(double b0, double b1, double b2, double a0, double a1, double a2)
    : b0_(b0 / a0), b1_(b1 / a0), b2_(b2 / a0), a1_(a1 / a0), a2_(a2 / a0) {}

Biquad Biquad::highPass(double rate, double hz, double q) {
    double w = omega(rate, hz), c = std::cos(w), alpha = std::sin(w) / (2 * q);
    return {(1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha};
}

Biquad Biquad::highShelf(double rate, double hz, double gainDb, double q) {
    // Dividing by 40 makes a the square root of the linear gain: at +6 dB a is about 1.41, and the
    // top of the shelf reaches a * a, about 2.
    double a = std::pow(10.0, gainDb / 40), w = omega(rate, hz), c = std::cos(w);
    double alpha = std::sin(w) / (2 * q), root = 2 * std::sqrt(a) * alpha;
    return {a * ((a + 1) + (a - 1) * c + root), -2 * a * ((a - 1) + (a + 1) * c), a * ((a + 1) + (a - 1) * c - root),
            (a + 1) - (a - 1) * c + root,       2 * ((a - 1) - (a + 1) * c),      (a + 1) - (a - 1) * c - root};
}

Biquad Biquad::peaking(double rate, double hz, double gainDb, double octaves) {
    double a = std::pow(10.0, gainDb / 40), w = omega(rate, hz), s = std::sin(w);
    // s is a divisor, so hz must lie strictly between 0 and rate / 2.
    double alpha = s * std::sinh(std::numbers::ln2 / 2 * octaves * w / s);
    return {1 + alpha * a, -2 * std::cos(w), 1 - alpha * a, 1 + alpha / a, -2 * std::cos(w), 1 - alpha / a};
}

void Biquad::process(float* samples, int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
        double x = samples[i];
        double y = b0_ * x + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
        x2_ = x1_;
        x1_ = x;
        y2_ = y1_;
        y1_ = y;
        samples[i] = float(y);
    }
}

double Biquad::responseDb(double rate, double hz) const {
    std::complex<double> z = std::polar(1.0, -omega(rate, hz));  // z^-1
    auto h = (b0_ + b1_ * z + b2_ * z * z) / (1.0 + a1_ * z + a2_ * z * z);
    return 20 * std::log10(std::abs(h));
}

}  // namespace kivo::dsp
