#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <pulse/pulseaudio.h>

#include "platform/AudioSource.h"
#include "platform/linux/SampleClock.h"

namespace kivo {

// Records one PulseAudio source on a threaded main loop. start() and stop()
// may be called from any thread, also at the same time: a stop() that comes
// while start() still waits for the server or the stream ends that start
// early, and start() then returns with nothing recording.
class PulseAudioSource final : public AudioSource {
public:
    // sourceName: a source name, "@DEFAULT_SOURCE@" or "@DEFAULT_MONITOR@".
    explicit PulseAudioSource(std::string sourceName);
    ~PulseAudioSource() override;

    void start(const AudioFormat& format, SampleHandler onSamples, EndHandler onEnd = {}) override;
    void stop() override;

    // A threaded main loop and its connected context, released once by their owner.
    struct Connection;

    // The length of the chunks the server hands over.
    static constexpr unsigned kFragmentMicroseconds = 50'000;

private:
    // Main-loop thread, with the loop's lock held. Reads through the stream
    // the loop hands in: the callback can run before start() has kept it.
    static void onRead(pa_stream* stream, size_t bytes, void* self);
    void read(pa_stream* stream);
    // Main-loop thread, with the loop's lock held: wakes a start() that waits
    // for the stream, and tells onEnd_ once a recording stream failed.
    static void onStreamState(pa_stream* stream, void* self);
    void ended(pa_stream* stream);
    // The recorded input as the user knows it.
    std::string inputName() const;
    // Disconnects the stream and joins the loop; with lifecycleMutex_ held.
    void tearDown();

    const std::string sourceName_;

    std::mutex lifecycleMutex_;  // serialises start() and stop(); guards connection_ and stream_
    std::unique_ptr<Connection> connection_;
    pa_stream* stream_ = nullptr;

    // How a stop() reaches a start() that waits for its stream. A stop takes
    // connectingMutex_ before the loop's lock; start() never the other way round.
    std::mutex connectingMutex_;  // guards connectingLoop_
    pa_threaded_mainloop* connectingLoop_ = nullptr;
    std::condition_variable stopSignal_;  // with connectingMutex_: ends a pause between tries
    std::atomic<bool> stopRequested_{false};

    // Set by start() before the stream exists; the main-loop thread's afterwards.
    AudioFormat format_;
    SampleHandler onSamples_;
    EndHandler onEnd_;
    std::optional<SampleClock> clock_;
    pa_threaded_mainloop* loop_ = nullptr;
    // Under the loop's lock: the stream records and its end is news, until
    // it ended or stop() takes it down.
    bool recording_ = false;
};

}  // namespace kivo
