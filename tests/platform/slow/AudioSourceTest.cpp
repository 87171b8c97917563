#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "doubles/FakeDesktop.h"
#include "doubles/LogText.h"
#include "doubles/TempDir.h"
#include "platform/AudioSink.h"
#include "platform/AudioSource.h"
#include "platform/CaptureError.h"
#include "platform/HostClock.h"

using namespace kivo;

namespace {

bool haveSoundServer() {
    return test::runCommand("pactl info >/dev/null 2>&1") == 0;
}

struct Recording {
    std::mutex mutex;  // guards everything below
    std::vector<float> left;
    MediaTime nextExpected;
    double firstStamp = -1;
    int followers = 0;  // chunks after the first
    int runOn = 0;      // of those, the ones that start where the last one ended

    AudioSource::SampleHandler handler() {
        return [this](const AudioBuffer& b) {
            std::lock_guard lock(mutex);
            if (firstStamp < 0) firstStamp = b.time.seconds();
            if (nextExpected.isValid()) {
                ++followers;
                runOn += std::abs((b.time - nextExpected).seconds()) < 1e-6;
            }
            nextExpected = b.time + b.duration();
            for (int64_t i = 0; i < b.frameCount(); ++i) left.push_back(b.samples[size_t(i) * b.channels]);
        };
    }
};

// Power of one frequency (Goertzel), normalised by length.
double power(const std::vector<float>& x, double hz, int rate = 48000) {
    double k = 2 * std::cos(2 * M_PI * hz / rate), s1 = 0, s2 = 0;
    for (float v : x) {
        double s = v + k * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return (s1 * s1 + s2 * s2 - k * s1 * s2) / double(x.size() * x.size());
}

class AudioSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveSoundServer()) GTEST_SKIP() << "needs a sound server";
    }
    test::TempDir dir;
};

}  // namespace

TEST_F(AudioSourceTest, SystemAudioAndMicrophoneHearWhatIsPlayedIntoThem) {
    std::string low = (dir / "low.wav").string(), high = (dir / "high.wav").string();
    ASSERT_EQ(test::runCommand("sox -n -r 48000 -c 2 '" + low + "' synth 1.5 sine 440 vol 0.5"), 0);
    ASSERT_EQ(test::runCommand("sox -n -r 48000 -c 2 '" + high + "' synth 1.5 sine 1500 vol 0.5"), 0);

    Recording system, mic;
    auto systemSource = SoundServer::systemAudio();
    auto micSource = SoundServer::microphone("mic");
    double before = HostClock::now();
    systemSource->start(AudioFormat{}, system.handler());
    micSource->start(AudioFormat{}, mic.handler());
    // Recording runs before playback starts.
    ASSERT_EQ(test::runCommand("paplay -d system '" + low + "' & paplay -d micsink '" + high + "'; wait"), 0);
    micSource->stop();
    systemSource->stop();
    double after = HostClock::now();

    std::lock_guard a(system.mutex), b(mic.mutex);
    ASSERT_GT(system.left.size(), 48000u);
    ASSERT_GT(mic.left.size(), 48000u);
    EXPECT_GT(power(system.left, 440), 50 * power(system.left, 1500));
    EXPECT_GT(power(mic.left, 1500), 50 * power(mic.left, 440));
    // Stamps sit on the host clock and run on by the samples delivered. A
    // chunk starts afresh only where the server's delivery strayed from the
    // host clock (a null sink delivers unevenly while nothing plays into it,
    // a loaded machine holds the server back): how far is up to the machine,
    // that it stays the exception is up to the source.
    EXPECT_GT(system.firstStamp, before - 1.0);
    EXPECT_LT(system.firstStamp, after);
    for (Recording* r : {&system, &mic})
        EXPECT_GT(r->runOn * 2, r->followers) << r->runOn << " of " << r->followers << " chunks ran on";
}

TEST_F(AudioSourceTest, ListsMicrophonesWithoutMonitorsAndRefusesUnknownOnes) {
    auto devices = SoundServer::microphones();
    auto it = std::find_if(devices.begin(), devices.end(), [](const AudioDevice& d) { return d.id == "mic"; });
    ASSERT_NE(it, devices.end());
    EXPECT_EQ(it->name, "Microphone");
    for (const auto& d : devices) EXPECT_EQ(d.id.find(".monitor"), std::string::npos) << d.id;
    EXPECT_EQ(SoundServer::defaultMicrophoneID(), "mic");

    auto missing = SoundServer::microphone("no-such-microphone");
    try {
        missing->start(AudioFormat{}, [](const AudioBuffer&) {});
        FAIL() << "an unknown device started";
    } catch (const CaptureError& e) {
        EXPECT_NE(std::string(e.what()).find("no-such-microphone"), std::string::npos) << e.what();
    }
}

// Samples flow into the sources while they start and stop: a null sink's
// monitor delivers from the first moment, so the first read can come while
// start() still waits for the stream, the more likely the busier the machine
// (several loops side by side keep it busy). A stop from another thread may
// come at any point of a start. Every round must end with nothing delivered
// after the last stop returned, and no abort on the way.
TEST_F(AudioSourceTest, StartsAndStopsOverAndOverAlsoWithAStopDuringTheStart) {
    std::string tone = (dir / "tone.wav").string();
    ASSERT_EQ(test::runCommand("sox -n -r 48000 -c 2 '" + tone + "' synth 30 sine 440 vol 0.3"), 0);
    ASSERT_EQ(
        test::runCommand("(paplay -d system '" + tone + "' & paplay -d micsink '" + tone + "' &) >/dev/null 2>&1"), 0);
    std::atomic<int> delivered{0};
    std::atomic<int> afterStop{0};
    // A refused start is a failure of the test, not an exception that ends
    // the program from a loop thread.
    std::mutex failuresMutex;
    std::vector<std::string> failures;
    constexpr int kLoops = 8, kRounds = 60;
    auto loop = [&](int which) {
        for (int round = 0; round < kRounds; ++round) try {
            auto source = (round + which) % 2 ? SoundServer::systemAudio() : SoundServer::microphone("mic");
            std::atomic<bool> over{false};
            std::atomic<bool> heard{false};
            auto handler = [&](const AudioBuffer&) {
                ++delivered;
                heard = true;
                if (over) ++afterStop;
            };
            if (round % 3 == 2) {
                // A stop racing the start, at a different moment every round.
                std::thread stopper([&source, round] {
                    std::this_thread::sleep_for(std::chrono::microseconds(300 * (round % 20)));
                    source->stop();
                });
                // A refused start is reported below, not a crash on a
                // stopper still running.
                try {
                    source->start(AudioFormat{}, handler);
                } catch (...) {
                    stopper.join();
                    throw;
                }
                stopper.join();
            } else {
                source->start(AudioFormat{}, handler);
                // Some rounds run until samples flow, however long a busy
                // machine takes to deliver the first.
                if (round % 3 == 1)
                    for (int wait = 0; wait < 1000 && !heard; ++wait)
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            source->stop();
            over = true;
            source.reset();
        } catch (const std::exception& e) {
            std::lock_guard lock(failuresMutex);
            failures.push_back("loop " + std::to_string(which) + " round " + std::to_string(round) + ": " + e.what());
        }
    };
    std::vector<std::thread> loops;
    for (int i = 0; i < kLoops; ++i) loops.emplace_back(loop, i);
    for (auto& t : loops) t.join();
    EXPECT_TRUE(failures.empty()) << failures.front() << "\nThe log's end:\n"
                                  << test::logText().substr(test::logText().size() > 1500 ? test::logText().size() - 1500 : 0);
    EXPECT_EQ(afterStop, 0) << "samples delivered after stop() returned";
    EXPECT_GT(delivered, 0);
}

TEST_F(AudioSourceTest, SinkOpensPlaysAndClosesOverAndOver) {
    std::vector<float> silence(48000 / 50 * 2, 0.0f);  // 20 ms
    for (int round = 0; round < 10; ++round) {
        std::unique_ptr<AudioSink> sink = makeAudioSink();
        ASSERT_TRUE(sink);
        for (int i = 0; i <= round % 3; ++i) ASSERT_TRUE(sink->write(silence));
        EXPECT_GE(sink->latencySeconds(), 0);
        if (round % 2) sink->flush();
    }
}
