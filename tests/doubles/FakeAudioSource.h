#pragma once

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/AudioSource.h"

namespace kivo::test {

// A sine tone with exact time stamps. Started, it plays in real time on its
// own thread in 10 ms buffers from the host time of start(); play() delivers
// one buffer at a chosen host time on the caller's thread instead.
class FakeAudioSource final : public AudioSource {
public:
    explicit FakeAudioSource(double frequencyHz = 440.0, float amplitude = 0.5f, bool realTime = true);
    ~FakeAudioSource() override;

    void start(const AudioFormat& format, SampleHandler onSamples, EndHandler onEnd = {}) override;
    void stop() override;

    // One buffer of frameCount frames whose first sample is at hostTime.
    void play(MediaTime hostTime, int frameCount);
    // Ends the recording as if the sound server had gone: no more buffers,
    // and the end handler hears `reason` on the caller's thread.
    void endByItself(const std::string& reason);

    bool started() const { return started_; }

private:
    AudioBuffer make(MediaTime time, int frameCount);

    double frequencyHz_;
    float amplitude_;
    bool realTime_;
    AudioFormat format_;
    SampleHandler onSamples_;
    EndHandler onEnd_;
    int64_t phaseFrames_ = 0;
    std::atomic<bool> started_{false};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace kivo::test
