#pragma once

#include <functional>
#include <memory>
#include <span>

namespace kivo {

// Sound played on the sound server: 48 kHz stereo float. One writer thread
// at a time.
class AudioSink {
public:
    virtual ~AudioSink() = default;
    // Blocks until the samples are queued; the queue is short, so this paces
    // the writer at the playback speed. False when the server went away.
    virtual bool write(std::span<const float> interleaved) = 0;
    // Seconds of written sound not heard yet.
    virtual double latencySeconds() = 0;
    // Drops what was written and not heard yet.
    virtual void flush() = 0;
};

// Playback on the default output of the sound server (PulseAudio); nothing
// when no sound server answers. Blocking while it connects: not on the main
// thread.
std::unique_ptr<AudioSink> makeAudioSink();

}  // namespace kivo
