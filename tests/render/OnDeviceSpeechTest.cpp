#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "render/OnDeviceSpeech.h"

using namespace kivo;

namespace {

// Stereo 48 kHz sine of `hz`, one second, amplitude 0.5 on both channels.
std::vector<float> stereoSine(double hz) {
    std::vector<float> out;
    for (int i = 0; i < 48000; ++i) {
        float v = float(0.5 * std::sin(2 * std::numbers::pi * hz * i / 48000));
        out.push_back(v);
        out.push_back(v);
    }
    return out;
}

double peak(const std::vector<float>& s) {
    double p = 0;
    for (std::size_t i = 100; i + 100 < s.size(); ++i) p = std::max(p, double(std::abs(s[i])));
    return p;
}

}  // namespace

TEST(OnDeviceSpeech, DownmixKeepsSpeechBandAndRemovesWhatWouldAlias) {
    auto speech = OnDeviceSpeech::downmix48kTo16k(stereoSine(1000), 2);
    EXPECT_EQ(speech.size(), 16000u);
    EXPECT_NEAR(peak(speech), 0.5, 0.02);
    // 12 kHz would fold back to 4 kHz at 16 kHz: it must be filtered out.
    EXPECT_LT(peak(OnDeviceSpeech::downmix48kTo16k(stereoSine(12000), 2)), 0.02);
    // Opposite channels cancel in the mono mix.
    std::vector<float> opposite{0.5f, -0.5f, 0.5f, -0.5f, 0.5f, -0.5f};
    for (float v : OnDeviceSpeech::downmix48kTo16k(opposite, 2)) EXPECT_EQ(v, 0.0f);
    EXPECT_TRUE(OnDeviceSpeech::downmix48kTo16k(opposite, 0).empty());
}
