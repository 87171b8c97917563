#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/AudioBuffer.h"

namespace kivo {

struct AudioFormat {
    int sampleRateHz = 48000;
    int channels = 2;
    friend bool operator==(const AudioFormat&, const AudioFormat&) = default;
};

// A sound input the user can pick: its ID is what settings store.
struct AudioDevice {
    std::string id;    // the sound server's source name
    std::string name;  // its description, shown to the user
    friend bool operator==(const AudioDevice&, const AudioDevice&) = default;
};

// A live sound input delivering interleaved float buffers stamped on the host
// clock (time of the first sample).
class AudioSource {
public:
    using SampleHandler = std::function<void(const AudioBuffer&)>;
    // Called at most once, on the source's own thread, when the recording ends
    // by itself (the sound server went away, the device was removed); the
    // text is the sentence shown to the user. Hand it on; never stop or
    // destroy the source from inside it.
    using EndHandler = std::function<void(const std::string& reason)>;

    virtual ~AudioSource() = default;
    // Calls onSamples on the source's own thread until stop() returns, or
    // until the source ends by itself, which it then tells onEnd. Throws
    // CaptureError when the device cannot be opened.
    virtual void start(const AudioFormat& format, SampleHandler onSamples, EndHandler onEnd = {}) = 0;
    virtual void stop() = 0;  // returns after the last callback
};

// The PulseAudio implementation (also PipeWire's pulse server).
namespace SoundServer {

// The computer's own sound: the monitor of the default output.
std::unique_ptr<AudioSource> systemAudio();
// A microphone by its device ID; empty means the default input.
std::unique_ptr<AudioSource> microphone(const std::string& deviceID);
// Inputs that are microphones (not monitors of outputs); empty when no sound
// server answers.
std::vector<AudioDevice> microphones();
// The default input's ID, if there is a sound server and one is set.
std::string defaultMicrophoneID();

}  // namespace SoundServer

}  // namespace kivo
