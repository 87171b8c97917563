#pragma once

#include <memory>
#include <optional>
#include <string>

#include <pulse/pulseaudio.h>

#include "platform/AudioSource.h"
#include "platform/linux/SampleClock.h"

namespace kivo {

// Records one PulseAudio source on a threaded main loop.
class PulseAudioSource final : public AudioSource {
public:
    // sourceName: a source name, "@DEFAULT_SOURCE@" or "@DEFAULT_MONITOR@".
    explicit PulseAudioSource(std::string sourceName);
    ~PulseAudioSource() override;

    void start(const AudioFormat& format, SampleHandler onSamples) override;
    void stop() override;

    // A threaded main loop and its connected context, released once by their owner.
    struct Connection;

private:
    static void onRead(pa_stream* stream, size_t bytes, void* self);
    void read(size_t bytes);

    std::string sourceName_;
    AudioFormat format_;
    SampleHandler onSamples_;
    std::unique_ptr<Connection> connection_;
    pa_stream* stream_ = nullptr;
    // Main-loop thread only.
    std::optional<SampleClock> clock_;
};

}  // namespace kivo
