#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>
#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <regex>
#include <thread>

#include "capture/ScreenRecorder.h"
#include "doubles/ChildProcess.h"
#include "doubles/FakeAudioSource.h"
#include "doubles/FakeCaptureStream.h"
#include "doubles/FakeDesktop.h"
#include "doubles/TempDir.h"
#include "platform/AtomicFile.h"
#include "platform/HostClock.h"
#include "platform/Log.h"
#include "platform/RecorderError.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/TrackReader.h"
#include "platform/media/WorkMovie.h"

using namespace kivo;
namespace fs = std::filesystem;

namespace {

MediaTime at(double seconds) {
    return MediaTime::fromSeconds(seconds);
}

// A recorder over doubles: a stream the test drives and two tone sources
// whose buffers the test places in time.
struct Rig {
    std::shared_ptr<test::FakeCaptureStream::Shared> stream = std::make_shared<test::FakeCaptureStream::Shared>();
    test::FakeAudioSource* system = nullptr;  // owned by the recorder once started
    test::FakeAudioSource* mic = nullptr;
    std::string micID;
    double stopDelay = 0;
    bool realTime = false;
    bool realTimeAudio = false;  // tones on the host clock from start(), pictures driven by the test

    ScreenRecorder::Sources sources() {
        ScreenRecorder::Sources s;
        s.makeStream = [this] { return std::make_unique<test::FakeCaptureStream>(stream, realTime, stopDelay); };
        s.makeSystemAudio = [this] {
            auto source = std::make_unique<test::FakeAudioSource>(440.0, 0.5f, realTime || realTimeAudio);
            system = source.get();
            return source;
        };
        s.makeMicrophone = [this](const std::string& id) {
            micID = id;
            auto source = std::make_unique<test::FakeAudioSource>(880.0, 0.5f, realTime || realTimeAudio);
            mic = source.get();
            return source;
        };
        return s;
    }
};

ContentFilter smallDisplay() {
    DisplayInfo d;
    d.id = 1;
    d.frame = QRectF(0, 0, 64, 36);
    d.pixelSize = QSize(64, 36);
    return ContentFilter::displayExcluding(d, {});
}

// Frames every 1/60 s over [from, to), paced so the real-time writer keeps up.
void frames(Rig& rig, double from, double to) {
    for (int k = 0; from + k / 60.0 < to - 1e-9; ++k) {
        test::FakeCaptureStream::deliver(*rig.stream, at(from + k / 60.0), 40 + k % 150);
        QThread::msleep(4);  // the pace, not a wait
    }
}

void tones(test::FakeAudioSource* source, double from, double to) {
    for (int k = 0; from + k * 0.01 < to - 1e-9; ++k) {
        source->play(at(from + k * 0.01), 480);
        QThread::msleep(1);  // the real-time writer drops what it cannot take at once
    }
}

// The reasons a recorder gives for ending a take by itself, from whichever
// thread reports them.
class StopReasons {
public:
    explicit StopReasons(ScreenRecorder& recorder) {
        recorder.onUnexpectedStop = [this](const std::string& r) {
            std::lock_guard lock(mutex_);
            reasons_.push_back(r);
        };
    }
    std::vector<std::string> all() const {
        std::lock_guard lock(mutex_);
        return reasons_;
    }

private:
    mutable std::mutex mutex_;  // guards reasons_
    std::vector<std::string> reasons_;
};

// QCoro::waitFor never returns from a task that throws, so the error is
// caught inside a coroutine and handed out.
struct StopOutcome {
    fs::path result;
    std::exception_ptr error;
};

QCoro::Task<StopOutcome> guardedStop(ScreenRecorder& recorder) {
    StopOutcome outcome;
    try {
        outcome.result = co_await recorder.stop();
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

template <class E>
E stopFailure(ScreenRecorder& recorder) {
    std::exception_ptr error = QCoro::waitFor(guardedStop(recorder)).error;
    if (!error) throw std::logic_error("stop succeeded");
    try {
        std::rethrow_exception(error);
    } catch (const E& e) {
        return e;
    }
}

// A screen on which nothing changes: one picture, then only idle ticks at
// 60 Hz on the host clock, until stopped.
class StillScreen {
public:
    explicit StillScreen(Rig& rig) : shared_(rig.stream), firstNs_(HostClock::nowNanoseconds()) {
        thread_ = std::thread([this] {
            test::FakeCaptureStream::deliver(*shared_, MediaTime(firstNs_, MediaTime::kDefaultTimescale));
            for (int64_t n = 1; !stopping_; ++n) {
                int64_t due = firstNs_ + n * 1'000'000'000LL / 60;
                while (!stopping_ && HostClock::nowNanoseconds() < due)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                if (!stopping_) {
                    test::FakeCaptureStream::deliverIdle(*shared_, MediaTime(due, MediaTime::kDefaultTimescale));
                    ++ticks_;
                }
            }
        });
    }
    ~StillScreen() { stop(); }
    // Returns once `seconds` more of still screen have been handed to the
    // recorder (the ticks keep their times on a late machine, they only come
    // in bursts).
    void feed(double seconds) {
        const int64_t until = ticks_ + int64_t(seconds * 60);
        ASSERT_TRUE(test::spinUntil([&] { return ticks_ >= until; }, 120000));
    }
    void stop() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // Host time of the only picture.
    double firstFrame() const { return MediaTime(firstNs_, MediaTime::kDefaultTimescale).seconds(); }

private:
    std::shared_ptr<test::FakeCaptureStream::Shared> shared_;
    const int64_t firstNs_;
    std::atomic<bool> stopping_{false};
    std::atomic<int64_t> ticks_{0};
    std::thread thread_;
};

// The frame count of the latest "stop: saved N frames" line.
int64_t lastSavedFrames() {
    Log::flush();
    std::ifstream in(Log::url());
    std::string line;
    int64_t frames = -1;
    const std::string needle = "stop: saved ";
    while (std::getline(in, line)) {
        auto at = line.find(needle);
        if (at != std::string::npos) frames = std::stoll(line.substr(at + needle.size()));
    }
    return frames;
}

int countLogLines(const std::string& needle) {
    Log::flush();
    std::ifstream in(Log::url());
    std::string line;
    int n = 0;
    while (std::getline(in, line))
        if (line.find(needle) != std::string::npos) ++n;
    return n;
}

}  // namespace

TEST(ScreenRecorder, CutsPausesOutAndWritesTracksInOrder) {
    test::TempDir dir;
    Rig rig;
    ScreenRecorder recorder(dir / "Take.mp4", rig.sources());
    EXPECT_EQ(recorder.workURL(), dir / ".Take.recording.mov");
    std::mutex timingMutex;  // guards reported
    std::vector<RecordingTiming> reported;
    recorder.onTimingChange = [&](const RecordingTiming& t) {
        std::lock_guard lock(timingMutex);
        reported.push_back(t);
    };
    CaptureOptions options;
    options.systemAudio = true;
    options.microphone = true;
    options.microphoneID = "usb-mic";
    QCoro::waitFor(recorder.start(smallDisplay(), options));
    EXPECT_EQ(recorder.pixelSize(), QSizeF(64, 36));
    EXPECT_EQ(recorder.audioTracks(), (std::vector<std::string>{"system", "mic"}));
    EXPECT_EQ(rig.micID, "usb-mic");

    recorder.pause();
    double pausedAt = *QCoro::waitFor(recorder.currentTiming()).pausedAt;
    // Sound before the first picture is not kept.
    tones(rig.system, pausedAt - 1.5, pausedAt - 1.0);
    test::FakeCaptureStream::deliverIdle(*rig.stream, at(pausedAt - 1.01));
    frames(rig, pausedAt - 1.0, pausedAt);
    tones(rig.system, pausedAt - 1.0, pausedAt);
    tones(rig.mic, pausedAt - 1.0, pausedAt);
    QThread::msleep(100);  // the pause's own length
    recorder.resume();
    RecordingTiming timing = QCoro::waitFor(recorder.currentTiming());
    ASSERT_EQ(timing.gaps.size(), 1u);
    double resumedAt = timing.gaps[0][1];
    ASSERT_GT(resumedAt, pausedAt);
    // Stamped inside the pause but arriving after it: dropped.
    frames(rig, pausedAt + 0.001, resumedAt);
    tones(rig.system, pausedAt + 0.001, resumedAt);
    frames(rig, resumedAt, resumedAt + 1.0);
    tones(rig.system, resumedAt, resumedAt + 1.0);
    tones(rig.mic, resumedAt, resumedAt + 1.0);

    // The stop reads the host clock as it is called.
    const double stopFrom = HostClock::now();
    auto stopping = recorder.stop();
    const double stopTo = HostClock::now();
    fs::path result = QCoro::waitFor(std::move(stopping));
    EXPECT_EQ(result, dir / "Take.mp4");
    EXPECT_FALSE(fs::exists(recorder.workURL()));
    MediaAsset asset = MediaAsset::open(result);
    auto video = asset.firstTrack(MediaTrack::Kind::video);
    ASSERT_TRUE(video);
    EXPECT_EQ(video->codec, "h264");
    auto audio = asset.tracks(MediaTrack::Kind::audio);
    ASSERT_EQ(audio.size(), 2u);
    EXPECT_EQ(audio[0].name, "system");
    EXPECT_EQ(audio[1].name, "mic");
    EXPECT_EQ(audio[0].codec, "aac");
    // Two seconds of picture and sound, nothing of the pause. The last
    // picture is held until the stop: on a machine too loaded to feed the
    // second of pictures within a second, the stop comes later and the
    // movie lasts until then.
    auto heldUntil = [&](double stopAt) { return std::max(2.0, 1.0 + (stopAt - resumedAt)); };
    EXPECT_GE(asset.duration().seconds(), heldUntil(stopFrom) - 0.06);
    EXPECT_LE(asset.duration().seconds(), heldUntil(stopTo) + 0.06);
    EXPECT_NEAR(audio[0].timeRange.duration.seconds(), 2.0, 0.06);

    std::lock_guard lock(timingMutex);
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.back(), timing);
    bool startReported = false;
    for (const auto& t : reported)
        if (t.start) {
            EXPECT_DOUBLE_EQ(*t.start, at(pausedAt - 1.0).seconds());
            startReported = true;
        }
    EXPECT_TRUE(startReported);
}

TEST(ScreenRecorder, TakeWithoutPicturesLeavesNothingBehind) {
    test::TempDir dir;
    Rig rig;
    ScreenRecorder recorder(dir / "Empty.mp4", rig.sources());
    CaptureOptions options;
    options.systemAudio = true;
    QCoro::waitFor(recorder.start(smallDisplay(), options));
    tones(rig.system, HostClock::now(), HostClock::now() + 0.5);
    test::FakeCaptureStream::deliverIdle(*rig.stream, at(HostClock::now()));
    EXPECT_EQ(stopFailure<RecorderError>(recorder).kind(), RecorderError::Kind::noOutput);
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(ScreenRecorder, StreamThatDoesNotAnswerStopDoesNotHoldTheTake) {
    test::TempDir dir;
    Rig rig;
    rig.stopDelay = 6;  // longer than the recorder waits
    ScreenRecorder recorder(dir / "Slow.mp4", rig.sources());
    QCoro::waitFor(recorder.start(smallDisplay(), CaptureOptions{}));
    double now = HostClock::now();
    frames(rig, now, now + 0.3);
    double before = HostClock::now();
    fs::path result = QCoro::waitFor(recorder.stop());
    EXPECT_LT(HostClock::now() - before, 5.5);
    EXPECT_TRUE(fs::exists(result));
}

TEST(ScreenRecorder, StreamEndingByItselfIsReportedOnlyBeforeStop) {
    test::TempDir dir;
    Rig rig;
    ScreenRecorder recorder(dir / "Ends.mp4", rig.sources());
    std::atomic<int> calls{0};
    std::string reason;
    recorder.onUnexpectedStop = [&](const std::string& r) {
        reason = r;
        ++calls;
    };
    QCoro::waitFor(recorder.start(smallDisplay(), CaptureOptions{}));
    recorder.update(QRectF(1, 2, 30, 20));
    EXPECT_EQ(rig.stream->lastSourceRect, QRectF(1, 2, 30, 20));
    ContentFilter other = smallDisplay();
    other.excludedWindows = {42};
    recorder.update(other);
    EXPECT_EQ(rig.stream->filter, other);
    double now = HostClock::now();
    frames(rig, now, now + 0.2);
    test::FakeCaptureStream::endByItself(*rig.stream, "The window was closed.");
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(reason, "The window was closed.");
    QCoro::waitFor(recorder.stop());
    EXPECT_EQ(calls.load(), 1);
}

// A sound input that ends while the recorder is still starting (the server
// went between the two inputs' starts) is reported once the start is done:
// the take must not go on silently without it.
TEST(ScreenRecorder, SoundInputEndingWhileStartingIsReportedOnceStarted) {
    struct EndsAtStart final : AudioSource {
        void start(const AudioFormat&, SampleHandler, EndHandler onEnd) override {
            if (onEnd) onEnd("The connection to the sound server was lost.");
        }
        void stop() override {}
    };
    test::TempDir dir;
    Rig rig;
    ScreenRecorder::Sources sources = rig.sources();
    sources.makeSystemAudio = [] { return std::make_unique<EndsAtStart>(); };
    ScreenRecorder recorder(dir / "Early.mp4", sources);
    const StopReasons reasons(recorder);
    CaptureOptions options;
    options.systemAudio = true;
    options.microphone = true;
    QCoro::waitFor(recorder.start(smallDisplay(), options));
    EXPECT_EQ(reasons.all(), std::vector<std::string>{"The connection to the sound server was lost."});
    double now = HostClock::now();
    frames(rig, now, now + 0.3);
    QCoro::waitFor(recorder.stop());
    EXPECT_EQ(reasons.all().size(), 1u) << "reported once";
}

// A sound input that ends by itself (its server went away) takes the path of
// the stream's own end: reported once, with its sentence, while the picture
// goes on until the take is stopped; the movie keeps the sound recorded up to
// the end.
TEST(ScreenRecorder, SoundInputEndingByItselfEndsTheTakeLikeTheStreamsEnd) {
    test::TempDir dir;
    Rig rig;
    ScreenRecorder recorder(dir / "Mute.mp4", rig.sources());
    const StopReasons reasons(recorder);
    CaptureOptions options;
    options.systemAudio = true;
    options.microphone = true;
    QCoro::waitFor(recorder.start(smallDisplay(), options));
    const std::string lost = "The connection to the sound server was lost.";
    const int before = countLogLines("stream stopped: " + lost);
    double now = HostClock::now();
    frames(rig, now, now + 0.5);
    tones(rig.system, now, now + 0.5);
    tones(rig.mic, now, now + 0.5);
    rig.mic->endByItself(lost);
    rig.system->endByItself(lost);
    frames(rig, now + 0.5, now + 1.0);
    EXPECT_EQ(reasons.all(), std::vector<std::string>{lost});
    EXPECT_EQ(countLogLines("stream stopped: " + lost) - before, 2);

    MediaAsset asset = MediaAsset::open(QCoro::waitFor(recorder.stop()));
    auto video = asset.firstTrack(MediaTrack::Kind::video);
    auto audio = asset.tracks(MediaTrack::Kind::audio);
    ASSERT_TRUE(video);
    ASSERT_EQ(audio.size(), 2u);
    EXPECT_GE(video->timeRange.duration.seconds(), 1.0 - 1.0 / 60 - 0.01);
    for (const auto& track : audio) EXPECT_NEAR(track.timeRange.duration.seconds(), 0.5, 0.06) << track.name;
}

TEST(ScreenRecorder, WriterFailingMidTakeEndsTheTakeOnceWithItsError) {
    test::TempDir dir;
    Rig rig;
    ScreenRecorder recorder(dir / "Full.mp4", rig.sources());
    std::atomic<int> calls{0};
    std::mutex reasonMutex;  // guards reason
    std::string reason;
    recorder.onUnexpectedStop = [&](const std::string& r) {
        std::lock_guard lock(reasonMutex);
        reason = r;
        ++calls;
    };
    QCoro::waitFor(recorder.start(smallDisplay(), CaptureOptions{}));
    int before = countLogLines("writer failed while recording");
    // The disk "fills up": writes past this size fail.
    signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 64 * 1024;
    setrlimit(RLIMIT_FSIZE, &small);
    double now = HostClock::now();
    for (int k = 0; k < 600 && calls.load() == 0; ++k) {
        test::FakeCaptureStream::deliver(*rig.stream, at(now + k / 60.0), (k * 37) % 255);
        QThread::msleep(3);  // paced like the frames above
    }
    frames(rig, now + 11, now + 11.2);  // more samples after the failure
    setrlimit(RLIMIT_FSIZE, &old);
    ASSERT_EQ(calls.load(), 1);
    {
        std::lock_guard lock(reasonMutex);
        EXPECT_EQ(reason.rfind("The video file couldn't be written: ", 0), 0u) << reason;
    }
    EXPECT_EQ(stopFailure<RecorderError>(recorder).kind(), RecorderError::Kind::writerFailed);
    EXPECT_EQ(countLogLines("writer failed while recording") - before, 1);
}

// The encoder falls behind at the stop: the pictures it has not taken yet
// wait for it past the writer's lag limit (half a second), which during the
// take would drop them. The stop keeps every picture taken before it.
TEST(ScreenRecorder, StopKeepsEveryPictureTakenBeforeItHoweverFarBehindTheEncoder) {
    test::TempDir dir;
    Rig rig;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> stalled{false};
    ScreenRecorder::Sources sources = rig.sources();
    sources.encoderStall = [&stalled, released] {
        stalled = true;
        released.wait();
    };
    ScreenRecorder recorder(dir / "Behind.mp4", sources);
    QCoro::waitFor(recorder.start(smallDisplay(), CaptureOptions{}));
    const double first = HostClock::now();
    constexpr int kPictures = 24;
    for (int k = 0; k < kPictures; ++k) {
        test::FakeCaptureStream::deliver(*rig.stream, at(first + k / 60.0), 40 + 5 * k);
        QCoro::waitFor(recorder.currentTiming());  // handed to the writer, so nothing drops behind the queue
    }
    ASSERT_TRUE(test::spinUntil([&] { return stalled.load(); }));
    // The backlog grows older than the limit before the stop.
    const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(700);
    test::spinUntil([&] { return std::chrono::steady_clock::now() >= due; });
    auto stopping = guardedStop(recorder);
    release.set_value();
    StopOutcome outcome = QCoro::waitFor(std::move(stopping));
    ASSERT_FALSE(outcome.error);

    int framesInMovie = 0;
    auto reader = TrackReader::firstOfKind(outcome.result, MediaTrack::Kind::video);
    while (reader.nextVideoFrame()) ++framesInMovie;
    // Every picture the recorder took, the last one held until the stop. A
    // loaded machine may leave some of the 24 behind the writer's full input
    // queue during the take, but never fewer than the queue holds.
    const int64_t saved = lastSavedFrames();
    EXPECT_EQ(framesInMovie, saved);
    EXPECT_GE(saved, 3) << "no backlog for the encoder";
}

// The child of KilledTakeLeavesAWorkMovieThatFinalizes: records into the
// folder it is given until it is killed.
KIVO_TEST_CHILD(RecordsUntilKilled) {
    const fs::path folder = argument;
    Rig rig;
    rig.realTime = true;
    auto* recorder = new ScreenRecorder(fs::path(folder) / "Killed.mp4", rig.sources());
    CaptureOptions options;
    options.systemAudio = true;
    QCoro::waitFor(recorder->start(smallDisplay(), options));
    test::pump(3.0);  // three seconds of recording before the kill
    std::ofstream(folder / "ready") << "1";
    test::pump(60);  // until killed
    return 0;
}

TEST(ScreenRecorder, KilledTakeLeavesAWorkMovieThatFinalizes) {
    test::TempDir dir;
    pid_t pid = test::startChild("RecordsUntilKilled", dir.path().string());
    ASSERT_GT(pid, 0);
    bool ready = test::spinUntil([&] { return fs::exists(dir / "ready"); }, 60000);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    ASSERT_TRUE(ready);
    fs::path work = ScreenRecorder::workURLFor(dir / "Killed.mp4");
    ASSERT_TRUE(fs::exists(work));
    WorkMovie::finalizeNow(work, dir / "Killed.mp4");
    MediaAsset asset = MediaAsset::open(dir / "Killed.mp4");
    EXPECT_TRUE(asset.firstTrack(MediaTrack::Kind::video));
    EXPECT_EQ(asset.tracks(MediaTrack::Kind::audio).size(), 1u);
    EXPECT_GT(asset.duration().seconds(), 1.0);
}

TEST(ScreenRecorder, StopOntoATakenNameKeepsBothFilesAndSaysWhere) {
    test::TempDir dir;
    Rig rig;
    ScreenRecorder recorder(dir / "Taken.mp4", rig.sources());
    QCoro::waitFor(recorder.start(smallDisplay(), CaptureOptions{}));
    double now = HostClock::now();
    frames(rig, now, now + 0.5);
    // Another file took the name while the take ran.
    std::ofstream(dir / "Taken.mp4") << "another recording";
    RecorderError error = stopFailure<RecorderError>(recorder);
    EXPECT_EQ(error.kind(), RecorderError::Kind::writerFailed);
    const std::string said = error.what();
    EXPECT_NE(said.find("\"Taken.mp4\" is already there"), std::string::npos) << said;
    EXPECT_NE(said.find("kept as \"Taken.mov\""), std::string::npos) << said;
    EXPECT_EQ(AtomicFile::read(dir / "Taken.mp4"), "another recording");
    EXPECT_FALSE(fs::exists(recorder.workURL()));
    MediaAsset kept = MediaAsset::open(dir / "Taken.mov");
    EXPECT_TRUE(kept.firstTrack(MediaTrack::Kind::video));
    EXPECT_GT(kept.duration().seconds(), 0.4);
}

// Also with a capture that takes a second to stop: it still hands over ticks
// meanwhile, and a repeat due then is after the command and stays out.
TEST(ScreenRecorderStillScreen, VideoLastsTheWholeTakeWithItsSound) {
    for (double stopDelay : {0.0, 1.0}) {
        SCOPED_TRACE("the capture stops " + std::to_string(stopDelay) + " s after the command");
        test::TempDir dir;
        Rig rig;
        rig.realTimeAudio = true;
        rig.stopDelay = stopDelay;
        ScreenRecorder recorder(dir / "Still.mp4", rig.sources());
        CaptureOptions options;
        options.systemAudio = true;
        QCoro::waitFor(recorder.start(smallDisplay(), options));
        StillScreen screen(rig);
        const double seconds = 1.5;
        screen.feed(seconds);
        RecordingTiming timing = QCoro::waitFor(recorder.currentTiming());
        double stopAt = HostClock::now();
        fs::path result = QCoro::waitFor(recorder.stop());
        screen.stop();

        // Repeated pictures leave the take's start where the only real one was.
        ASSERT_TRUE(timing.start);
        EXPECT_DOUBLE_EQ(*timing.start, screen.firstFrame());
        // The picture is written again while the screen stays still, and counted.
        EXPECT_GE(lastSavedFrames(), seconds / ScreenRecorder::kRepeatAfterSeconds / 2);
        MediaAsset asset = MediaAsset::open(result);
        auto video = asset.firstTrack(MediaTrack::Kind::video);
        auto audio = asset.tracks(MediaTrack::Kind::audio);
        ASSERT_TRUE(video);
        ASSERT_EQ(audio.size(), 1u);
        double take = stopAt - screen.firstFrame();
        EXPECT_NEAR(video->timeRange.end().seconds(), take, 1.0 / 60 + 0.02);
        EXPECT_NEAR(audio[0].timeRange.end().seconds(), video->timeRange.end().seconds(), 0.05);
    }
}

TEST(ScreenRecorderStillScreen, PauseIsCutFromPictureAndSound) {
    test::TempDir dir;
    Rig rig;
    rig.realTimeAudio = true;
    ScreenRecorder recorder(dir / "StillPaused.mp4", rig.sources());
    CaptureOptions options;
    options.systemAudio = true;
    QCoro::waitFor(recorder.start(smallDisplay(), options));
    StillScreen screen(rig);
    screen.feed(1);
    recorder.pause();
    screen.feed(1);  // longer than the repeat interval: nothing may be written meanwhile
    recorder.resume();
    screen.feed(1);
    RecordingTiming timing = QCoro::waitFor(recorder.currentTiming());
    double stopAt = HostClock::now();
    fs::path result = QCoro::waitFor(recorder.stop());
    screen.stop();

    ASSERT_EQ(timing.gaps.size(), 1u);
    double paused = timing.gaps[0][1] - timing.gaps[0][0];
    MediaAsset asset = MediaAsset::open(result);
    auto video = asset.firstTrack(MediaTrack::Kind::video);
    auto audio = asset.tracks(MediaTrack::Kind::audio);
    ASSERT_TRUE(video);
    ASSERT_EQ(audio.size(), 1u);
    double take = stopAt - screen.firstFrame() - paused;
    EXPECT_NEAR(video->timeRange.end().seconds(), take, 1.0 / 60 + 0.02);
    EXPECT_NEAR(audio[0].timeRange.end().seconds(), video->timeRange.end().seconds(), 0.05);
}

TEST(ScreenRecorderStillScreen, StopDuringAPauseEndsThePictureAtThePause) {
    test::TempDir dir;
    Rig rig;
    ScreenRecorder recorder(dir / "StillStopPaused.mp4", rig.sources());
    QCoro::waitFor(recorder.start(smallDisplay(), CaptureOptions{}));
    StillScreen screen(rig);
    screen.feed(1.5);
    recorder.pause();
    screen.feed(1);
    RecordingTiming timing = QCoro::waitFor(recorder.currentTiming());
    fs::path result = QCoro::waitFor(recorder.stop());
    screen.stop();

    ASSERT_TRUE(timing.pausedAt);
    auto video = MediaAsset::open(result).firstTrack(MediaTrack::Kind::video);
    ASSERT_TRUE(video);
    EXPECT_NEAR(video->timeRange.end().seconds(), *timing.pausedAt - screen.firstFrame(), 1.0 / 60 + 0.02);
}

// The child of KilledStillTakeKeepsPictureAndSoundUpToTheKill: records a
// still screen until it is killed, after saying how long the take had run
// when it got ready.
KIVO_TEST_CHILD(RecordsAStillScreenUntilKilled) {
    const fs::path folder = argument;
    Rig rig;
    rig.realTimeAudio = true;
    auto* recorder = new ScreenRecorder(fs::path(folder) / "Still.mp4", rig.sources());
    CaptureOptions options;
    options.systemAudio = true;
    QCoro::waitFor(recorder->start(smallDisplay(), options));
    auto* screen = new StillScreen(rig);
    QThread::msleep(7000);  // seven seconds of a still screen before the kill
    std::ofstream(folder / "ready.tmp") << HostClock::now() - screen->firstFrame();
    fs::rename(folder / "ready.tmp", folder / "ready");
    QThread::sleep(60);  // until killed
    return 0;
}

TEST(ScreenRecorderStillScreen, KilledStillTakeKeepsPictureAndSoundUpToTheKill) {
    test::TempDir dir;
    pid_t pid = test::startChild("RecordsAStillScreenUntilKilled", dir.path().string());
    ASSERT_GT(pid, 0);
    bool ready = test::spinUntil([&] { return fs::exists(dir / "ready"); }, 60000);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    ASSERT_TRUE(ready);
    double ranFor = 0;
    std::ifstream(dir / "ready") >> ranFor;
    ASSERT_GT(ranFor, 6.0);
    fs::path work = ScreenRecorder::workURLFor(dir / "Still.mp4");
    ASSERT_TRUE(fs::exists(work));
    WorkMovie::finalizeNow(work, dir / "Still.mp4");
    MediaAsset asset = MediaAsset::open(dir / "Still.mp4");
    auto video = asset.firstTrack(MediaTrack::Kind::video);
    auto audio = asset.tracks(MediaTrack::Kind::audio);
    ASSERT_TRUE(video);
    ASSERT_EQ(audio.size(), 1u);
    // Fragments close at key frames, at least every 2 s of picture, once the
    // encoder has handed out the key frame (about a dozen pictures later); the
    // fragment open at the kill is lost.
    EXPECT_GT(video->timeRange.end().seconds(), ranFor - 4.0);
    EXPECT_GT(audio[0].timeRange.end().seconds(), ranFor - 4.0);
}

TEST(ScreenRecorder, StartLineNamesSizeAreaSwitchesAndFile) {
    struct Row {
        std::optional<QRectF> area;
        bool system, mic;
        std::string line;
    };
    const Row rows[] = {
        {std::nullopt, true, false, "start 64x36 area=full systemAudio=true mic=false -> Full.mp4"},
        {QRectF(1.5, 2, 31, 20), false, true,
         "start 30x20 area=(1.5, 2, 31, 20) systemAudio=false mic=true -> Part.mp4"},
    };
    for (const Row& r : rows) {
        test::TempDir dir;
        Rig rig;
        ScreenRecorder recorder(dir / (r.area ? "Part.mp4" : "Full.mp4"), rig.sources());
        CaptureOptions options;
        options.sourceRect = r.area;
        options.systemAudio = r.system;
        options.microphone = r.mic;
        int before = countLogLines(r.line);
        QCoro::waitFor(recorder.start(smallDisplay(), options));
        EXPECT_EQ(countLogLines(r.line) - before, 1) << r.line;
        EXPECT_EQ(rig.stream->configuration.sourceRect, r.area);
    }
}

// The capture ticks the stream never made are told at the stop, on the stats
// line the take benchmark reads, which they alone bring about.
TEST(ScreenRecorder, StatsLineTellsTheTicksTheStreamNeverMade) {
    test::TempDir dir;
    Rig rig;
    rig.stream->missedTicks = 12;
    ScreenRecorder recorder(dir / "Missed.mp4", rig.sources());
    QCoro::waitFor(recorder.start(smallDisplay(), CaptureOptions{}));
    const double now = HostClock::now();
    frames(rig, now, now + 0.3);
    const int before = countLogLines("capture stats: ");
    QCoro::waitFor(recorder.stop());
    ASSERT_EQ(countLogLines("capture stats: ") - before, 1);
    Log::flush();
    std::ifstream in(Log::url());
    std::string line, stats;
    while (std::getline(in, line))
        if (auto at = line.find("capture stats: "); at != std::string::npos) stats = line.substr(at);
    EXPECT_TRUE(std::regex_match(stats, std::regex("capture stats: dropped [0-9]+ behind the queue, [0-9]+ behind the "
                                                   "encoder, [0-9]+ too late for the encoder, 12 ticks missed")))
        << stats;
}
