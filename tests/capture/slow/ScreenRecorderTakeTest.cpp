/*
 * Records a real X display with system sound and a microphone through one pause, then checks the
 * finished movie. A moving window supplies changing pictures while two child processes play
 * different tones into two sinks, one for each audio track. The movie's length is compared with
 * both the recorder's own timing and clock readings the test takes around the pause. Loudness is
 * read back through the ffmpeg command line, so the tracks are judged by an outside decoder.
 * Without a display or sound server the test is skipped.
 */
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>
#include <QTimer>
#include <fstream>

#include "capture/ScreenRecorder.h"
#include "doubles/FakeDesktop.h"
#include "doubles/TempDir.h"
#include "platform/HostClock.h"
#include "platform/ShareableContent.h"
#include "platform/media/MediaAsset.h"

extern char** environ;

using namespace kivo;
namespace fs = std::filesystem;

namespace {

// A tone played into a sink until stopped, by PID.
class Player {
public:
    Player(const std::string& sink, const fs::path& file) {
        std::string device = "--device=" + sink;
        std::vector<std::string> args{"paplay", device, file.string()};
        std::vector<char*> argv;
        // The pointers refer to the strings in args, so args must stay alive and unchanged until
        // the spawn call returns.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, "paplay", nullptr, nullptr, argv.data(), environ) != 0) pid_ = 0;
    }
    // Waiting after the signal reaps the child, so no zombie is left. A failed spawn left pid_ at
    // 0 and is skipped, since kill with 0 would signal the test's own process group.
    ~Player() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    // Tells that the spawn succeeded, not that the tone is still playing.
    bool running() const { return pid_ > 0; }

private:
    pid_t pid_ = 0;
};

// Mean loudness of one audio track in dB, from the ffmpeg command line.
double meanVolume(const fs::path& movie, int track, const fs::path& scratch) {
    fs::path out = scratch / ("volume" + std::to_string(track) + ".txt");
    test::runCommand("ffmpeg -nostats -i '" + movie.string() + "' -map 0:a:" + std::to_string(track) +
                     " -af volumedetect -f null - 2>'" + out.string() + "'");
    std::ifstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        auto at = line.find("mean_volume: ");
        // The label is 13 characters long; stod reads the number after it and stops at the unit,
        // so "mean_volume: -21.5 dB" gives -21.5.
        if (at != std::string::npos) return std::stod(line.substr(at + 13));
    }
    // No reading counts as far below any real loudness, so the caller's -30 dB check fails.
    return -1000;
}

bool haveSoundServer() {
    return test::runCommand("pactl info >/dev/null 2>&1") == 0;
}

}  // namespace

TEST(ScreenRecorderTake, DisplayTakeWithSoundAndAPauseMakesTheRightMovie) {
    if (!test::haveDisplay() || !haveSoundServer()) GTEST_SKIP() << "needs an X display and a sound server";
    test::TempDir dir;
    fs::path low = dir / "low.wav", high = dir / "high.wav";
    // Eight seconds outlast the six that the take and its pause last.
    ASSERT_EQ(test::runCommand("sox -n -r 48000 -c 2 '" + low.string() + "' synth 8 sine 440 vol 0.4"), 0);
    ASSERT_EQ(test::runCommand("sox -n -r 48000 -c 2 '" + high.string() + "' synth 8 sine 1500 vol 0.4"), 0);

    // Something moving in the captured area.
    test::SolidWindow mover(QRect(20, 20, 120, 90), QColor(220, 60, 30), "Mover");
    mover.show();
    int step = 0;
    QTimer timer;
    // The window stays inside the 640x360 source rectangle: its left edge reaches at most 499,
    // plus 120 wide is 619, and its top at most 259, plus 90 high is 349.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++step;
        mover.move(20 + (step * 7) % 480, 20 + (step * 3) % 240);
    });
    timer.start(30);
    ASSERT_TRUE(test::waitShown(mover));

    auto content = ShareableContent::current();
    ASSERT_FALSE(content.displays.empty());
    ScreenRecorder recorder(dir / "Take.mp4");
    CaptureOptions options;
    options.systemAudio = true;
    options.microphone = true;
    options.microphoneID = "mic";
    options.sourceRect = QRectF(0, 0, 640, 360);
    QCoro::waitFor(recorder.start(ContentFilter::displayExcluding(content.displays.front(), {}), options));
    // The test's own clock, apart from the recorder's timing: the players
    // below take a while to start, longer in a sanitized build.
    const double began = HostClock::now();
    EXPECT_EQ(recorder.pixelSize(), QSizeF(640, 360));
    Player system("system", low), mic("micsink", high);
    ASSERT_TRUE(system.running() && mic.running());

    // The take's own lengths: 2.5 s, a pause of 1 s, 2.5 s more.
    test::pump(2.5);
    const double pausedAt = HostClock::now();
    recorder.pause();
    test::pump(1.0);
    recorder.resume();
    const double resumedAt = HostClock::now();
    test::pump(2.5);
    // Read before the timing query and the stop, so the time those take is not counted as
    // recorded.
    double stoppedAt = HostClock::now();
    RecordingTiming timing = QCoro::waitFor(recorder.currentTiming());
    fs::path result = QCoro::waitFor(recorder.stop());
    timer.stop();

    ASSERT_TRUE(timing.start);
    ASSERT_EQ(timing.gaps.size(), 1u);
    // The pause is cut from the movie: about 6 s from start to stop less a 1 s gap leaves about 5
    // s.
    double expected = stoppedAt - *timing.start - (timing.gaps[0][1] - timing.gaps[0][0]);
    EXPECT_FALSE(fs::exists(recorder.workURL()));
    MediaAsset asset = MediaAsset::open(result);
    auto video = asset.firstTrack(MediaTrack::Kind::video);
    ASSERT_TRUE(video);
    EXPECT_EQ(video->codec, "h264");
    EXPECT_EQ(video->width, 640);
    auto audio = asset.tracks(MediaTrack::Kind::audio);
    ASSERT_EQ(audio.size(), 2u);
    EXPECT_EQ(audio[0].name, "system");
    EXPECT_EQ(audio[1].name, "mic");
    EXPECT_EQ(audio[0].codec, "aac");
    EXPECT_EQ(audio[1].codec, "aac");
    EXPECT_NEAR(asset.duration().seconds(), expected, 0.3);
    EXPECT_NEAR(asset.duration().seconds(), (pausedAt - began) + (stoppedAt - resumedAt), 0.5);
    // Both tracks carry the tones played into them.
    EXPECT_GT(meanVolume(result, 0, dir.path()), -30);
    EXPECT_GT(meanVolume(result, 1, dir.path()), -30);
}
