#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "platform/NoiseSuppressor.h"
#include "render/dsp/DynamicsProcessor.h"
#include "render/dsp/Equaliser.h"
#include "render/dsp/Loudness.h"
#include "render/dsp/PeakLimiter.h"
#include "render/dsp/VoiceChain.h"
#include "render/dsp/VoiceIsolation.h"

using namespace kivo;
using namespace kivo::dsp;

namespace {

constexpr double kRate = 48000;

std::vector<float> tone(double hz, double seconds, double amplitude) {
    std::vector<float> s(size_t(seconds * kRate));
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = float(amplitude * std::sin(2 * std::numbers::pi * hz * double(i) / kRate));
    return s;
}

std::vector<float> noise(double seconds, double rmsDb, unsigned seed = 7) {
    std::mt19937 random(seed);
    std::normal_distribution<double> normal(0, std::pow(10.0, rmsDb / 20));
    std::vector<float> s(size_t(seconds * kRate));
    for (float& v : s) v = float(normal(random));
    return s;
}

// RMS in dB of samples [from, to).
double rmsDb(const std::vector<float>& s, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(s[i]) * s[i];
    return 10 * std::log10(std::max(sum / double(to - from), 1e-20));
}

// Runs a block over a signal in uneven pieces, as a file reader feeds it.
template <class Block>
void run(Block& block, std::vector<float>& s) {
    size_t at = 0;
    for (size_t piece = 1; at < s.size(); piece = piece * 3 % 4097 + 1) {
        size_t n = std::min(piece, s.size() - at);
        block.process(s.data() + at, int64_t(n));
        at += n;
    }
}

}  // namespace

TEST(AudioDsp, VoiceEqualiserShapesTonesAsDesigned) {
    // Measured on real tones, after the filters settled, against the design
    // response and against what the bands are for.
    struct Row {
        double hz;
        double low, high;  // dB the band table should give
    } rows[] = {
        {30, -30, -12},   // rumble under the high-pass
        {85, -4, -2},     // the high-pass corner
        {280, -3.5, -1},  // the boom cut
        {1000, -1, 1},    // the middle passes
        {3500, 2, 4},     // presence
        {16000, 1.5, 3},  // air under the shelf
    };
    for (const Row& row : rows) {
        Equaliser eq(kRate, Equaliser::voiceBands(), 0);
        auto s = tone(row.hz, 1.0, 0.25);
        double before = rmsDb(s, s.size() / 2, s.size());
        run(eq, s);
        double gain = rmsDb(s, s.size() / 2, s.size()) - before;
        EXPECT_NEAR(gain, eq.responseDb(row.hz), 0.2) << row.hz;
        EXPECT_GT(gain, row.low) << row.hz;
        EXPECT_LT(gain, row.high) << row.hz;
    }
    Equaliser louder(kRate, Equaliser::voiceBands(), 6);
    EXPECT_NEAR(louder.responseDb(1000), Equaliser(kRate, Equaliser::voiceBands(), 0).responseDb(1000) + 6, 1e-9);
}

TEST(AudioDsp, LimiterHoldsItsCeilingAndReportsItsDelay) {
    PeakLimiter limiter(kRate, {});
    const float ceiling = float(std::pow(10.0, -1.0 / 20));
    EXPECT_EQ(limiter.latency(), 240);  // 5 ms

    // Quiet audio passes untouched, exactly `latency` frames late.
    auto quiet = tone(440, 0.2, 0.5);
    auto out = quiet;
    run(limiter, out);
    for (size_t i = 240; i < out.size(); ++i) ASSERT_FLOAT_EQ(out[i], quiet[i - 240]) << i;

    // A sudden burst twice as loud as full scale, and single spikes.
    PeakLimiter fresh(kRate, {});
    auto loud = tone(440, 0.1, 0.3);
    auto burst = tone(1000, 0.3, 2.0);
    loud.insert(loud.end(), burst.begin(), burst.end());
    loud.insert(loud.end(), 4800, 0.0f);
    loud[30000] = 5.0f;
    loud[30001] = -5.0f;
    auto limited = loud;
    run(fresh, limited);
    float peak = 0;
    for (float v : limited) peak = std::max(peak, std::abs(v));
    EXPECT_LE(peak, ceiling);
    EXPECT_GT(peak, ceiling * 0.95f);  // limited, not silenced
    // The gain bends down ahead of the burst, so its first cycles are not cut
    // flat: the first loud sample is already scaled.
    size_t first = 4800 + 240 + 10;
    EXPECT_LT(std::abs(limited[first]), std::abs(loud[first - 240]));
}

TEST(AudioDsp, DynamicsCompressAboveAndExpandBelow) {
    DynamicsProcessor::Parameters p = VoiceChain::dynamics({0, -60});
    EXPECT_DOUBLE_EQ(p.expansionThreshold, -54);
    DynamicsProcessor curve(kRate, p);
    // Full scale comes out head room over the threshold; between the
    // thresholds nothing changes; below, the expander cuts twice the distance.
    EXPECT_NEAR(curve.gainDb(0), -22 + 8 - 0, 1e-9);
    EXPECT_NEAR(curve.gainDb(-40), 0, 1e-9);
    EXPECT_NEAR(curve.gainDb(-64), -20, 1e-9);
    EXPECT_NEAR(curve.gainDb(-200), -60, 1e-9);  // bounded cut

    // The clamp of the expansion threshold.
    EXPECT_DOUBLE_EQ(VoiceChain::dynamics({0, -100}).expansionThreshold, -70);
    EXPECT_DOUBLE_EQ(VoiceChain::dynamics({15, 0}).expansionThreshold, -30);

    struct Row {
        const char* what;
        std::vector<float> signal;
        double low, high;  // change of RMS in dB, overall gain of +3 included
    } rows[] = {
        {"noise under the expansion threshold", noise(1.0, -64), -20, -14},
        {"speech-level tone between the thresholds", tone(300, 1.0, 0.02 * std::sqrt(2.0)), 2.5, 3.5},
        {"loud tone compressed", tone(300, 1.0, 0.9), -12, -8},
    };
    for (Row& row : rows) {
        DynamicsProcessor dynamics(kRate, p);
        auto out = row.signal;
        run(dynamics, out);
        double change = rmsDb(out, out.size() / 2, out.size()) - rmsDb(row.signal, out.size() / 2, out.size());
        EXPECT_GT(change, row.low) << row.what;
        EXPECT_LT(change, row.high) << row.what;
    }
}

TEST(AudioDsp, ExpanderOpensQuicklyWhenSpeechStarts) {
    DynamicsProcessor dynamics(kRate, VoiceChain::dynamics({0, -60}));
    auto s = noise(1.0, -64);
    auto speech = tone(300, 0.5, 0.1);
    std::copy(speech.begin(), speech.end(), s.begin() + 24000);
    auto out = s;
    run(dynamics, out);
    // Within 20 ms of the onset the tone is back to its level (+3 dB).
    size_t from = 24000 + 960;
    EXPECT_NEAR(rmsDb(out, from, from + 2400) - rmsDb(s, from, from + 2400), 3, 1.0);
    // The noise before it was held down from the first sample on.
    EXPECT_LT(rmsDb(out, 0, 2400), rmsDb(s, 0, 2400) - 14);
}

TEST(AudioDsp, IsolationMixesSuppressedAndDryInStep) {
    // Amount 0, or not a number, gives back the input, delayed like the
    // suppressed part.
    for (double amount : {0.0, std::nan("")}) {
        VoiceIsolation dry(NoiseSuppressor::make(int(kRate)), amount);
        auto in = noise(0.3, -30);
        auto out = in;
        run(dry, out);
        size_t lag = size_t(dry.latency());
        ASSERT_GT(lag, 0u);
        for (size_t i = lag; i < out.size(); ++i) ASSERT_FLOAT_EQ(out[i], in[i - lag]) << amount;
    }
    EXPECT_EQ(VoiceIsolation::wet(2.0), 1.0);
    EXPECT_EQ(VoiceIsolation::wet(-1.0), 0.0);

    // Full amount on steady noise, learned first as offline work does: far
    // quieter from the start; half the amount lies in between.
    auto in = noise(2.0, -40);
    double full = 0, half = 0;
    for (double amount : {1.0, 0.5}) {
        VoiceIsolation isolation(NoiseSuppressor::make(int(kRate)), amount);
        isolation.learn(in.data(), int64_t(in.size()));
        auto out = in;
        run(isolation, out);
        (amount == 1.0 ? full : half) = rmsDb(out, 4800, out.size()) - rmsDb(in, 4800, in.size());
    }
    EXPECT_LT(full, -25);
    EXPECT_LT(half, -4);
    EXPECT_GT(half, full + 10);
}

TEST(AudioDsp, ChainHasTheStagesOfTheStyleAndTheirDelay) {
    struct Row {
        VoiceStyle voice;
        size_t stages;
        bool learns;
    } rows[] = {
        {{false, false, 1}, 1, false},  // the limiter alone
        {{true, false, 1}, 3, false},
        {{false, true, 1}, 2, true},
        {{true, true, 0.6}, 4, true},
    };
    for (const Row& row : rows) {
        VoiceChain chain(kRate, row.voice, {});
        EXPECT_EQ(chain.stageCount(), row.stages) << row.voice.key();
        EXPECT_EQ(chain.learns(), row.learns) << row.voice.key();
        int64_t isolation = row.voice.isolate ? NoiseSuppressor::make(int(kRate))->latency() : 0;
        EXPECT_EQ(chain.latency(), 240 + isolation) << row.voice.key();
    }
}

TEST(AudioDsp, LoudnessRule) {
    auto repeated = [](std::initializer_list<std::pair<int, double>> runs) {
        std::vector<double> levels;
        for (auto [count, level] : runs) levels.insert(levels.end(), size_t(count), level);
        return levels;
    };
    struct Row {
        const char* what;
        std::vector<double> levels;
        double gain, noise;
    } rows[] = {
        {"no windows", {}, 0, -90},
        {"silence", repeated({{100, -100}}), 0, -100},
        {"loud voice: -6 dB wants -12, clamped", repeated({{30, -60}, {70, -6}}), -6, -60},
        {"quiet voice: -40 dB wants +22, clamped", repeated({{30, -70}, {70, -40}}), 15, -70},
        {"ordinary voice", repeated({{30, -60}, {70, -28}}), 10, -60},
        {"nothing above the noise floor", repeated({{50, -62}, {50, -60}}), 0, -62},
    };
    for (const Row& row : rows) {
        Loudness l = Loudness::measure(row.levels);
        EXPECT_DOUBLE_EQ(l.gain, row.gain) << row.what;
        EXPECT_DOUBLE_EQ(l.noise, row.noise) << row.what;
    }
}
