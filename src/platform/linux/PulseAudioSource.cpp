#include "platform/linux/PulseAudioSource.h"

#include <cmath>
#include <cstring>

#include "platform/CaptureError.h"
#include "platform/HostClock.h"
#include "platform/Log.h"
#include "platform/ScopedLog.h"
#include "platform/UserText.h"
#include "platform/linux/PulseAudioRetry.h"

namespace kivo {

namespace {
constexpr LogScope soundLog("sound");
constexpr LogScope sourceLog("audio source");
constexpr LogScope microphoneListLog("microphone list");
constexpr LogScope defaultMicrophoneLog("default microphone");
}  // namespace

namespace {

const std::string kNoServer(UserText::soundServerUnreachable);

}  // namespace

// A threaded main loop with a connected context; everything released in the
// destructor. Callers hold the loop's lock while they use the context. Not
// copyable: the handles are freed exactly once.
struct PulseAudioSource::Connection {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    static void onState(pa_context*, void* loop) {
        pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
    }

    // Connects as the client `name`, trying again while the server refuses
    // (PulseAudioRetry); `who` names the caller in the log. nullptr when
    // `pause` gave up; throws CaptureError when no server answers.
    static std::unique_ptr<Connection> open(const char* name, const std::string& who,
                                            const PulseAudioRetry::Pause& pause) {
        std::unique_ptr<Connection> connection;
        std::string failure;
        int error = PulseAudioRetry::connect(
            who,
            [&] {
                connection.reset(new Connection(name, failure));
                return failure.empty() ? 0 : connection->error;
            },
            pause);
        if (error < 0) return nullptr;
        if (error > 0) {
            soundLog.error(who + ": no connection to the server: " + PulseAudioRetry::why(error, failure));
            throw CaptureError(kNoServer);
        }
        return connection;
    }
    ~Connection() { release(); }

    void release() {
        if (loop) pa_threaded_mainloop_stop(loop);
        if (context) {
            pa_context_disconnect(context);
            pa_context_unref(context);
            context = nullptr;
        }
        if (loop) pa_threaded_mainloop_free(loop);
        loop = nullptr;
    }

    // Waits for an operation while holding the lock.
    void wait(pa_operation* op) {
        if (!op) return;
        while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop);
        pa_operation_unref(op);
    }

private:
    int error = 0;  // the sound library's code of a failed connect

    // One try. On failure `failure` says why (the server's error and the
    // context's last state) and nothing is left to release.
    Connection(const char* name, std::string& failure) {
        failure.clear();
        loop = pa_threaded_mainloop_new();
        if (!loop) {
            failure = "no main loop";
            error = PA_ERR_INTERNAL;
            return;
        }
        context = pa_context_new(pa_threaded_mainloop_get_api(loop), name);
        if (!context) {
            pa_threaded_mainloop_free(loop);
            loop = nullptr;
            failure = "no context";
            error = PA_ERR_INTERNAL;
            return;
        }
        pa_context_set_state_callback(context, &PulseAudioSource::Connection::onState, loop);
        pa_threaded_mainloop_lock(loop);
        bool ready = false;
        pa_context_state_t state = PA_CONTEXT_UNCONNECTED;
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0 &&
            pa_threaded_mainloop_start(loop) >= 0) {
            for (;;) {
                state = pa_context_get_state(context);
                if (state == PA_CONTEXT_READY) {
                    ready = true;
                    break;
                }
                if (!PA_CONTEXT_IS_GOOD(state)) break;
                pa_threaded_mainloop_wait(loop);
            }
        } else {
            state = pa_context_get_state(context);
        }
        if (!ready) {
            error = pa_context_errno(context);
            if (error == PA_OK) error = PA_ERR_UNKNOWN;
            failure = std::string(pa_strerror(error)) + " (context " + stateName(state) + ")";
        }
        pa_threaded_mainloop_unlock(loop);
        if (!ready) release();
    }

    static const char* stateName(pa_context_state_t state) {
        switch (state) {
            case PA_CONTEXT_UNCONNECTED:
                return "unconnected";
            case PA_CONTEXT_CONNECTING:
                return "connecting";
            case PA_CONTEXT_AUTHORIZING:
                return "authorizing";
            case PA_CONTEXT_SETTING_NAME:
                return "setting its name";
            case PA_CONTEXT_READY:
                return "ready";
            case PA_CONTEXT_FAILED:
                return "failed";
            case PA_CONTEXT_TERMINATED:
                return "terminated";
        }
        return "unknown";
    }
};

namespace {
using Connection = PulseAudioSource::Connection;
}  // namespace

PulseAudioSource::PulseAudioSource(std::string sourceName) : sourceName_(std::move(sourceName)) {}

PulseAudioSource::~PulseAudioSource() {
    stop();
}

void PulseAudioSource::start(const AudioFormat& format, SampleHandler onSamples, EndHandler onEnd) {
    std::lock_guard lifecycle(lifecycleMutex_);
    tearDown();
    stopRequested_ = false;
    format_ = format;
    onSamples_ = std::move(onSamples);
    onEnd_ = std::move(onEnd);
    clock_.emplace(format.sampleRateHz);

    // A stop() during a pause between tries ends the start as one while it
    // waits for the stream does.
    auto connection = Connection::open("KIVO", "audio source " + sourceName_, [this](std::chrono::milliseconds pause) {
        std::unique_lock connecting(connectingMutex_);
        return !stopSignal_.wait_for(connecting, pause, [this] { return stopRequested_.load(); });
    });
    if (!connection) {
        sourceLog.info(sourceName_ + ": stopped while connecting");
        return;
    }
    pa_threaded_mainloop* loop = connection->loop;
    loop_ = loop;
    {
        std::lock_guard connecting(connectingMutex_);
        connectingLoop_ = loop;
    }
    pa_sample_spec sampleSpec{PA_SAMPLE_FLOAT32LE, uint32_t(format.sampleRateHz), uint8_t(format.channels)};
    pa_threaded_mainloop_lock(loop);
    pa_stream* stream = pa_stream_new(connection->context, "KIVO recording", &sampleSpec, nullptr);
    std::string failure;
    bool cancelled = false;
    if (!stream) {
        failure = pa_strerror(pa_context_errno(connection->context));
    } else {
        pa_stream_set_state_callback(stream, &PulseAudioSource::onStreamState, this);
        pa_stream_set_read_callback(stream, &PulseAudioSource::onRead, this);
        // Each fragment wakes this loop, the recorder's queue and the sound
        // encoder once: 50 ms keeps those wake-ups few during a take. The
        // stamps don't suffer: each is measured with the stream's latency,
        // and SampleClock runs them on evenly between measurements.
        pa_buffer_attr attr;
        std::memset(&attr, 0xff, sizeof attr);
        attr.fragsize = uint32_t(pa_usec_to_bytes(kFragmentMicroseconds, &sampleSpec));
        // Never moved: a device that goes away mid-take would otherwise have
        // its stream moved to another (a monitor, most likely) that goes on
        // recording under its name. Kept on its device, the stream is killed
        // with it, and the take ends saying which device went.
        auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE |
                                       PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record(stream, sourceName_.c_str(), &attr, flags) < 0) {
            failure = pa_strerror(pa_context_errno(connection->context));
        } else {
            // The wait lets go of the lock: the loop may deliver samples to
            // onRead meanwhile, which reads through the stream it is handed.
            for (;;) {
                pa_stream_state_t state = pa_stream_get_state(stream);
                if (state == PA_STREAM_READY) break;
                if (!PA_STREAM_IS_GOOD(state)) {
                    failure = pa_strerror(pa_context_errno(connection->context));
                    break;
                }
                if (stopRequested_) {
                    cancelled = true;
                    break;
                }
                pa_threaded_mainloop_wait(loop);
            }
        }
    }
    if (!failure.empty() || cancelled) {
        if (stream) {
            pa_stream_set_read_callback(stream, nullptr, nullptr);
            pa_stream_set_state_callback(stream, nullptr, nullptr);
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
        }
        pa_threaded_mainloop_unlock(loop);
        {
            std::lock_guard connecting(connectingMutex_);
            connectingLoop_ = nullptr;
        }
        connection.reset();  // joins the loop: no callback after this
        if (cancelled) {
            sourceLog.info(sourceName_ + ": stopped while connecting");
            return;
        }
        sourceLog.error(sourceName_ + " failed: " + failure);
        throw CaptureError(inputName() + " can't be recorded: " + failure + ".");
    }
    stream_ = stream;
    recording_ = true;
    pa_threaded_mainloop_unlock(loop);
    connection_ = std::move(connection);
    std::lock_guard connecting(connectingMutex_);
    connectingLoop_ = nullptr;
}

void PulseAudioSource::stop() {
    stopRequested_ = true;
    {
        // Wakes a start() waiting for the server or its stream, so that it gives up.
        std::lock_guard connecting(connectingMutex_);
        stopSignal_.notify_all();
        if (connectingLoop_) {
            pa_threaded_mainloop_lock(connectingLoop_);
            pa_threaded_mainloop_signal(connectingLoop_, 0);
            pa_threaded_mainloop_unlock(connectingLoop_);
        }
    }
    std::lock_guard lifecycle(lifecycleMutex_);
    tearDown();
}

void PulseAudioSource::tearDown() {
    if (!connection_) return;
    pa_threaded_mainloop* loop = connection_->loop;
    // Callbacks run holding the lock: once it is ours, none is running and
    // none follows for this stream.
    pa_threaded_mainloop_lock(loop);
    recording_ = false;  // its end from here on is ours, not news
    if (stream_) {
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }
    pa_threaded_mainloop_unlock(loop);
    connection_.reset();  // stops the loop, joining its thread
}

namespace {

// Work of a callback entered from C: nothing may escape into the sound
// library's loop. A failure is logged as what it cost.
template <class Work>
void guarded(const std::string& sourceName, const char* lost, Work&& work) {
    try {
        work();
    } catch (const std::exception& e) {
        sourceLog.error(sourceName + ": " + lost + ": " + e.what());
    } catch (...) {
        sourceLog.error(sourceName + ": " + lost);
    }
}

}  // namespace

void PulseAudioSource::onRead(pa_stream* stream, size_t, void* self) {
    auto* source = static_cast<PulseAudioSource*>(self);
    guarded(source->sourceName_, "samples lost", [&] { source->read(stream); });
}

void PulseAudioSource::onStreamState(pa_stream* stream, void* self) {
    auto* source = static_cast<PulseAudioSource*>(self);
    pa_threaded_mainloop_signal(source->loop_, 0);
    if (!source->recording_ || PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) return;
    source->recording_ = false;
    guarded(source->sourceName_, "its end was not passed on", [&] { source->ended(stream); });
}

void PulseAudioSource::ended(pa_stream* stream) {
    // A server that went away fails the context and, with it, every stream;
    // a source that was removed fails this stream alone.
    pa_context* context = pa_stream_get_context(stream);
    const bool connectionLost = !PA_CONTEXT_IS_GOOD(pa_context_get_state(context));
    sourceLog.error(sourceName_ + " ended: " + pa_strerror(pa_context_errno(context)) +
                    (connectionLost ? " (connection lost)" : " (stream failed)"));
    if (!onEnd_) return;
    onEnd_(connectionLost ? std::string("The connection to the sound server was lost.")
                          : inputName() + " is no longer available.");
}

std::string PulseAudioSource::inputName() const {
    if (sourceName_ == "@DEFAULT_MONITOR@") return "The computer's sound";
    if (sourceName_ == "@DEFAULT_SOURCE@") return "The microphone";
    return "The microphone \"" + sourceName_ + "\"";
}

void PulseAudioSource::read(pa_stream* stream) {
    if (!stream) return;
    for (;;) {
        // (size_t)-1 is an error (the stream is going away): nothing to read.
        size_t readable = pa_stream_readable_size(stream);
        if (readable == 0 || readable == size_t(-1)) return;
        const void* data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
        const int channels = format_.channels;
        const size_t frameBytes = sizeof(float) * channels;
        AudioBuffer buffer;
        buffer.sampleRateHz = format_.sampleRateHz;
        buffer.channels = channels;
        size_t frames = bytes / frameBytes;
        if (data) {
            auto* samples = static_cast<const float*>(data);
            buffer.samples.assign(samples, samples + frames * channels);
        } else {
            buffer.samples.assign(frames * channels, 0.0f);  // a hole: silence keeps the time line
        }
        // The first sample of this chunk was heard "latency" ago.
        pa_usec_t latency = 0;
        int negative = 0;
        double measured = HostClock::now();
        if (pa_stream_get_latency(stream, &latency, &negative) >= 0)
            measured += negative ? double(latency) / 1e6 : -double(latency) / 1e6;
        buffer.time = MediaTime::fromSeconds(clock_->stamp(measured, int64_t(frames)));
        pa_stream_drop(stream);
        if (frames > 0 && onSamples_) onSamples_(buffer);
    }
}

namespace SoundServer {

std::unique_ptr<AudioSource> systemAudio() {
    return std::make_unique<PulseAudioSource>("@DEFAULT_MONITOR@");
}

std::unique_ptr<AudioSource> microphone(const std::string& deviceID) {
    return std::make_unique<PulseAudioSource>(deviceID.empty() ? "@DEFAULT_SOURCE@" : deviceID);
}

std::vector<AudioDevice> microphones() {
    std::vector<AudioDevice> devices;
    try {
        auto connection = Connection::open("KIVO devices", "microphone list", PulseAudioRetry::sleep);
        pa_threaded_mainloop_lock(connection->loop);
        struct Ctx {
            std::vector<AudioDevice>* devices;
            pa_threaded_mainloop* loop;
        } ctx{&devices, connection->loop};
        connection->wait(pa_context_get_source_info_list(
            connection->context,
            [](pa_context*, const pa_source_info* info, int eol, void* p) {
                auto* c = static_cast<Ctx*>(p);
                if (eol) {
                    pa_threaded_mainloop_signal(c->loop, 0);
                    return;
                }
                if (info->monitor_of_sink != PA_INVALID_INDEX) return;
                c->devices->push_back({info->name, info->description ? info->description : info->name});
            },
            &ctx));
        pa_threaded_mainloop_unlock(connection->loop);
    } catch (const CaptureError& e) {
        microphoneListLog.warning(e.what());
    }
    return devices;
}

std::string defaultMicrophoneID() {
    std::string name;
    try {
        auto connection = Connection::open("KIVO devices", "default microphone", PulseAudioRetry::sleep);
        pa_threaded_mainloop_lock(connection->loop);
        struct Ctx {
            std::string* name;
            pa_threaded_mainloop* loop;
        } ctx{&name, connection->loop};
        connection->wait(pa_context_get_server_info(
            connection->context,
            [](pa_context*, const pa_server_info* info, void* p) {
                auto* c = static_cast<Ctx*>(p);
                if (info && info->default_source_name) *c->name = info->default_source_name;
                pa_threaded_mainloop_signal(c->loop, 0);
            },
            &ctx));
        pa_threaded_mainloop_unlock(connection->loop);
    } catch (const CaptureError& e) {
        defaultMicrophoneLog.warning(e.what());
    }
    return name;
}

}  // namespace SoundServer

}  // namespace kivo
