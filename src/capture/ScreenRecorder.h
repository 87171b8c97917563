#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <qcoro/qcorotask.h>
#include <QSizeF>

#include "capture/CaptureOptions.h"
#include "model/PauseTimeline.h"
#include "model/RecordingTiming.h"
#include "platform/AudioSource.h"
#include "platform/CaptureStream.h"
#include "platform/ContentFilter.h"
#include "platform/SerialQueue.h"

namespace kivo {

class MovieWriter;

// Records one take: the capture stream's frames, the system sound and the
// microphone go into a hidden work movie beside the final file, with pauses
// cut out as they happen; stop() closes the work movie on the disk and turns
// it into the final MP4.
class ScreenRecorder {
public:
    // Where the pictures and sounds come from; tests hand in doubles.
    struct Sources {
        std::function<std::unique_ptr<CaptureStream>()> makeStream;
        std::function<std::unique_ptr<AudioSource>()> makeSystemAudio;
        std::function<std::unique_ptr<AudioSource>(const std::string& deviceID)> makeMicrophone;
        // Tests only: runs on the encoder's thread before its first picture
        // (a stalled encoder).
        std::function<void()> encoderStall;
        static Sources standard();
    };

    explicit ScreenRecorder(std::filesystem::path url, Sources sources = Sources::standard());
    ~ScreenRecorder();
    ScreenRecorder(const ScreenRecorder&) = delete;
    ScreenRecorder& operator=(const ScreenRecorder&) = delete;

    // Called once, on a capture thread, when the take ends without stop():
    // the stream or a sound input ended by itself (a window closed, the sound
    // server went away) or the writer failed. The text is the reason, a
    // sentence for the user.
    // Hand it to the main thread; never destroy the recorder from inside it.
    std::function<void(const std::string& reason)> onUnexpectedStop;
    // Called on the capture queue with a copy of the timing after every
    // change; must not block.
    std::function<void(const RecordingTiming&)> onTimingChange;

    const std::filesystem::path& url() const { return url_; }
    const std::filesystem::path& workURL() const { return workURL_; }
    // Set by start(); read on the main thread afterwards.
    QSizeF pixelSize() const { return pixelSize_; }
    const std::vector<std::string>& audioTracks() const { return audioTracks_; }

    // Main thread. Throws RecorderError or CaptureError; a failed recorder is
    // discarded.
    QCoro::Task<void> start(ContentFilter filter, CaptureOptions options);
    // Any thread; the moment is taken now, applied in order on the queue.
    void pause();
    void resume();
    // The timing after everything queued before the call.
    QCoro::Task<RecordingTiming> currentTiming();
    // Seconds from the first frame to the end of the last sample written, on
    // the movie's axis (pauses cut out); 0 before the first frame. Stands in
    // for the movie's duration when the finished file cannot be measured.
    QCoro::Task<double> writtenSeconds();
    // Main thread; nothing happens without a running stream.
    void update(std::optional<QRectF> sourceRect);
    void update(const ContentFilter& filter);
    // Main thread, once. Ends the capture and closes the work movie: what was
    // taken up to the call is encoded (however far behind the encoder is, no
    // picture of it is dropped), the last fragment written and the file
    // synced to the disk before it returns, so a kill from then on loses
    // nothing of the take. At the call the open fragment is cut at once with
    // what is already encoded, and what the encoders give after it goes to
    // the file as they give it: a kill before the return loses only pictures
    // not yet encoded. Returns the work movie; throws RecorderError (noOutput
    // when no picture was written, writerFailed).
    QCoro::Task<std::filesystem::path> stopWriting();
    // Main thread. stopWriting(), then the work movie becomes the final file
    // (WorkMovie::finalize). The final file once it exists; throws
    // RecorderError or the finalisation's error.
    QCoro::Task<std::filesystem::path> stop();

    // The hidden work movie for a final file: ".<name>.recording.mov".
    static std::filesystem::path workURLFor(const std::filesystem::path& url);

    // Seconds the stream gets to answer stop() before the take goes on.
    static constexpr double kStreamStopTimeoutSeconds = 3.0;
    // Screen frames waiting for the queue at most; more are dropped.
    static constexpr int kFrameQueueDepth = 6;
    // On a still screen the last picture is written again after this many
    // seconds of the movie without a new one, so that every work movie
    // fragment carries a picture (a killed take keeps the still screen up to
    // its last fragment) and the writer keeps cutting key frames while
    // nothing changes. Once a fragment: each repeat is a whole picture to
    // encode (its conversion is reused), the main cost of recording a still
    // screen.
    static constexpr double kRepeatAfterSeconds = 0.5;
    // The work movie's fragments last at most this long (key frames come
    // every 2 s), and each picture closes one: a killed take loses what the
    // writer held and, on a still screen, at most this much sound.
    static constexpr double kFragmentSeconds = 0.5;

private:
    // While paused, idle ticks look again this often for the take's resume.
    static constexpr double kPausedIdleCheckSeconds = 0.1;

    // Lets late callbacks of an abandoned stream find out the recorder is gone.
    struct Gate {
        std::mutex mutex;  // guards recorder
        ScreenRecorder* recorder = nullptr;
    };

    // The steps of start(), on the queue: the picture's size, the work
    // movie's writer and its tracks, the sound inputs (all or none), the log
    // line, the stream, and the state that makes the take run.
    VideoSizing sizePicture(const ContentFilter& filter, const CaptureOptions& options);
    void openWriter(const VideoSizing& sizing, const CaptureOptions& options);
    std::vector<std::shared_ptr<AudioSource>> startSound(const CaptureOptions& options);
    void logStart(const VideoSizing& sizing, const CaptureOptions& options) const;
    std::shared_ptr<CaptureStream> startStream(const ContentFilter& filter, const VideoSizing& sizing,
                                               const CaptureOptions& options);
    void becomeRunning(std::shared_ptr<CaptureStream> stream, std::vector<std::shared_ptr<AudioSource>> audio);
    // The sources' callbacks: they reach the recorder only while it lives.
    AudioSource::SampleHandler soundReceiver(int track) const;
    AudioSource::EndHandler endReceiver() const;

    void receiveFrame(const CaptureFrame& frame);             // stream thread
    void receiveAudio(int track, const AudioBuffer& buffer);  // sound thread
    void streamEnded(const std::string& reason);              // stream or sound thread
    void reportUnexpectedStop(const std::string& reason);

    // repeat: the picture last written again.
    void writeVideo(const VideoFrame& frame, bool repeat = false);  // queue
    void repeatIfStill(MediaTime tick);                             // queue
    void holdLastFrameUntil(MediaTime end);                         // queue
    void writeAudio(int track, const AudioBuffer& buffer);          // queue
    bool writerUsable();                                            // queue
    // missedTicks: the capture ticks the stream never made, for the stats.
    std::filesystem::path finishWriting(MediaTime stopAt, int64_t missedTicks);  // queue
    void endStopThread();

    const std::filesystem::path url_;
    const std::filesystem::path workURL_;
    Sources sources_;
    QSizeF pixelSize_;
    std::vector<std::string> audioTracks_;
    std::shared_ptr<Gate> gate_;
    std::atomic<int> queuedFrames_{0};
    std::atomic<int64_t> queueDrops_{0};  // pictures dropped because the queue was behind
    std::atomic<bool> unexpectedStopReported_{false};
    // The writer once start() has it (kept until the recorder goes), for the
    // stop's cut, which must not wait for the queue.
    std::atomic<MovieWriter*> liveWriter_{nullptr};
    std::atomic<bool> idleCheckQueued_{false};  // at most one idle tick waits for the queue
    // Host seconds before which an idle tick can't be due for a repeat: idle
    // ticks before it wake nothing.
    std::atomic<double> nextIdleCheck_{0};
    // Host seconds of the stop command once stopWriting() has it, -inf
    // before: pictures and sound taken up to it are all kept (they wait for
    // the writer's room), later ones only while there is room.
    std::atomic<double> stopAtSeconds_{-std::numeric_limits<double>::infinity()};

    std::mutex streamMutex_;  // guards stream_, audioSources_, running_ and endedWhileStarting_
    std::shared_ptr<CaptureStream> stream_;
    std::vector<std::shared_ptr<AudioSource>> audioSources_;
    bool running_ = false;  // set once start() has every source, never cleared
    // The reason of a source that ended before start() was done: reported as
    // soon as it is.
    std::optional<std::string> endedWhileStarting_;

    // Stops the sources at the stop; joined once they have answered, left
    // behind (holding its own references) when they never do.
    std::thread stopThread_;
    std::shared_future<void> stopDone_;

    // Owned by queue_ ("kivo.capture"): only its tasks touch these.
    std::unique_ptr<MovieWriter> writer_;
    int systemTrack_ = -1;
    int micTrack_ = -1;
    bool sessionStarted_ = false;
    bool stopping_ = false;
    bool writerFailureLogged_ = false;
    MediaTime lastSampleTime_;
    // The picture last written (host time; shares the stream's pixels) and
    // its time on the movie's axis, for repeating it while the screen is still.
    VideoFrame lastFrame_;
    MediaTime lastFrameTime_;
    int64_t videoFrames_ = 0;
    int64_t encoderDrops_ = 0;  // pictures the writer did not take (no room, or refused)
    PauseTimeline timeline_;
    RecordingTiming timing_;

    SerialQueue queue_{"kivo.capture"};  // last: stops before the state it serves goes
};

}  // namespace kivo
