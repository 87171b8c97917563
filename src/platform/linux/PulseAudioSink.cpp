/*
 * Plays interleaved float samples through PulseAudio's blocking simple API. makeAudioSink() opens
 * the stream, trying again through PulseAudioRetry while the server refuses, and hands it to a
 * sink that owns it until destruction. When the sound library is missing or no stream opens, it
 * logs a warning and returns nullptr, which callers must expect.
 */
#include <pulse/error.h>
#include <pulse/simple.h>

#include "platform/AudioSink.h"
#include "platform/CaptureError.h"
#include "platform/ScopedLog.h"
#include "platform/linux/PulseAudioRetry.h"

namespace kivo {

namespace {
constexpr LogScope sinkLog("player");
}  // namespace

namespace {

class PulseAudioSink final : public AudioSink {
public:
    explicit PulseAudioSink(pa_simple* stream) : stream_(stream) {}
    ~PulseAudioSink() override { pa_simple_free(stream_); }

    bool write(std::span<const float> interleaved) override {
        int error = 0;
        if (pa_simple_write(stream_, interleaved.data(), interleaved.size_bytes(), &error) < 0) {
            // Only the first failure is logged: failed_ is never reset, so a caller that keeps
            // writing doesn't flood the log.
            if (!failed_) sinkLog.error(std::string("sound output failed: ") + pa_strerror(error));
            failed_ = true;
            return false;
        }
        return true;
    }
    double latencySeconds() override {
        int error = 0;
        pa_usec_t usec = pa_simple_get_latency(stream_, &error);
        // pa_usec_t(-1) marks an error and counts as no latency; otherwise 60000 microseconds
        // become 0.06.
        return usec == pa_usec_t(-1) ? 0 : double(usec) / 1e6;
    }
    void flush() override {
        int error = 0;
        pa_simple_flush(stream_, &error);
    }

private:
    pa_simple* stream_;
    bool failed_ = false;
};

}  // namespace

std::unique_ptr<AudioSink> makeAudioSink() {
    pa_sample_spec sampleSpec{PA_SAMPLE_FLOAT32LE, 48000, 2};
    // A short queue keeps pause and seek quick and the clock close.
    pa_buffer_attr attr{};
    attr.maxlength = uint32_t(-1);
    // Target queue in bytes: 48000 frames * 2 channels * 4 bytes * 60 / 1000 = 23040, which is 60
    // ms. The fields set to uint32_t(-1) are left to the server.
    attr.tlength = uint32_t(48000 * 2 * sizeof(float) * 60 / 1000);
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(-1);
    attr.fragsize = uint32_t(-1);
    pa_simple* stream = nullptr;
    int error = 0;
    try {
        error = PulseAudioRetry::connect(
            "player",
            [&] {
                int failure = 0;
                stream = pa_simple_new(nullptr, "KIVO", PA_STREAM_PLAYBACK, nullptr, "Preview", &sampleSpec, nullptr,
                                       &attr, &failure);
                return stream ? 0 : failure;
            },
            PulseAudioRetry::sleep);
    } catch (const CaptureError& e) {  // the sound library is missing
        sinkLog.warning(std::string("no sound output, timing by the clock: ") + e.what());
        return nullptr;
    }
    if (!stream) {
        sinkLog.warning("no sound output, timing by the clock: " + PulseAudioRetry::why(error, pa_strerror(error)));
        return nullptr;
    }
    return std::make_unique<PulseAudioSink>(stream);
}

}  // namespace kivo
