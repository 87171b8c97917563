#pragma once

#include <vector>

#include "platform/MediaTime.h"

namespace kivo {

// The volume of one audio track over output time: set points and linear
// ramps. Before the first setting, and for a track without parameters, the
// volume is 1. Scaled (sped up or slowed down) audio always keeps its pitch.
class AudioMixInputParameters {
public:
    explicit AudioMixInputParameters(int trackID) : trackID_(trackID) {}

    int trackID() const { return trackID_; }

    // From `at` on the volume is `volume` (until a later setting).
    void setVolume(float volume, MediaTime at);
    // Linear from `from` at the range's start to `to` at its end, then `to`
    // until a later setting. An empty or invalid range is ignored.
    void setVolumeRamp(float from, float to, TimeRange range);

    float volume(MediaTime outputTime) const;
    // The gain of n consecutive samples starting at sample index `first` of a
    // 48 kHz stream (sample i lies at i / 48000 s).
    void gains(int64_t first, int n, float* out) const;

    bool operator==(const AudioMixInputParameters&) const = default;

private:
    struct Point {
        MediaTime start;
        MediaTime end;  // == start for a set point
        float from = 1;
        float to = 1;
        bool operator==(const Point&) const = default;
    };
    int trackID_;
    std::vector<Point> points_;  // sorted by start; equal starts keep call order
};

struct AudioMix {
    std::vector<AudioMixInputParameters> inputParameters;

    // The parameters of a track; null when it has none (volume 1).
    const AudioMixInputParameters* parameters(int trackID) const;

    bool operator==(const AudioMix&) const = default;
};

}  // namespace kivo
