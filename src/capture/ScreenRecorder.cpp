#include "capture/ScreenRecorder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <future>
#include <thread>

#include "platform/HostClock.h"
#include "platform/Log.h"
#include "platform/RecorderError.h"
#include "platform/ScopedLog.h"
#include "platform/ThisThread.h"
#include "platform/media/MovieWriter.h"
#include "platform/media/WorkMovie.h"

namespace kivo {

namespace {
constexpr LogScope stopLog("stop");
constexpr LogScope statsLog("capture stats");
}  // namespace

namespace {

MediaTime hostNow() {
    return MediaTime(HostClock::nowNanoseconds(), MediaTime::kDefaultTimescale);
}

}  // namespace

ScreenRecorder::Sources ScreenRecorder::Sources::standard() {
    Sources sources;
    sources.makeStream = [] { return CaptureStream::create(); };
    sources.makeSystemAudio = [] { return SoundServer::systemAudio(); };
    sources.makeMicrophone = [](const std::string& id) { return SoundServer::microphone(id); };
    return sources;
}

std::filesystem::path ScreenRecorder::workURLFor(const std::filesystem::path& url) {
    return WorkMovie::pathFor(url);
}

ScreenRecorder::ScreenRecorder(std::filesystem::path url, Sources sources)
    : url_(std::move(url)), workURL_(workURLFor(url_)), sources_(std::move(sources)), gate_(std::make_shared<Gate>()) {
    gate_->recorder = this;
}

ScreenRecorder::~ScreenRecorder() {
    {
        std::lock_guard lock(gate_->mutex);
        gate_->recorder = nullptr;
    }
    std::shared_ptr<CaptureStream> stream;
    std::vector<std::shared_ptr<AudioSource>> audio;
    {
        std::lock_guard lock(streamMutex_);
        stream = std::move(stream_);
        audio = std::move(audioSources_);
    }
    if (stream) stream->stop();
    for (auto& source : audio) source->stop();
    queue_.drain();
    if (writer_ && writer_->status() == MovieWriter::Status::writing) writer_->cancel();
    endStopThread();
}

void ScreenRecorder::endStopThread() {
    if (!stopThread_.joinable()) return;
    // The stop's queue task already waited its bounded time for the sources.
    if (stopDone_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        stopThread_.join();
    } else {
        stopLog.warning("capture sources still stopping; left to end on their own");
        stopThread_.detach();
    }
}

QCoro::Task<void> ScreenRecorder::start(ContentFilter filter, CaptureOptions options) {
    // The awaiter is a named local: GCC 12 mishandles temporaries with
    // destructors inside a co_await expression.
    auto work = queue_.run([this, filter, options] {
        const VideoSizing sizing = sizePicture(filter, options);
        openWriter(sizing, options);
        std::vector<std::shared_ptr<AudioSource>> audio = startSound(options);
        logStart(sizing, options);
        std::shared_ptr<CaptureStream> stream;
        try {
            stream = startStream(filter, sizing, options);
        } catch (...) {
            for (auto& source : audio) source->stop();
            throw;
        }
        becomeRunning(std::move(stream), std::move(audio));
    });
    co_await work;
}

VideoSizing ScreenRecorder::sizePicture(const ContentFilter& filter, const CaptureOptions& options) {
    // Size from the captured rectangle and the content's pixels per point.
    QSizeF points = options.sourceRect ? options.sourceRect->size() : filter.contentRect.size();
    VideoSizing sizing = VideoSizing::forContent(points, filter.pointPixelScale, options.maxLongSide);
    pixelSize_ = QSizeF(sizing.width, sizing.height);
    return sizing;
}

void ScreenRecorder::openWriter(const VideoSizing& sizing, const CaptureOptions& options) {
    std::error_code ignored;
    std::filesystem::remove(workURL_, ignored);
    MovieWriter::Settings settings;
    settings.url = workURL_;
    settings.layout = MovieWriter::Layout::fragmented;
    settings.width = sizing.width;
    settings.height = sizing.height;
    settings.averageBitRate = sizing.bitRate;
    settings.frameRateHint = 60;
    settings.audioBitRate = 160'000;
    settings.realTime = true;
    settings.videoQueueCapacity = kFrameQueueDepth;
    settings.fragmentSeconds = kFragmentSeconds;
    settings.fragmentEachPicture = true;
    // A kill after the stop loses nothing, and neither does a machine
    // that stops while the movie is finalised.
    settings.syncAtFinish = true;
    settings.testEncoderStall = sources_.encoderStall;
    audioTracks_.clear();
    if (options.systemAudio) {
        systemTrack_ = int(audioTracks_.size());
        audioTracks_.push_back("system");
    }
    if (options.microphone) {
        micTrack_ = int(audioTracks_.size());
        audioTracks_.push_back("mic");
    }
    settings.audioTracks = audioTracks_;
    auto writer = std::make_unique<MovieWriter>(settings);
    writer->start();  // throws RecorderError::writerFailed
    writer_ = std::move(writer);
    liveWriter_ = writer_.get();
}

AudioSource::SampleHandler ScreenRecorder::soundReceiver(int track) const {
    return [weakGate = std::weak_ptr<Gate>(gate_), track](const AudioBuffer& buffer) {
        if (auto gate = weakGate.lock()) {
            std::lock_guard lock(gate->mutex);
            if (gate->recorder) gate->recorder->receiveAudio(track, buffer);
        }
    };
}

AudioSource::EndHandler ScreenRecorder::endReceiver() const {
    return [weakGate = std::weak_ptr<Gate>(gate_)](const std::string& reason) {
        if (auto gate = weakGate.lock()) {
            std::lock_guard lock(gate->mutex);
            if (gate->recorder) gate->recorder->streamEnded(reason);
        }
    };
}

std::vector<std::shared_ptr<AudioSource>> ScreenRecorder::startSound(const CaptureOptions& options) {
    // A sound input that ends by itself ends the take as the stream's own
    // end does: the take would otherwise go on without its sound.
    std::vector<std::shared_ptr<AudioSource>> audio;
    try {
        if (options.systemAudio) {
            std::shared_ptr<AudioSource> source = sources_.makeSystemAudio();
            source->start(AudioFormat{}, soundReceiver(systemTrack_), endReceiver());
            audio.push_back(source);
        }
        if (options.microphone) {
            std::shared_ptr<AudioSource> source = sources_.makeMicrophone(options.microphoneID.value_or(""));
            source->start(AudioFormat{}, soundReceiver(micTrack_), endReceiver());
            audio.push_back(source);
        }
    } catch (...) {
        for (auto& source : audio) source->stop();
        throw;
    }
    return audio;
}

void ScreenRecorder::logStart(const VideoSizing& sizing, const CaptureOptions& options) const {
    std::string area = "full";
    if (options.sourceRect) {
        const QRectF& r = *options.sourceRect;
        area = "(" + Log::decimal(r.x()) + ", " + Log::decimal(r.y()) + ", " + Log::decimal(r.width()) + ", " +
               Log::decimal(r.height()) + ")";
    }
    Log::info("start " + std::to_string(sizing.width) + "x" + std::to_string(sizing.height) + " area=" + area +
              " systemAudio=" + (options.systemAudio ? "true" : "false") +
              " mic=" + (options.microphone ? "true" : "false") + " -> " + url_.filename().string());
}

std::shared_ptr<CaptureStream> ScreenRecorder::startStream(const ContentFilter& filter, const VideoSizing& sizing,
                                                           const CaptureOptions& options) {
    std::shared_ptr<CaptureStream> stream = sources_.makeStream();
    CaptureConfiguration configuration;
    configuration.width = sizing.width;
    configuration.height = sizing.height;
    configuration.sourceRect = options.sourceRect;
    configuration.showsCursor = options.showsCursor;
    configuration.framesPerSecond = 60;
    stream->start(
        filter, configuration,
        [weakGate = std::weak_ptr<Gate>(gate_)](const CaptureFrame& frame) {
            if (auto gate = weakGate.lock()) {
                std::lock_guard lock(gate->mutex);
                if (gate->recorder) gate->recorder->receiveFrame(frame);
            }
        },
        endReceiver());
    return stream;
}

void ScreenRecorder::becomeRunning(std::shared_ptr<CaptureStream> stream,
                                   std::vector<std::shared_ptr<AudioSource>> audio) {
    std::optional<std::string> ended;
    {
        std::lock_guard lock(streamMutex_);
        stream_ = std::move(stream);
        audioSources_ = std::move(audio);
        running_ = true;
        ended = endedWhileStarting_;
    }
    if (ended) reportUnexpectedStop(*ended);
}

void ScreenRecorder::receiveFrame(const CaptureFrame& frame) {
    if (frame.status != CaptureFrame::Status::complete || !frame.frame.isValid()) {
        // Idle ticks carry no picture; they only tell the queue how long the
        // screen has been still. Only a tick that may be due for a repeat is
        // passed on, and one waiting check is enough.
        if (frame.frame.time.isValid() && frame.frame.time.seconds() >= nextIdleCheck_.load() &&
            !idleCheckQueued_.exchange(true)) {
            MediaTime tick = frame.frame.time;
            queue_.post([this, tick] {
                idleCheckQueued_ = false;
                repeatIfStill(tick);
            });
        }
        return;
    }
    // The queue is behind: drop, never wait. After the stop the queue waits
    // for the writer; the few pictures taken before the stop that are still
    // on their way get in all the same.
    if (queuedFrames_.load() >= kFrameQueueDepth && frame.frame.time.seconds() > stopAtSeconds_.load()) {
        ++queueDrops_;
        return;
    }
    ++queuedFrames_;
    VideoFrame picture = frame.frame;
    queue_.post([this, picture] {
        --queuedFrames_;
        writeVideo(picture);
    });
}

void ScreenRecorder::receiveAudio(int track, const AudioBuffer& buffer) {
    queue_.post([this, track, buffer] { writeAudio(track, buffer); });
}

void ScreenRecorder::streamEnded(const std::string& reason) {
    Log::warning("stream stopped: " + reason);
    bool running = false;
    {
        std::lock_guard lock(streamMutex_);
        running = stream_ != nullptr;
        // A source may end while the others are still starting: the take
        // would go on without it unless start() reports it when done.
        if (!running_ && !endedWhileStarting_) endedWhileStarting_ = reason;
    }
    if (running) reportUnexpectedStop(reason);
}

void ScreenRecorder::reportUnexpectedStop(const std::string& reason) {
    if (unexpectedStopReported_.exchange(true)) return;
    if (onUnexpectedStop) onUnexpectedStop(reason);
}

bool ScreenRecorder::writerUsable() {
    if (stopping_ || !writer_) return false;
    MovieWriter::Status status = writer_->status();
    if (status == MovieWriter::Status::writing) return true;
    if (status == MovieWriter::Status::failed && !writerFailureLogged_) {
        // A failed writer cannot recover: say so once and end the take, rather
        // than logging every sample of a take that is no longer being saved.
        writerFailureLogged_ = true;
        std::string error = writer_->error().empty() ? "?" : writer_->error();
        Log::error("writer failed while recording: " + error);
        reportUnexpectedStop(RecorderError::writerFailed(error).what());
    }
    return false;
}

void ScreenRecorder::writeVideo(const VideoFrame& frame, bool repeat) {
    if (!writerUsable()) return;
    // A picture (or a still screen's repeat) from after the stop command is
    // not part of the take: as the last picture it would outlast the take by
    // the gap before it, up to a repeat's half second past the sound.
    if (const double stopAt = stopAtSeconds_.load(); std::isfinite(stopAt) && frame.time.seconds() > stopAt) return;
    std::optional<MediaTime> mapped = timeline_.outputTime(frame.time);
    if (!mapped) return;         // inside a pause
    VideoFrame retimed = frame;  // shares the pixels; only the time changes
    retimed.time = *mapped;
    if (!sessionStarted_) {
        writer_->startSession(*mapped);
        sessionStarted_ = true;
        timing_.start = frame.time.seconds();
        if (onTimingChange) onTimingChange(timing_);
    }
    // A picture taken before the stop waits for room: the stop keeps all of them.
    const bool keep = frame.time.seconds() <= stopAtSeconds_.load();
    if ((keep || writer_->isReadyForMoreVideo()) && writer_->appendVideo(retimed, repeat)) {
        if (!lastSampleTime_.isValid() || *mapped > lastSampleTime_) lastSampleTime_ = *mapped;
        ++videoFrames_;
        lastFrame_ = frame;
        lastFrameTime_ = *mapped;
        nextIdleCheck_ = frame.time.seconds() + kRepeatAfterSeconds;
    } else {
        ++encoderDrops_;
    }
}

void ScreenRecorder::repeatIfStill(MediaTime tick) {
    if (!sessionStarted_ || !lastFrame_.isValid()) return;
    std::optional<MediaTime> mapped = timeline_.outputTime(tick);
    if (!mapped) {
        // Paused: the movie's clock stands still until the take resumes.
        nextIdleCheck_ = tick.seconds() + kPausedIdleCheckSeconds;
        return;
    }
    const double still = (*mapped - lastFrameTime_).seconds();
    if (still < kRepeatAfterSeconds) {
        nextIdleCheck_ = tick.seconds() + (kRepeatAfterSeconds - still);
        return;
    }
    // The stream's pool hands out a fresh buffer while this one is held, so
    // keeping the picture costs no copy and starves nothing. The writer
    // encodes the picture it converted for the frame again.
    VideoFrame again = lastFrame_;
    again.time = tick;
    writeVideo(again, true);
}

void ScreenRecorder::holdLastFrameUntil(MediaTime stopAt) {
    if (!sessionStarted_ || !lastFrame_.isValid()) return;
    // Stopped during a pause: the movie ends where the pause began.
    PauseTimeline running = timeline_;
    if (running.pausedAt) {
        stopAt = std::min(stopAt, *running.pausedAt);
        running.pausedAt.reset();
    }
    std::optional<MediaTime> end = running.outputTime(stopAt);
    if (!end) return;
    // The repeat goes one frame before the end and lasts until it: a frame
    // stamped at the end itself would be given the length of the gap before it.
    MediaTime last = *end - MediaTime(1, 60);
    if (last > lastFrameTime_) {  // the writer keeps everything now: this waits for room
        VideoFrame again = lastFrame_;
        again.time = last;
        if (writer_->appendVideo(again, true)) {
            ++videoFrames_;
            lastFrameTime_ = last;
        }
    }
    if (*end > lastFrameTime_ && (!lastSampleTime_.isValid() || *end > lastSampleTime_)) lastSampleTime_ = *end;
}

void ScreenRecorder::writeAudio(int track, const AudioBuffer& buffer) {
    if (!writerUsable()) return;
    if (track < 0 || !sessionStarted_) return;  // no sound before the first picture
    std::optional<MediaTime> mapped = timeline_.outputTime(buffer.time);
    if (!mapped) return;
    // Sound from before the stop waits for room like the pictures.
    if (buffer.time.seconds() > stopAtSeconds_.load() && !writer_->isReadyForMoreAudio(track)) return;
    AudioBuffer retimed = buffer;
    retimed.time = *mapped;
    if (writer_->appendAudio(track, std::move(retimed))) {
        MediaTime end = *mapped + buffer.duration();
        if (!end.isValid()) end = *mapped;
        if (!lastSampleTime_.isValid() || end > lastSampleTime_) lastSampleTime_ = end;
    } else {
        std::string error = writer_->error();
        Log::error("audio append failed: " + (error.empty() ? std::string("?") : error));
    }
}

void ScreenRecorder::pause() {
    MediaTime at = hostNow();
    queue_.post([this, at] {
        timeline_.pause(at);
        timing_.pause(at.seconds());
        if (onTimingChange) onTimingChange(timing_);
        Log::info("pause at " + Log::decimal(at.seconds()) + "s (last sample " +
                  (lastSampleTime_.isValid() ? Log::decimal(lastSampleTime_.seconds()) : std::string("nan")) + "s)");
    });
}

void ScreenRecorder::resume() {
    MediaTime at = hostNow();
    queue_.post([this, at] {
        timeline_.resume(at);
        timing_.resume(at.seconds());
        if (onTimingChange) onTimingChange(timing_);
        Log::info("resume at " + Log::decimal(at.seconds()) + "s, " + std::to_string(timeline_.gaps.size()) +
                  " pause(s)");
    });
}

QCoro::Task<RecordingTiming> ScreenRecorder::currentTiming() {
    auto read = queue_.run([this] { return timing_; });
    co_return co_await read;
}

QCoro::Task<double> ScreenRecorder::writtenSeconds() {
    auto read = queue_.run([this] {
        if (!sessionStarted_ || !timing_.start || !lastSampleTime_.isValid()) return 0.0;
        return std::max(0.0, lastSampleTime_.seconds() - *timing_.start);
    });
    co_return co_await read;
}

void ScreenRecorder::update(std::optional<QRectF> sourceRect) {
    std::lock_guard lock(streamMutex_);
    if (stream_) stream_->updateSourceRect(sourceRect);
}

void ScreenRecorder::update(const ContentFilter& filter) {
    std::lock_guard lock(streamMutex_);
    if (stream_) stream_->updateFilter(filter);
}

QCoro::Task<std::filesystem::path> ScreenRecorder::stopWriting() {
    const MediaTime stopAt = hostNow();  // the movie lasts until the command, not until the queue's turn
    // What is encoded goes to the disk now, not once the queues have caught
    // up: the cut comes with the encoders' next packet or on the writer's
    // thread of its own, whichever is first. From here on
    // nothing taken before the stop is dropped, however far behind the
    // encoder is.
    MovieWriter* writer = liveWriter_.load();
    if (writer) writer->keepEverything();
    stopAtSeconds_ = stopAt.seconds();
    if (writer) writer->writeThrough();
    std::shared_ptr<CaptureStream> stream;
    std::vector<std::shared_ptr<AudioSource>> audio;
    {
        // Cleared first, so that the stream's own end no longer counts as unexpected.
        std::lock_guard lock(streamMutex_);
        stream = std::move(stream_);
        audio = std::move(audioSources_);
    }
    // The sources stop on a thread of their own; one that does not answer in
    // time is left behind (it holds its own references) and the take goes on.
    endStopThread();
    auto stopped = std::make_shared<std::promise<void>>();
    std::shared_future<void> done = stopped->get_future().share();
    stopDone_ = done;
    stopThread_ = std::thread([stream, audio, stopped] {
        ThisThread::name("kivo.cap.stop");
        try {
            if (stream) stream->stop();
            for (const auto& source : audio) source->stop();
        } catch (const std::exception& e) {
            stopLog.warning(std::string("a capture source failed to stop: ") + e.what());
        }
        stopped->set_value();
    });
    auto finishing = queue_.run([this, done, stopAt, stream] {
        if (done.wait_for(std::chrono::duration<double>(kStreamStopTimeoutSeconds)) != std::future_status::ready)
            stopLog.warning("capture did not answer within 3 s; going on");
        else
            stopLog.info("the capture stopped " + Log::decimal((hostNow() - stopAt).seconds()) +
                         " s after the command");
        return finishWriting(stopAt, stream ? stream->missedTicks() : 0);
    });
    co_return co_await finishing;
}

QCoro::Task<std::filesystem::path> ScreenRecorder::stop() {
    auto writing = stopWriting();
    std::filesystem::path work = co_await writing;
    auto finalizing = WorkMovie::finalize(work, url_);
    co_await finalizing;
    co_return url_;
}

std::filesystem::path ScreenRecorder::finishWriting(MediaTime stopAt, int64_t missedTicks) {
    // A still screen wrote no picture since its last change: the video track
    // is held until the stop, as long as the take.
    if (writerUsable() && videoFrames_ > 0) holdLastFrameUntil(stopAt);
    stopping_ = true;
    lastFrame_ = VideoFrame();
    if (writer_ && sessionStarted_ && videoFrames_ > 0) {
        try {
            writer_->finish(lastSampleTime_).get();
        } catch (const RecorderError& e) {
            stopLog.error("writer failed: " + e.message());
            throw;
        }
        stopLog.info("saved " + std::to_string(videoFrames_) + " frames");
        stopLog.info("the work movie was closed " + Log::decimal((hostNow() - stopAt).seconds()) +
                     " s after the command");
        // Where pictures were lost when the machine fell behind, the capture
        // ticks never made among them (the take benchmark reads the line too).
        const int64_t late = writer_->lateVideoFrames();
        if (queueDrops_.load() + encoderDrops_ + late + missedTicks > 0 || std::getenv("KIVO_CAPTURE_STATS"))
            statsLog.info("dropped " + std::to_string(queueDrops_.load()) + " behind the queue, " +
                          std::to_string(encoderDrops_) + " behind the encoder, " + std::to_string(late) +
                          " too late for the encoder, " + std::to_string(missedTicks) + " ticks missed");
        return workURL_;
    }
    if (writer_) writer_->cancel();
    std::error_code ignored;
    std::filesystem::remove(workURL_, ignored);
    stopLog.error("no frames captured");
    throw RecorderError::noOutput();
}

}  // namespace kivo
