#pragma once

#include <memory>
#include <vector>

namespace kivo {

// Changes the tempo of 48 kHz float stereo while keeping its pitch (FFmpeg's
// atempo, chained for factors below one half). tempo 2 plays twice as fast:
// n input frames give about n / 2 output frames. One thread at a time.
class TimeStretcher {
public:
    explicit TimeStretcher(double tempo);  // throws MediaError for a tempo <= 0
    ~TimeStretcher();
    TimeStretcher(const TimeStretcher&) = delete;
    TimeStretcher& operator=(const TimeStretcher&) = delete;

    // Interleaved stereo; `frames` sample frames.
    void push(const float* samples, int frames);
    // No more input: what the filter still holds comes out.
    void finish();
    // Appends every output frame ready so far to `out` (interleaved stereo).
    void pull(std::vector<float>& out);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace kivo
