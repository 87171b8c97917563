#pragma once

#include <atomic>
#include <string>

#include <pulse/pulseaudio.h>

#include "platform/AudioSource.h"

namespace kivo {

// Records one PulseAudio source on a threaded main loop.
class PulseAudioSource final : public AudioSource {
public:
    // sourceName: a source name, "@DEFAULT_SOURCE@" or "@DEFAULT_MONITOR@".
    explicit PulseAudioSource(std::string sourceName);
    ~PulseAudioSource() override;

    void start(const AudioFormat& format, SampleHandler onSamples) override;
    void stop() override;

private:
    static void onRead(pa_stream* stream, size_t bytes, void* self);
    void read(size_t bytes);

    std::string sourceName_;
    AudioFormat format_;
    SampleHandler onSamples_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    // Main-loop thread only: the host time of the first sample and the count
    // delivered since, so that stamps run on evenly between re-anchorings.
    double anchorSeconds_ = -1;
    int64_t framesSinceAnchor_ = 0;
};

}  // namespace kivo
