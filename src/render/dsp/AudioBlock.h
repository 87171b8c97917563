#pragma once

#include <cstdint>

namespace kivo::dsp {

// One stage of an offline mono effect chain: processes a stream of blocks of
// any size in place and says how many frames its output lags its input.
class AudioBlock {
public:
    virtual ~AudioBlock() = default;
    virtual void process(float* samples, int64_t count) = 0;
    virtual int64_t latency() const { return 0; }
    // Sees the whole signal ahead of processing (offline); most stages ignore it.
    virtual void learn(const float* /*samples*/, int64_t /*count*/) {}
};

}  // namespace kivo::dsp
