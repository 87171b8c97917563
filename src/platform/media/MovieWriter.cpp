#include "platform/media/MovieWriter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/DurableFiles.h"
#include "platform/Log.h"
#include "platform/RecorderError.h"
#include "platform/ScopedLog.h"
#include "platform/SerialQueue.h"
#include "platform/ThisProcess.h"
#include "platform/media/AudioTrackEncoder.h"
#include "platform/media/Ffmpeg.h"
#include "platform/media/MovieMuxer.h"
#include "platform/media/VideoConverter.h"
#include "platform/media/VideoTrackEncoder.h"

namespace kivo {

namespace {
constexpr LogScope writerLog("movie writer");
}  // namespace

namespace {

constexpr int kAudioRate = 48000;
// Pictures kept for reuse once the encoder has caught up; the rest are freed.
constexpr size_t kSparePictures = 2;

}  // namespace

MovieWriter::RealTimeDelay MovieWriter::realTimeDelay(double framesPerSecond) {
    const int budget = std::max(1, int(std::floor(0.2 * (framesPerSecond > 0 ? framesPerSecond : 60))));
    const int cores = ThisProcess::allowedCores();
    RealTimeDelay delay;
    delay.frameThreads = std::clamp((budget + 1) / 2, 1, cores);
    delay.lookahead = budget - delay.frameThreads;
    return delay;
}

struct MovieWriter::State {
    explicit State(Settings s) : settings(std::move(s)) {}

    // An audio track's encoder and the buffers appended to it, not yet encoded.
    struct AudioInput {
        std::unique_ptr<AudioTrackEncoder> encoder;
        std::atomic<int> pending{0};
    };

    Settings settings;
    std::atomic<Status> status{Status::unknown};
    std::atomic<int64_t> droppedVideo{0};
    std::atomic<int64_t> droppedAudio{0};
    std::atomic<int64_t> writtenVideo{0};
    std::atomic<int64_t> lateVideo{0};

    mutable std::mutex errorMutex;  // guards errorText
    std::string errorText;

    std::mutex appendMutex;  // guards sessionStart, lastAppendedVideo
    MediaTime sessionStart = MediaTime::invalid();
    MediaTime lastAppendedVideo = MediaTime::invalid();

    std::mutex roomMutex;  // with roomChanged: waits of non-real-time appends
    std::condition_variable roomChanged;

    // Set by start(), read-only afterwards; each used on its own queue.
    std::unique_ptr<MovieMuxer> muxer;
    std::unique_ptr<VideoTrackEncoder> video;        // the video queue's
    std::unique_ptr<VideoConverter> converter;       // the convert queue's
    std::vector<std::unique_ptr<AudioInput>> audio;  // the audio queue's
    int encodeCapacity = 1;                          // converted pictures the encoder may have waiting

    // Owned by the convert queue after start().
    int64_t lastConvertedPts = AV_NOPTS_VALUE;  // codec time base
    // Real time: the converted picture of the last frame appended (of a BGRA
    // frame, not one lent), for a repeat of it; null when that frame wasn't
    // converted.
    ffmpeg::Frame lastPicture;
    // Owned by the video queue after start().
    bool testStallDone = false;

    std::atomic<int> videoPending{0};   // full-size frames appended, not yet converted
    std::atomic<int> encodePending{0};  // converted pictures not yet sent to the encoder

    // Pictures in the encoder's format: taken by the converter, given back by
    // the encoder once sent. Grows while the encoder is behind, back to a few
    // spares when it catches up.
    std::mutex pictureMutex;  // guards sparePictures
    std::vector<ffmpeg::Frame> sparePictures;

    std::atomic<bool> finishing{false};  // set by finish()
    std::atomic<bool> keepAll{false};    // set by keepEverything() and finish(): no drop any more

    // Declared last: destroyed (and joined) first, while the state they use lives.
    std::unique_ptr<SerialQueue> videoQueue;
    std::unique_ptr<SerialQueue> audioQueue;
    std::unique_ptr<SerialQueue> convertQueue;  // posts to videoQueue
    std::unique_ptr<SerialQueue> cutQueue;      // fragmented layout: writeThrough()'s cut

    void fail(const std::string& message) {
        {
            std::lock_guard lock(errorMutex);
            if (errorText.empty()) errorText = message;
        }
        Status expected = Status::writing;
        status.compare_exchange_strong(expected, Status::failed);
        wakeWaiters();
    }
    // Taking the lock first keeps a waiter from missing a status change made
    // between its check and its wait.
    void wakeWaiters() {
        { std::lock_guard lock(roomMutex); }
        roomChanged.notify_all();
    }
    bool writing() const { return status.load() == Status::writing; }
    using Clock = std::chrono::steady_clock;
    // Real time: true (and the picture counted) when it waited too long since its append.
    bool tooLate(Clock::time_point appended);
    void convertVideo(const VideoFrame& frame, MediaTime start, Clock::time_point appended, bool repeat);
    ffmpeg::Frame pictureOf(const VideoFrame& frame, bool repeat);
    void encodeVideo(ffmpeg::Frame picture);
    ffmpeg::Frame takePicture();
    void givePicture(ffmpeg::Frame picture);
    void finishAudio();
    void release(std::atomic<int>& pending) {
        {
            std::lock_guard lock(roomMutex);
            --pending;
        }
        roomChanged.notify_all();
    }
};

MovieWriter::MovieWriter(Settings settings) : state_(std::make_unique<State>(std::move(settings))) {}

MovieWriter::~MovieWriter() {
    if (state_->writing()) cancel();
    // The queues join here, before the codecs and the file close; the
    // converter first, as it feeds the encoder.
    state_->cutQueue.reset();
    state_->convertQueue.reset();
    state_->videoQueue.reset();
    state_->audioQueue.reset();
    state_->converter.reset();
}

void MovieWriter::start() {
    State& s = *state_;
    ffmpeg::quietLogs();
    try {
        s.muxer = std::make_unique<MovieMuxer>(s.settings);
        if (s.settings.hasVideo) {
            s.video = std::make_unique<VideoTrackEncoder>(s.settings, *s.muxer);
            s.encodeCapacity = s.video->queueCapacity();
        }
        for (const std::string& name : s.settings.audioTracks) {
            auto input = std::make_unique<State::AudioInput>();
            input->encoder = std::make_unique<AudioTrackEncoder>(s.settings, name, *s.muxer);
            s.audio.push_back(std::move(input));
        }
        if (!s.settings.hasVideo && s.audio.empty())
            throw RecorderError::writerFailed("a movie needs at least one track");
        s.muxer->open();
    } catch (const RecorderError& error) {
        s.status = Status::failed;
        std::lock_guard lock(s.errorMutex);
        s.errorText = error.message();
        throw;
    }
    s.videoQueue = std::make_unique<SerialQueue>("kivo.enc.video");
    if (s.settings.hasVideo) {
        // Converting a large frame takes a few milliseconds; spread it so the
        // encoder is fed at 60 frames a second.
        int extra = std::clamp(ThisProcess::allowedCores() / 2 - 1, 0, 3);
        if (int64_t(s.settings.width) * s.settings.height < 640 * 480) extra = 0;
        const AVCodecContext& c = s.video->codec();
        // H.264 and HEVC carry the BT.709 tag; ProRes frames come out untagged,
        // which readers take as BT.709 only from 720 lines up.
        const bool bt709 = s.settings.codec != VideoCodec::prores4444 || c.height >= 720;
        // Copies made off line scale sharply; a take keeps the cheaper filter.
        s.converter =
            std::make_unique<VideoConverter>(c.width, c.height, c.pix_fmt, bt709, extra, !s.settings.realTime);
        s.convertQueue = std::make_unique<SerialQueue>("kivo.enc.conv");
    }
    s.audioQueue = std::make_unique<SerialQueue>("kivo.enc.audio");
    if (s.settings.layout == Layout::fragmented) s.cutQueue = std::make_unique<SerialQueue>("kivo.enc.cut");
    s.status = Status::writing;
}

void MovieWriter::startSession(MediaTime sourceTime) {
    std::lock_guard lock(state_->appendMutex);
    state_->sessionStart = sourceTime;
}

bool MovieWriter::isReadyForMoreVideo() const {
    return state_->writing() && !state_->finishing && state_->convertQueue &&
           state_->videoPending.load() < state_->settings.videoQueueCapacity;
}

bool MovieWriter::isReadyForMoreAudio(int track) const {
    const State& s = *state_;
    if (!s.writing() || s.finishing || track < 0 || track >= int(s.audio.size())) return false;
    return s.audio[size_t(track)]->pending.load() < s.settings.audioQueueCapacity;
}

bool MovieWriter::appendVideo(VideoFrame frame, bool repeat) {
    State& s = *state_;
    if (!s.settings.hasVideo || !frame.isValid() || !frame.time.isValid()) return false;
    MediaTime start;
    {
        std::lock_guard lock(s.appendMutex);
        start = s.sessionStart;
        if (!start.isValid() || frame.time < start) return false;
        if (s.lastAppendedVideo.isValid() && frame.time <= s.lastAppendedVideo) return false;
    }
    if (s.settings.realTime && !s.keepAll) {
        if (!isReadyForMoreVideo()) {
            ++s.droppedVideo;
            return false;
        }
    } else {
        std::unique_lock lock(s.roomMutex);
        s.roomChanged.wait(lock, [&] { return !s.writing() || s.videoPending.load() < s.settings.videoQueueCapacity; });
        if (!s.writing() || s.finishing) return false;
    }
    {
        std::lock_guard lock(s.appendMutex);
        s.lastAppendedVideo = frame.time;
    }
    ++s.videoPending;
    s.convertQueue->post([&s, frame = std::move(frame), start, repeat, appended = State::Clock::now()] {
        if (s.writing()) s.convertVideo(frame, start, appended, repeat);
        s.release(s.videoPending);
    });
    return true;
}

bool MovieWriter::appendAudio(int track, AudioBuffer buffer) {
    State& s = *state_;
    if (track < 0 || track >= int(s.audio.size()) || !buffer.time.isValid()) return false;
    if (buffer.sampleRateHz != kAudioRate || (buffer.channels != 1 && buffer.channels != 2)) return false;
    MediaTime start;
    {
        std::lock_guard lock(s.appendMutex);
        start = s.sessionStart;
    }
    if (!start.isValid()) return false;
    State::AudioInput& target = *s.audio[size_t(track)];
    if (s.settings.realTime && !s.keepAll) {
        if (!isReadyForMoreAudio(track)) {
            ++s.droppedAudio;
            return false;
        }
    } else {
        std::unique_lock lock(s.roomMutex);
        s.roomChanged.wait(lock, [&] { return !s.writing() || target.pending.load() < s.settings.audioQueueCapacity; });
        if (!s.writing() || s.finishing) return false;
    }
    ++target.pending;
    s.audioQueue->post([&s, &target, buffer = std::move(buffer), start] {
        if (s.writing())
            if (auto failure = target.encoder->encode(buffer, start, [&s] { return s.writing(); })) s.fail(*failure);
        s.release(target.pending);
    });
    return true;
}

ffmpeg::Frame MovieWriter::State::takePicture() {
    ffmpeg::Frame picture;
    {
        std::lock_guard lock(pictureMutex);
        if (!sparePictures.empty()) {
            picture = std::move(sparePictures.back());
            sparePictures.pop_back();
        }
    }
    // A picture the encoder still holds a reference to gets a fresh buffer
    // (no copy: it is overwritten whole).
    if (picture && av_frame_is_writable(picture.get())) return picture;
    picture = ffmpeg::makeFrame();
    const AVCodecContext& c = video->codec();
    picture->format = c.pix_fmt;
    picture->width = c.width;
    picture->height = c.height;
    if (av_frame_get_buffer(picture.get(), 0) < 0) return nullptr;
    return picture;
}

void MovieWriter::State::givePicture(ffmpeg::Frame picture) {
    std::lock_guard lock(pictureMutex);
    if (sparePictures.size() < kSparePictures) sparePictures.push_back(std::move(picture));
}

bool MovieWriter::State::tooLate(Clock::time_point appended) {
    if (!settings.realTime || keepAll ||
        std::chrono::duration<double>(Clock::now() - appended).count() <= settings.maxLagSeconds)
        return false;
    if (++lateVideo == 1)
        writerLog.warning("the encoder is behind; pictures waiting longer than " +
                          Log::decimal(settings.maxLagSeconds) + " s are dropped");
    ++droppedVideo;
    return true;
}

// Stage one, on the convert queue: the full-size frame becomes a compact
// picture for the encoder. Waits while the encoder's queue is full, so the
// input queue fills behind it and real-time appends drop there, counted; a
// real-time picture that has waited too long is dropped here or before the
// encoder takes it.
void MovieWriter::State::convertVideo(const VideoFrame& frame, MediaTime start, Clock::time_point appended,
                                      bool repeat) {
    int64_t pts = ffmpeg::fromMediaTime(frame.time - start, video->codec().time_base);
    // A frame not converted leaves nothing a repeat of it could use.
    if (!repeat) lastPicture.reset();
    if (pts < 0 || (lastConvertedPts != AV_NOPTS_VALUE && pts <= lastConvertedPts)) return;
    {
        std::unique_lock lock(roomMutex);
        roomChanged.wait(lock, [&] { return !writing() || encodePending.load() < encodeCapacity; });
        if (!writing() || tooLate(appended)) return;
        ++encodePending;
    }
    ffmpeg::Frame picture = pictureOf(frame, repeat);
    if (!picture) {
        release(encodePending);
        return;
    }
    picture->pts = pts;
    lastConvertedPts = pts;
    // std::function needs a copyable task; the picture travels in a shared box.
    auto box = std::make_shared<ffmpeg::Frame>(std::move(picture));
    videoQueue->post([this, box, appended] {
        if (writing() && !tooLate(appended))
            encodeVideo(std::move(*box));
        else
            givePicture(std::move(*box));
        release(encodePending);
    });
}

// The frame as a picture for the encoder: a repeat shares the picture made
// for the frame before it (the encoder only reads it), anything else is
// converted. Null on failure, the writer failed.
ffmpeg::Frame MovieWriter::State::pictureOf(const VideoFrame& frame, bool repeat) {
    if (repeat && lastPicture) {
        ffmpeg::Frame shared = ffmpeg::makeFrame();
        if (shared && av_frame_ref(shared.get(), lastPicture.get()) >= 0) return shared;
    }
    lastPicture.reset();  // its memory may be written again from here on
    ffmpeg::Frame picture = takePicture();
    if (!picture) {
        fail("out of memory");
        return nullptr;
    }
    if (!converter->convert(frame, picture.get())) {
        fail("the frame format couldn't be converted");
        return nullptr;
    }
    if (settings.realTime && frame.format == VideoFrame::Format::bgra) {
        lastPicture = ffmpeg::makeFrame();
        if (lastPicture && av_frame_ref(lastPicture.get(), picture.get()) < 0) lastPicture.reset();
    }
    return picture;
}

// Stage two, on the video queue.
void MovieWriter::State::encodeVideo(ffmpeg::Frame picture) {
    if (settings.testEncoderStall && !testStallDone) {
        testStallDone = true;
        settings.testEncoderStall();
    }
    std::optional<std::string> failure = video->encode(picture.get());
    givePicture(std::move(picture));
    if (failure) return fail(*failure);
    ++writtenVideo;
}

void MovieWriter::State::finishAudio() {
    for (auto& input : audio) {
        if (!writing()) return;
        if (auto failure = input->encoder->finish([this] { return writing(); })) return fail(*failure);
    }
}

std::future<void> MovieWriter::finish(MediaTime endTime) {
    State& s = *state_;
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> result = done->get_future();
    s.keepAll = true;  // what is appended is kept, however late
    if (!s.writing() || s.finishing.exchange(true)) {
        std::string message = error().empty() ? "the writer isn't writing" : error();
        done->set_exception(std::make_exception_ptr(RecorderError::writerFailed(message)));
        return result;
    }
    MediaTime start;
    {
        std::lock_guard lock(s.appendMutex);
        start = s.sessionStart;
    }
    auto audioDone = std::make_shared<std::promise<void>>();
    s.audioQueue->post([&s, audioDone] {
        if (s.writing()) s.finishAudio();
        audioDone->set_value();
    });
    // After every frame already appended: through the converter, then the encoder.
    auto finishOnVideo = [&s, endTime, start, audioDone, done] {
        if (s.writing() && s.video)
            if (auto failure = s.video->finish(endTime, start)) s.fail(*failure);
        audioDone->get_future().wait();
        if (s.writing())
            if (auto failure = s.muxer->finish()) s.fail(*failure);
        Status expected = Status::writing;
        if (s.status.compare_exchange_strong(expected, Status::completed)) {
            done->set_value();
        } else {
            std::string message = s.status.load() == Status::cancelled ? "cancelled" : [&] {
                std::lock_guard lock(s.errorMutex);
                return s.errorText;
            }();
            writerLog.error("failed: " + message);
            done->set_exception(std::make_exception_ptr(RecorderError::writerFailed(message)));
        }
    };
    if (s.convertQueue)
        s.convertQueue->post([&s, finishOnVideo] { s.videoQueue->post(finishOnVideo); });
    else
        s.videoQueue->post(finishOnVideo);
    return result;
}

std::future<void> MovieWriter::writeThrough() {
    State& s = *state_;
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> result = done->get_future();
    if (!s.cutQueue || !s.writing()) {
        done->set_value();
        return result;
    }
    // Whichever comes first: an encoder's next packet, or the cut thread.
    s.muxer->cutFromNextPacket();
    s.cutQueue->post([&s, done, asked = State::Clock::now()] {
        auto since = [asked] {
            return Log::decimal(std::chrono::duration<double>(State::Clock::now() - asked).count());
        };
        if (s.writing()) {
            const std::string began = since();
            if (auto failure = s.muxer->cutFragment(true)) {
                s.fail(*failure);
            } else {
                const std::string cut = since();
                if (s.settings.syncAtFinish && !DurableFiles::syncToDisk(s.settings.url))
                    writerLog.warning(s.settings.url.filename().string() + " not synced to disk");
                writerLog.info("the open fragment was cut " + cut + " s after it was asked for (begun after " + began +
                               " s, synced after " + since() + " s)");
            }
        }
        done->set_value();
    });
    return result;
}

void MovieWriter::keepEverything() {
    state_->keepAll = true;
}

void MovieWriter::cancel() {
    State& s = *state_;
    Status expected = Status::writing;
    if (!s.status.compare_exchange_strong(expected, Status::cancelled)) {
        expected = Status::unknown;
        s.status.compare_exchange_strong(expected, Status::cancelled);
    }
    s.wakeWaiters();
    // Encoding stops at the next task; take the file handle from under the muxer.
    if (s.muxer) s.muxer->cancel();
}

MovieWriter::Status MovieWriter::status() const {
    return state_->status.load();
}

std::string MovieWriter::error() const {
    std::lock_guard lock(state_->errorMutex);
    return state_->status.load() == Status::failed ? state_->errorText : std::string();
}

int64_t MovieWriter::droppedVideoFrames() const {
    return state_->droppedVideo.load();
}
int64_t MovieWriter::droppedAudioBuffers() const {
    return state_->droppedAudio.load();
}
int64_t MovieWriter::lateVideoFrames() const {
    return state_->lateVideo.load();
}
int64_t MovieWriter::writtenVideoFrames() const {
    return state_->writtenVideo.load();
}

}  // namespace kivo
