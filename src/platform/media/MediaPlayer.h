#pragma once

#include <QObject>
#include <QTimer>

#include <atomic>
#include <coroutine>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/Player.h"
#include "platform/VideoFrame.h"

namespace kivo {

class AudioSink;

// Plays a movie or an edited composition. Pictures are read (and drawn, for
// a composition) ahead on a worker and shown when due; a frame whose time has
// passed is skipped, never shown out of order. After a seek, a refresh or a
// new item the picture on screen stays until the new one is ready, so the
// view never goes blank in between. The sound goes to the sound
// server and its playback position is the clock; without a sound server a
// monotonic clock takes over, as it does at rates other than 1, where the
// sound is stretched in time (keeping its pitch) and follows the clock. Main
// thread only; the workers never call back into it.
class MediaPlayer : public QObject, public Player {
    Q_OBJECT
public:
    struct Options {
        // Opens the sound output (makeAudioSink for the sound server) on a
        // worker when playback first needs it; empty: no sound, the clock
        // alone keeps time.
        std::function<std::unique_ptr<AudioSink>()> openSound;
        int framesAhead = 8;  // pictures read ahead of the playhead while playing
    };
    // Counts of one play, from play() to the pause or the end (written to
    // the log then).
    struct Stats {
        int64_t shown = 0;    // pictures that reached the screen
        int64_t late = 0;     // of those, shown more than a frame's time after they were due
        int64_t skipped = 0;  // pictures due but passed over because a later one was due too
    };

    explicit MediaPlayer(Options options, QObject* parent = nullptr);
    ~MediaPlayer() override;

    void replaceItem(std::shared_ptr<const PlayerItem> item) override;
    std::shared_ptr<const PlayerItem> currentItem() const override { return item_; }
    void play() override;
    void pause() override;
    double rate() const override { return rate_; }
    void setRate(double rate) override;
    double currentTime() const override;
    QCoro::Task<bool> seek(double seconds) override;
    void refreshFrames() override;
    ObserverID addPeriodicTimeObserver(double intervalSeconds, std::function<void(double)> observer) override;
    void removeTimeObserver(ObserverID id) override;

    double volume() const { return volume_->load(); }
    void setVolume(double volume);  // 0...1
    double duration() const;        // seconds of the item; 0 without one

    // The picture on screen; invalid before the first and without an item.
    // A new item's or a seek's picture replaces it once it is ready.
    const VideoFrame& currentFrame() const { return frame_; }
    // The current play's counts, or the last one's while paused.
    Stats stats() const { return stats_; }
    // Whether the playhead follows the sound output right now.
    bool followsSound() const;
    void resetStats() { stats_ = {}; }

signals:
    void frameChanged();
    // The playhead reached the end of the item while playing; reported once
    // until the next seek or item.
    void endReached();
    void rateChanged();
    void itemChanged();

private:
    struct VideoRun;
    struct AudioRun;
    struct SeekWaiter {
        uint64_t generation;
        std::function<void(bool)> resume;
    };
    struct SeekAwaiter;

    // Retires the running picture reader; a new one starts from `from` when
    // the event loop next turns, so a new item and the seek after it start
    // one reader, not two.
    void startVideo(double from);
    void launchVideo();
    std::size_t picturesAhead() const;
    void startAudio(double from);
    struct SoundOutput;
    // The body of one audio run, on its thread.
    static void playSound(AudioRun& run, const PlayerItem& item, double from, double startedAt, double rate,
                          const std::atomic<double>& volume, const std::function<std::unique_ptr<AudioSink>()>& open,
                          SoundOutput& sound);
    void stopAudio();
    void startClock(double from);
    double clockNow() const;
    void followSound();
    void tick();
    void present();
    void landSeek();
    void finishSeeks(bool landed);
    void notifyObservers(double t, bool force);
    void reapRetired();
    void updateTimer();
    void scheduleTick();
    void endPlayStats(const char* why);

    Options options_;
    std::shared_ptr<const PlayerItem> item_;
    double rate_ = 0;
    double time_ = 0;  // the playhead while paused or seeking
    // The monotonic clock: item time anchorTime_ at steady time anchorAt_.
    double anchorTime_ = 0;
    double anchorAt_ = 0;
    double lastClock_ = 0;
    VideoFrame frame_;
    Stats stats_;
    double playedFrom_ = 0;  // where the current play began
    bool endReported_ = false;

    // A seek (or a new item, or a refresh) waits for its first picture.
    bool seekPending_ = false;
    double seekTarget_ = 0;
    uint64_t seekGeneration_ = 0;
    std::vector<SeekWaiter> waiters_;

    std::unique_ptr<VideoRun> video_;
    std::optional<double> launchFrom_;  // a picture reader to start, from there
    std::unique_ptr<AudioRun> audio_;
    std::vector<std::unique_ptr<VideoRun>> retiredVideo_;
    std::vector<std::unique_ptr<AudioRun>> retiredAudio_;
    std::shared_ptr<SoundOutput> sound_;
    std::shared_ptr<std::atomic<double>> volume_ = std::make_shared<std::atomic<double>>(1.0);

    struct Observer {
        double interval;
        double last;
        std::function<void(double)> fn;
    };
    std::map<ObserverID, Observer> observers_;
    ObserverID nextObserver_ = 1;
    QTimer timer_;
};

}  // namespace kivo
