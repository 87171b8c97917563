#include "platform/media/MediaPlayer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <thread>
#include <utility>

#include "platform/AudioSink.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/ScopedLog.h"
#include "platform/ThisThread.h"
#include "platform/media/TimeStretcher.h"

namespace kivo {

namespace {
constexpr LogScope playerLog("player");
}  // namespace

namespace {

double steadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

constexpr double kTimeSlack = 1e-6;  // frame times are exact; the clock is a double
// A picture shown later than this after its time counts as late: a frame's
// time at the preview's 60 fps.
constexpr double kLateSeconds = 1.0 / 60;
// A paused picture further than this from the playhead is fetched again: a
// frame and a half at 30 fps (a slower movie only gets its own picture again).
constexpr double kPausedPictureSlack = 0.05;

}  // namespace

struct MediaPlayer::SoundOutput {
    // Set once opening the sound output failed: no sound server, so the
    // clock alone keeps time from then on.
    std::atomic<bool> missing = false;
};

// One run of the picture reader of an item, on its own thread. A seek or a
// refresh within the same item moves the run's reader rather than making a
// new one, so the files, decoders and threads behind it stay open.
struct MediaPlayer::VideoRun {
    std::shared_ptr<const PlayerItem> item;
    std::mutex mutex;  // guards everything below up to `finished`
    std::condition_variable room;
    std::deque<VideoFrame> frames;  // of the current generation only
    bool ended = false;
    bool cancelled = false;
    uint64_t generation = 0;             // a new one for each place asked
    std::optional<double> moveTo;        // the place asked, until the thread takes it
    PlayerItemReader* reader = nullptr;  // the thread's, while it has one
    // Pictures to hold ready: while paused only the one asked for is read,
    // so a seek or an edit while paused costs one picture, not a queue.
    std::size_t ahead = 1;
    std::atomic<bool> finished = false;
    std::thread thread;

    // Starts over from `from`: pictures read for the old place are dropped,
    // and a reader busy on one is let go.
    void moveAt(double from) {
        std::lock_guard lock(mutex);
        ++generation;
        moveTo = from;
        frames.clear();
        ended = false;
        if (reader) reader->cancel();
        room.notify_all();
    }
    void setAhead(std::size_t pictures) {
        std::lock_guard lock(mutex);
        ahead = std::max<std::size_t>(1, pictures);
        room.notify_all();
    }
    void cancel() {
        std::lock_guard lock(mutex);
        cancelled = true;
        if (reader) reader->cancel();
        room.notify_all();
    }
    ~VideoRun() {
        cancel();
        if (thread.joinable()) thread.join();
    }
    void run();
};

void MediaPlayer::VideoRun::run() {
    std::unique_ptr<PlayerItemReader> owned;
    auto let = [&](PlayerItemReader* r) {
        std::lock_guard lock(mutex);
        reader = r;
    };
    while (true) {
        std::optional<double> place;
        uint64_t asked;
        {
            std::unique_lock lock(mutex);
            room.wait(lock, [&] { return cancelled || moveTo || (!ended && frames.size() < ahead); });
            if (cancelled) break;
            place = std::exchange(moveTo, std::nullopt);
            asked = generation;
        }
        std::optional<VideoFrame> frame;
        try {
            if (place) {
                const MediaTime start = MediaTime::fromSeconds(*place, 600000);
                if (!owned || !owned->seek(start)) {
                    let(nullptr);
                    owned.reset();
                    owned = item->makeReader(start, PlayerItem::Stream::video);
                    let(owned.get());
                    std::lock_guard lock(mutex);
                    // Asked to stop or move while it opened: let go at once.
                    if (owned && (cancelled || generation != asked)) owned->cancel();
                }
            }
            if (owned) frame = owned->nextVideoFrame();
        } catch (const std::exception& e) {
            playerLog.error(std::string("pictures stopped: ") + e.what());
            // The next place asked starts a new reader.
            let(nullptr);
            owned.reset();
        }
        std::lock_guard lock(mutex);
        // Read for a place no longer asked (perhaps cut short): dropped.
        if (generation != asked) continue;
        if (!frame) {
            ended = true;
            continue;
        }
        frames.push_back(std::move(*frame));
    }
    let(nullptr);
    owned.reset();
    finished = true;
}

// One run of the sound from a start time, on its own thread. Publishes the
// heard position as the clock.
struct MediaPlayer::AudioRun {
    std::atomic<bool> cancelled = false;
    std::atomic<bool> finished = false;
    std::mutex clockMutex;  // guards valid, heard, at
    bool valid = false;
    double heard = 0;  // item seconds heard at steady time `at`
    double at = 0;
    std::thread thread;

    ~AudioRun() {
        cancelled = true;
        if (thread.joinable()) thread.join();
    }
};

struct MediaPlayer::SeekAwaiter {
    MediaPlayer* player;
    uint64_t generation;
    bool result = false;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        player->waiters_.push_back({generation, [this, handle](bool landed) {
                                        result = landed;
                                        handle.resume();
                                    }});
    }
    bool await_resume() const noexcept { return result; }
};

MediaPlayer::MediaPlayer(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)), sound_(std::make_shared<SoundOutput>()) {
    timer_.setTimerType(Qt::PreciseTimer);
    // Restarted after each tick for the next picture's time.
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
}

MediaPlayer::~MediaPlayer() {
    timer_.stop();
    auto waiters = std::move(waiters_);
    waiters_.clear();
    for (auto& w : waiters) w.resume(false);
    video_.reset();
    audio_.reset();
    retiredVideo_.clear();
    retiredAudio_.clear();
}

double MediaPlayer::duration() const {
    return item_ ? item_->duration().seconds() : 0;
}

// --- Workers ---

void MediaPlayer::startVideo(double from) {
    if (video_ && item_ && video_->item == item_) {
        video_->moveAt(from);
        return;
    }
    if (video_) {
        video_->cancel();
        retiredVideo_.push_back(std::move(video_));
    }
    if (!item_) {
        launchFrom_.reset();
        return;
    }
    const bool posted = launchFrom_.has_value();
    launchFrom_ = from;
    if (!posted)
        QMetaObject::invokeMethod(
            this, [this] { launchVideo(); }, Qt::QueuedConnection);
}

std::size_t MediaPlayer::picturesAhead() const {
    return rate_ != 0 ? std::size_t(std::max(1, options_.framesAhead)) : 1;
}

void MediaPlayer::launchVideo() {
    if (!launchFrom_) return;
    const double from = *launchFrom_;
    launchFrom_.reset();
    if (!item_ || video_) return;
    auto run = std::make_unique<VideoRun>();
    run->item = item_;
    run->moveTo = from;
    run->ahead = picturesAhead();
    VideoRun* r = run.get();
    run->thread = std::thread([r] {
        ThisThread::name("kivo.play.video");
        r->run();
    });
    video_ = std::move(run);
}

void MediaPlayer::startAudio(double from) {
    stopAudio();
    if (!item_ || !options_.openSound || sound_->missing) return;
    auto run = std::make_unique<AudioRun>();
    AudioRun* r = run.get();
    const double startedAt = steadySeconds();
    run->thread = std::thread(
        [r, item = item_, from, startedAt, rate = rate_, sound = sound_, volume = volume_, open = options_.openSound] {
            ThisThread::name("kivo.play.audio");
            try {
                playSound(*r, *item, from, startedAt, rate, *volume, open, *sound);
            } catch (const std::exception& e) {
                playerLog.error(std::string("sound stopped: ") + e.what());
            }
            r->finished = true;
        });
    audio_ = std::move(run);
}

void MediaPlayer::playSound(AudioRun& run, const PlayerItem& item, double from, double startedAt, double rate,
                            const std::atomic<double>& volume, const std::function<std::unique_ptr<AudioSink>()>& open,
                            SoundOutput& sound) {
    // A stream of its own, so a run that is still winding down never holds
    // this one up.
    std::unique_ptr<AudioSink> sink = open();
    if (!sink) {
        sound.missing = true;
        return;
    }
    if (run.cancelled) return;
    auto reader = item.makeReader(MediaTime::fromSeconds(from, 600000), PlayerItem::Stream::audio);
    if (!reader) return;
    // Other rates keep the pitch: the sound is stretched in time, and follows
    // the clock rather than leading it.
    std::unique_ptr<TimeStretcher> stretcher;
    if (rate != 1) stretcher = std::make_unique<TimeStretcher>(rate);

    // A first write smaller than the stream's queue (60 ms) can wait for
    // seconds before the server starts playing; so the first one fills it.
    constexpr std::size_t firstWrite = 3000;
    constexpr int64_t chunk = 960;  // 20 ms later on: cancelling stays quick
    bool started = false;
    double writtenFrom = from;  // item time of the first written sample, after any catching up
    int64_t written = 0;        // sample frames written
    int64_t drop = 0;           // input sample frames still to leave out
    std::vector<float> pending;
    auto write = [&](bool all) {
        if (!started && !all && pending.size() / 2 < firstWrite) return true;
        const double gain = volume.load();
        if (gain != 1)
            for (float& v : pending) v *= float(gain);
        const int64_t frames = int64_t(pending.size() / 2);
        for (int64_t i = 0; i < frames && !run.cancelled;) {
            int64_t n = started ? std::min(chunk, frames - i) : frames;
            if (!sink->write({pending.data() + i * 2, std::size_t(n * 2)})) return false;
            i += n;
            written += n;
            if (rate != 1) continue;
            if (!started) {
                // The playhead ran on while the stream opened and started:
                // the sound catches up by leaving that much out.
                double heard = writtenFrom + double(written) / 48000 - sink->latencySeconds();
                double lag = from + (steadySeconds() - startedAt) - heard;
                if (lag > 0.02) {
                    drop = int64_t(lag * 48000);
                    writtenFrom += lag;
                }
            }
            started = true;
            double heard = writtenFrom + double(written) / 48000 - sink->latencySeconds();
            std::lock_guard lock(run.clockMutex);
            run.valid = true;
            run.heard = heard;
            run.at = steadySeconds();
        }
        started = true;
        pending.clear();
        return true;
    };
    bool ok = true;
    while (ok && !run.cancelled) {
        auto buffer = reader->nextAudio();
        if (!buffer) break;
        if (drop > 0) {
            int64_t n = std::min(drop, buffer->frameCount());
            buffer->samples.erase(buffer->samples.begin(), buffer->samples.begin() + n * 2);
            drop -= n;
        }
        if (stretcher) {
            if (buffer->frameCount() > 0) stretcher->push(buffer->samples.data(), int(buffer->frameCount()));
            stretcher->pull(pending);
        } else {
            pending.insert(pending.end(), buffer->samples.begin(), buffer->samples.end());
        }
        ok = write(false);
    }
    if (ok && !run.cancelled) {
        if (stretcher) {
            stretcher->finish();
            stretcher->pull(pending);
        }
        write(true);
    }
    if (run.cancelled) sink->flush();
}

void MediaPlayer::stopAudio() {
    if (!audio_) return;
    audio_->cancelled = true;
    retiredAudio_.push_back(std::move(audio_));
}

void MediaPlayer::reapRetired() {
    std::erase_if(retiredVideo_, [](const auto& r) { return r->finished.load(); });
    std::erase_if(retiredAudio_, [](const auto& r) { return r->finished.load(); });
}

// --- Clock ---

void MediaPlayer::startClock(double from) {
    anchorTime_ = from;
    anchorAt_ = steadySeconds();
    lastClock_ = from;
    startAudio(from);
}

double MediaPlayer::clockNow() const {
    if (rate_ == 0 || seekPending_) return time_;
    return std::max(lastClock_, anchorTime_ + rate_ * (steadySeconds() - anchorAt_));
}

void MediaPlayer::followSound() {
    if (!audio_ || rate_ == 0 || seekPending_) return;
    double heard;
    double at;
    {
        std::lock_guard lock(audio_->clockMutex);
        if (!audio_->valid) return;
        heard = audio_->heard;
        at = audio_->at;
    }
    // The sound's position jitters by the server's latency reports; the
    // clock is pulled towards it gently, so pictures keep an even pace, and
    // jumps only when the two are far apart.
    const double now = steadySeconds();
    const double difference = heard + (now - at) - (anchorTime_ + rate_ * (now - anchorAt_));
    anchorTime_ += std::abs(difference) > 0.1 ? difference : difference * 0.01;
}

bool MediaPlayer::followsSound() const {
    if (!audio_ || rate_ == 0) return false;
    std::lock_guard lock(audio_->clockMutex);
    return audio_->valid;
}

double MediaPlayer::currentTime() const {
    return std::min(clockNow(), duration());
}

// --- Transport ---

void MediaPlayer::replaceItem(std::shared_ptr<const PlayerItem> item) {
    finishSeeks(false);
    stopAudio();
    item_ = std::move(item);
    time_ = 0;
    endReported_ = false;
    emit itemChanged();
    // The old item's picture stays until the new one's first is ready.
    if (!item_ && frame_.isValid()) {
        frame_ = {};
        emit frameChanged();
    }
    if (item_) {
        // The first picture is shown even while paused.
        seekPending_ = true;
        seekTarget_ = 0;
        ++seekGeneration_;
        startVideo(0);
    } else {
        seekPending_ = false;
        if (video_) {
            video_->cancel();
            retiredVideo_.push_back(std::move(video_));
        }
    }
    updateTimer();
    notifyObservers(0, true);
}

void MediaPlayer::play() {
    setRate(1);
}

void MediaPlayer::pause() {
    setRate(0);
}

void MediaPlayer::setRate(double rate) {
    if (!(rate >= 0) || rate == rate_) return;
    double t = currentTime();
    bool wasPlaying = rate_ != 0;
    rate_ = rate;
    time_ = t;
    if (video_) video_->setAhead(picturesAhead());
    if (rate_ == 0) {
        stopAudio();
        endPlayStats("paused");
        // A busy machine can leave the picture behind the clock while playing;
        // paused, the picture shown must be the playhead's.
        if (wasPlaying && frame_.isValid() && !seekPending_ &&
            std::abs(frame_.time.seconds() - t) > kPausedPictureSlack) {
            playerLog.info("paused " + Log::decimal(t - frame_.time.seconds()) +
                           " s past the picture shown; fetching the playhead's");
            refreshFrames();
        }
    } else {
        if (!wasPlaying) {
            endReported_ = false;
            stats_ = {};
            playedFrom_ = t;
        }
        if (!seekPending_) startClock(t);
    }
    emit rateChanged();
    updateTimer();
    notifyObservers(t, true);
}

QCoro::Task<bool> MediaPlayer::seek(double seconds) {
    if (!item_) co_return false;
    finishSeeks(false);
    double target = std::clamp(std::isfinite(seconds) ? seconds : 0.0, 0.0, duration());
    stopAudio();
    time_ = target;
    seekTarget_ = target;
    seekPending_ = true;
    endReported_ = false;
    const uint64_t generation = ++seekGeneration_;
    startVideo(target);
    updateTimer();
    notifyObservers(target, true);
    SeekAwaiter awaiter{this, generation};
    bool landed = co_await awaiter;
    co_return landed;
}

void MediaPlayer::refreshFrames() {
    if (!item_) return;
    double t = currentTime();
    stopAudio();
    time_ = t;
    seekTarget_ = t;
    seekPending_ = true;
    ++seekGeneration_;
    startVideo(t);
    updateTimer();
}

void MediaPlayer::finishSeeks(bool landed) {
    if (waiters_.empty()) return;
    auto waiters = std::move(waiters_);
    waiters_.clear();
    // Resumed from the event loop, so a waiter that seeks again does not run
    // inside this call.
    for (auto& w : waiters) {
        MainThread::post([resume = std::move(w.resume), landed] { resume(landed); });
    }
}

void MediaPlayer::landSeek() {
    seekPending_ = false;
    time_ = seekTarget_;
    finishSeeks(true);
    if (rate_ != 0) startClock(seekTarget_);
    notifyObservers(seekTarget_, true);
}

void MediaPlayer::setVolume(double volume) {
    volume_->store(std::clamp(volume, 0.0, 1.0));
}

// --- Presentation ---

void MediaPlayer::updateTimer() {
    bool needed = item_ && (rate_ != 0 || seekPending_);
    if (needed && !timer_.isActive()) timer_.start(1);
    if (!needed && timer_.isActive()) timer_.stop();
}

void MediaPlayer::scheduleTick() {
    if (!(item_ && (rate_ != 0 || seekPending_))) {
        timer_.stop();
        return;
    }
    // Waiting for a picture: look again soon. Playing: wake when the next
    // one is due, and often enough to follow the clock and the observers.
    int ms = 2;
    if (!seekPending_ && rate_ > 0 && video_) {
        std::optional<double> next;
        {
            std::lock_guard lock(video_->mutex);
            if (!video_->frames.empty()) next = video_->frames.front().time.seconds();
        }
        if (next) ms = std::clamp(int(std::ceil((*next - clockNow()) / rate_ * 1000)), 1, 8);
    }
    timer_.start(ms);
}

void MediaPlayer::endPlayStats(const char* why) {
    char line[200];
    std::snprintf(line, sizeof line, "%s after %.2f s of play: %lld pictures shown, %lld late, %lld skipped", why,
                  std::max(0.0, time_ - playedFrom_), static_cast<long long>(stats_.shown),
                  static_cast<long long>(stats_.late), static_cast<long long>(stats_.skipped));
    playerLog.info(line);
}

void MediaPlayer::tick() {
    present();
    scheduleTick();
}

void MediaPlayer::present() {
    reapRetired();
    if (!item_ || !video_) {
        updateTimer();
        return;
    }
    std::optional<VideoFrame> due;
    bool ended = false;
    bool empty = false;
    int64_t passed = 0;
    if (seekPending_) {
        std::lock_guard lock(video_->mutex);
        if (!video_->frames.empty()) {
            due = std::move(video_->frames.front());
            video_->frames.pop_front();
            video_->room.notify_all();
        } else if (!video_->ended) {
            return;  // the asked picture is on its way
        }
        // A play's counts end with it: the picture a paused seek brings is not one.
        if (due && rate_ != 0) ++stats_.shown;
        if (due) frame_ = std::move(*due);
        if (due) emit frameChanged();
        landSeek();
        updateTimer();
        return;
    }

    followSound();
    double t = clockNow();
    lastClock_ = t;
    {
        std::lock_guard lock(video_->mutex);
        while (!video_->frames.empty() && video_->frames.front().time.seconds() <= t + kTimeSlack) {
            if (due) ++passed;
            due = std::move(video_->frames.front());
            video_->frames.pop_front();
        }
        if (due) video_->room.notify_all();
        ended = video_->ended;
        empty = video_->frames.empty();
    }
    if (due) {
        stats_.skipped += passed;
        ++stats_.shown;
        if (rate_ > 0 && (t - due->time.seconds()) / rate_ > kLateSeconds) ++stats_.late;
        frame_ = std::move(*due);
        emit frameChanged();
    }
    const double end = duration();
    if (rate_ != 0 && ended && empty && t >= end - kTimeSlack) {
        rate_ = 0;
        time_ = end;
        stopAudio();
        endPlayStats("ended");
        emit rateChanged();
        updateTimer();
        notifyObservers(end, true);
        if (!endReported_) {
            endReported_ = true;
            emit endReached();
        }
        return;
    }
    notifyObservers(std::min(t, end), false);
}

Player::ObserverID MediaPlayer::addPeriodicTimeObserver(double intervalSeconds, std::function<void(double)> observer) {
    ObserverID id = nextObserver_++;
    observers_[id] = {intervalSeconds, -1e300, std::move(observer)};
    return id;
}

void MediaPlayer::removeTimeObserver(ObserverID id) {
    observers_.erase(id);
}

void MediaPlayer::notifyObservers(double t, bool force) {
    double now = steadySeconds();
    std::vector<std::function<void(double)>> due;
    for (auto& [id, o] : observers_) {
        if (force || now - o.last >= o.interval) {
            o.last = now;
            due.push_back(o.fn);
        }
    }
    for (auto& fn : due) fn(t);
}

}  // namespace kivo
