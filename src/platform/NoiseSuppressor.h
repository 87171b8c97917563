#pragma once

#include <cstdint>
#include <memory>

namespace kivo {

// Removes steady background noise from a mono voice signal, in a stream of
// blocks of any size. The output lags the input by latency() frames.
class NoiseSuppressor {
public:
    virtual ~NoiseSuppressor() = default;

    // For 32-bit float mono at sampleRate (8,000 to 48,000 Hz).
    static std::unique_ptr<NoiseSuppressor> make(int sampleRate);

    virtual int64_t latency() const = 0;
    // In place; samples in -1...1.
    virtual void process(float* samples, int64_t count) = 0;
    // Offline work can show the whole signal first, so that the background is
    // known from the first sample on rather than learned while it plays.
    virtual void learn(const float* samples, int64_t count) = 0;
};

}  // namespace kivo
