/*
 * Produces a sine tone as audio buffers, with the same value in each channel. After start has
 * stored the format and handlers, a real-time source delivers chunks from its own thread, while
 * otherwise they come only through play. Both paths build their buffers in make, which carries the
 * phase on from one to the next.
 */
#include "doubles/FakeAudioSource.h"

#include <chrono>
#include <cmath>

#include "platform/HostClock.h"

namespace kivo::test {

FakeAudioSource::FakeAudioSource(double frequencyHz, float amplitude, bool realTime)
    : frequencyHz_(frequencyHz), amplitude_(amplitude), realTime_(realTime) {}

FakeAudioSource::~FakeAudioSource() {
    stop();
}

AudioBuffer FakeAudioSource::make(MediaTime time, int frameCount) {
    AudioBuffer buffer;
    buffer.sampleRateHz = format_.sampleRateHz;
    buffer.channels = format_.channels;
    buffer.time = time;
    buffer.samples.resize(size_t(frameCount) * format_.channels);
    for (int i = 0; i < frameCount; ++i) {
        // Counts the frames already made rather than using `time`, so the tone stays continuous
        // even when timestamps leave a gap.
        double t = double(phaseFrames_ + i) / format_.sampleRateHz;
        float v = amplitude_ * float(std::sin(2 * M_PI * frequencyHz_ * t));
        for (int ch = 0; ch < format_.channels; ++ch) buffer.samples[size_t(i) * format_.channels + ch] = v;
    }
    phaseFrames_ += frameCount;
    return buffer;
}

void FakeAudioSource::start(const AudioFormat& format, SampleHandler onSamples, EndHandler onEnd) {
    // Ends an earlier run first: assigning to a thread that is still joinable would terminate the
    // program.
    stop();
    format_ = format;
    onSamples_ = std::move(onSamples);
    onEnd_ = std::move(onEnd);
    phaseFrames_ = 0;
    started_ = true;
    stopping_ = false;
    if (!realTime_) return;
    // Paced like a sound card, 10 ms a chunk on absolute deadlines.
    thread_ = std::thread([this] {
        const int chunk = format_.sampleRateHz / 100;
        const int64_t startNs = HostClock::nowNanoseconds();
        const MediaTime start(startNs, MediaTime::kDefaultTimescale);
        for (int64_t n = 0; !stopping_; ++n) {
            MediaTime time = start + MediaTime(n * chunk, format_.sampleRateHz);
            // A chunk is due once its last frame would have been recorded: at 48000 Hz a chunk is
            // 480 frames, so the first is stamped `start` and delivered 10 ms later.
            int64_t due = startNs + (n + 1) * chunk * 1'000'000'000LL / format_.sampleRateHz;
            while (!stopping_ && HostClock::nowNanoseconds() < due)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (stopping_) break;
            onSamples_(make(time, chunk));
        }
    });
}

void FakeAudioSource::play(MediaTime hostTime, int frameCount) {
    if (onSamples_) onSamples_(make(hostTime, frameCount));
}

void FakeAudioSource::endByItself(const std::string& reason) {
    stopping_ = true;
    // The join comes before the handler is cleared, as the thread may still be calling it.
    if (thread_.joinable()) thread_.join();
    onSamples_ = nullptr;
    if (onEnd_) onEnd_(reason);
}

void FakeAudioSource::stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    started_ = false;
}

}  // namespace kivo::test
