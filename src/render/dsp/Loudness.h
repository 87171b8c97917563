#pragma once

#include <vector>

namespace kivo::dsp {

// How loud a voice recording is, from its short-window levels in dB.
struct Loudness {
    double gain = 0;     // dB that bring the voiced windows to about -18 dB, within -6...+15
    double noise = -90;  // dB of the background: the 15th percentile of the windows

    static Loudness measure(const std::vector<double>& levels);
};

// The level at ⌊count × fraction⌋ of the levels sorted ascending; nothing in,
// `fallback` out.
double percentile(std::vector<double> levels, double fraction, double fallback);

}  // namespace kivo::dsp
