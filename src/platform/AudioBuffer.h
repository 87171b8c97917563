#pragma once

#include <cstdint>
#include <vector>

#include "platform/MediaTime.h"

namespace kivo {

// A run of audio samples: interleaved 32-bit float, 48 kHz stereo unless the
// fields say otherwise. Capture, mixing and encoding all use this form.
struct AudioBuffer {
    int sampleRateHz = 48000;
    int channels = 2;
    std::vector<float> samples;  // frameCount() * channels values
    MediaTime time;              // time of the first sample

    int64_t frameCount() const { return channels > 0 ? int64_t(samples.size()) / channels : 0; }
    MediaTime duration() const { return MediaTime{frameCount(), sampleRateHz}; }
};

}  // namespace kivo
