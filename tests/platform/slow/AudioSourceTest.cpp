#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "doubles/FakeDesktop.h"
#include "doubles/LogText.h"
#include "doubles/PrivateSoundServer.h"
#include "doubles/TempDir.h"
#include "doubles/Wait.h"
#include "platform/AudioSink.h"
#include "platform/AudioSource.h"
#include "platform/CaptureError.h"
#include "platform/HostClock.h"

extern char** environ;

using namespace kivo;
namespace fs = std::filesystem;

namespace {

bool haveSoundServer() {
    return test::runCommand("pactl info >/dev/null 2>&1") == 0;
}

// The log's lines about the sound server's connections written since `from`
// (a length of the log): why a connect failed is there, not in the
// sentence the user sees.
std::string soundLines(size_t from = 0) {
    std::istringstream lines(test::logText().substr(from));
    std::string line, picked;
    while (std::getline(lines, line))
        if (line.find(" sound: ") != std::string::npos) picked += line + "\n";
    return picked;
}

// A tone played into a sink until the test ends. The short latency keeps the
// null sink rendering in short blocks: a monitor that starts recording then
// hears it at once, not only when the block of up to two seconds the sink
// was in ends.
class TonePlayer {
public:
    TonePlayer(const std::string& sink, const std::string& file) {
        std::vector<std::string> args{"paplay", "--latency-msec=20", "--device=" + sink, file};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, "paplay", nullptr, nullptr, argv.data(), environ) != 0) pid_ = 0;
    }
    ~TonePlayer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    TonePlayer(const TonePlayer&) = delete;
    TonePlayer& operator=(const TonePlayer&) = delete;
    bool running() const { return pid_ > 0; }

private:
    pid_t pid_ = 0;
};

// PULSE_SERVER pointed at a socket whose queue of waiting connections is
// full, as a busy server's is: a connect to it is refused at once.
// takeConnections() puts the real server's socket at that path.
class FullServerQueue {
public:
    explicit FullServerQueue(const fs::path& dir) : path_(dir / "native") {
        fs::remove(path_);
        listener_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
        ready_ = listener_ >= 0 && bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 listen(listener_, 0) == 0;
        // Connections nobody takes, until the next one is refused.
        for (int i = 0; ready_ && i < 16; ++i) {
            int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
            if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                full_ = errno == EAGAIN;
                close(fd);
                break;
            }
            waiting_.push_back(fd);
        }
        setenv("PULSE_SERVER", ("unix:" + path_.string()).c_str(), 1);
    }
    ~FullServerQueue() {
        unsetenv("PULSE_SERVER");
        closeAll();
        fs::remove(path_);
    }
    bool full() const { return ready_ && full_; }
    void takeConnections(const fs::path& serverSocket) {
        closeAll();
        fs::remove(path_);
        fs::create_symlink(serverSocket, path_);
    }

private:
    void closeAll() {
        for (int fd : waiting_) close(fd);
        waiting_.clear();
        if (listener_ >= 0) close(listener_);
        listener_ = -1;
    }
    fs::path path_;
    int listener_ = -1;
    std::vector<int> waiting_;
    bool ready_ = false;
    bool full_ = false;
};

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
    // Recording runs before playback starts. A short latency, as TonePlayer's.
    ASSERT_EQ(test::runCommand("paplay --latency-msec=20 -d system '" + low +
                               "' & paplay --latency-msec=20 -d micsink '" + high + "'; wait"),
              0);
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
// come at any point of a start. Eight loops connect at once, more than the
// server's queue of waiting connections holds while it is held back: some
// connects are refused and tried again. Every round must end with nothing
// delivered after the last stop returned, and no abort on the way.
TEST_F(AudioSourceTest, StartsAndStopsOverAndOverAlsoWithAStopDuringTheStart) {
    std::string tone = (dir / "tone.wav").string();
    ASSERT_EQ(test::runCommand("sox -n -r 48000 -c 2 '" + tone + "' synth 60 sine 440 vol 0.3"), 0);
    TonePlayer system("system", tone), mic("micsink", tone);
    ASSERT_TRUE(system.running() && mic.running());
    const size_t logFrom = test::logText().size();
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
                failures.push_back("loop " + std::to_string(which) + " round " + std::to_string(round) + ": " +
                                   e.what());
            }
    };
    std::vector<std::thread> loops;
    for (int i = 0; i < kLoops; ++i) loops.emplace_back(loop, i);
    for (auto& t : loops) t.join();
    std::string refused;
    for (const auto& f : failures) refused += f + "\n";
    EXPECT_TRUE(failures.empty()) << refused << "The log of the connections:\n" << soundLines(logFrom);
    EXPECT_EQ(afterStop, 0) << "samples delivered after stop() returned";
    EXPECT_GT(delivered, 0);
}

TEST_F(AudioSourceTest, SinkOpensPlaysAndClosesOverAndOver) {
    // Silence played beside the sink keeps the null sink's blocks short: a
    // write past the sink's short queue then waits for the next 20 ms block,
    // not for the end of the two seconds an idle null sink renders at once.
    std::string quiet = (dir / "quiet.wav").string();
    ASSERT_EQ(test::runCommand("sox -n -r 48000 -c 2 '" + quiet + "' trim 0 60"), 0);
    TonePlayer keepAwake("system", quiet);
    ASSERT_TRUE(keepAwake.running());
    std::vector<float> silence(48000 / 50 * 2, 0.0f);  // 20 ms
    for (int round = 0; round < 10; ++round) {
        std::unique_ptr<AudioSink> sink = makeAudioSink();
        ASSERT_TRUE(sink);
        for (int i = 0; i <= round % 3; ++i) ASSERT_TRUE(sink->write(silence));
        EXPECT_GE(sink->latencySeconds(), 0);
        if (round % 2) sink->flush();
    }
}

namespace {

// The sound server's socket, or an empty path when it is not where a client
// looks first.
fs::path serverSocket() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !fs::exists(fs::path(runtime) / "pulse" / "native")) return {};
    return fs::path(runtime) / "pulse" / "native";
}

// Waits until the log (from `logFrom` on) says a connect was refused and
// will be tried again, or the connecting thread is over.
bool refusedOnce(size_t logFrom, const std::atomic<bool>& over) {
    test::spinUntil([&] { return over || soundLines(logFrom).find("trying again") != std::string::npos; });
    return soundLines(logFrom).find("trying again") != std::string::npos;
}

}  // namespace

// A busy server refuses connects for a moment (its queue of waiting
// connections is full); the sources and the sink ask again after a pause, and
// a stop during such a pause ends a source's start. Only a server that keeps
// refusing gets the user's sentence, with the server's reason in the log.
TEST_F(AudioSourceTest, ASourceAndTheSinkConnectOnceTheServerTakesConnectionsAgain) {
    const fs::path server = serverSocket();
    if (server.empty()) GTEST_SKIP() << "needs the sound server's socket in XDG_RUNTIME_DIR";
    for (bool sink : {false, true}) {
        SCOPED_TRACE(sink ? "sink" : "microphone");
        const size_t logFrom = test::logText().size();
        FullServerQueue queue(dir.path());
        ASSERT_TRUE(queue.full());
        auto source = SoundServer::microphone("mic");
        std::unique_ptr<AudioSink> output;
        std::atomic<bool> heard{false}, over{false};
        std::string error;
        std::thread opening([&] {
            try {
                if (sink)
                    output = makeAudioSink();
                else
                    source->start(AudioFormat{}, [&](const AudioBuffer&) { heard = true; });
            } catch (const std::exception& e) {
                error = e.what();
            }
            over = true;
        });
        bool refused = refusedOnce(logFrom, over);
        queue.takeConnections(server);
        opening.join();
        EXPECT_TRUE(refused) << soundLines(logFrom);
        EXPECT_EQ(error, "");
        if (sink) {
            ASSERT_TRUE(output) << soundLines(logFrom);
            EXPECT_TRUE(output->write(std::vector<float>(48000 / 50 * 2, 0.0f)));
        } else if (error.empty()) {
            EXPECT_TRUE(test::spinUntil([&] { return heard.load(); }));
            source->stop();
        }
        EXPECT_NE(soundLines(logFrom).find("connected at try"), std::string::npos) << soundLines(logFrom);
    }
}

TEST_F(AudioSourceTest, AStopWhileTheServerRefusesEndsTheStart) {
    if (serverSocket().empty()) GTEST_SKIP() << "needs the sound server's socket in XDG_RUNTIME_DIR";
    const size_t logFrom = test::logText().size();
    FullServerQueue queue(dir.path());
    ASSERT_TRUE(queue.full());
    auto source = SoundServer::systemAudio();
    std::atomic<int> delivered{0};
    std::atomic<bool> over{false};
    std::string error;
    std::thread starting([&] {
        try {
            source->start(AudioFormat{}, [&](const AudioBuffer&) { ++delivered; });
        } catch (const std::exception& e) {
            error = e.what();
        }
        over = true;
    });
    bool refused = refusedOnce(logFrom, over);
    source->stop();
    starting.join();
    EXPECT_TRUE(refused) << soundLines(logFrom);
    // Without the stop the start would have ended refused.
    EXPECT_EQ(error, "");
    EXPECT_EQ(delivered, 0);
    EXPECT_NE(test::logText().find("stopped while connecting", logFrom), std::string::npos);
}

TEST_F(AudioSourceTest, AServerThatKeepsRefusingGetsTheUsersSentenceAndItsReasonInTheLog) {
    if (serverSocket().empty()) GTEST_SKIP() << "needs the sound server's socket in XDG_RUNTIME_DIR";
    const size_t logFrom = test::logText().size();
    FullServerQueue queue(dir.path());
    ASSERT_TRUE(queue.full());
    auto source = SoundServer::microphone("mic");
    std::string refusal = "started against a server that refuses";
    try {
        source->start(AudioFormat{}, [](const AudioBuffer&) {});
    } catch (const CaptureError& e) {
        refusal = e.what();
    }
    EXPECT_EQ(refusal,
              "The sound server can't be reached. Check that PulseAudio or PipeWire is running for this user.");
    std::string lines = soundLines(logFrom);
    EXPECT_NE(lines.find("audio source mic: no connection to the server: Connection refused (context failed)"),
              std::string::npos)
        << lines;
    EXPECT_NE(lines.find("trying again"), std::string::npos) << lines;
    EXPECT_TRUE(SoundServer::microphones().empty());
}

// A server that goes away while a source records ends the recording with a
// sentence for the user; a source stopped as asked says nothing.
TEST(SoundServerGone, ARecordingSourceTellsWhyItEndedAndAStoppedOneStaysQuiet) {
    test::TempDir dir;
    test::PrivateSoundServer server(dir.path());
    if (!server.answers()) GTEST_SKIP() << "needs the pulseaudio program";
    std::mutex mutex;  // guards reasons
    std::vector<std::string> reasons;
    std::atomic<int> heard{0};
    auto onEnd = [&](const std::string& reason) {
        std::lock_guard lock(mutex);
        reasons.push_back(reason);
    };
    auto stopped = SoundServer::microphone("mic");
    stopped->start(
        AudioFormat{}, [](const AudioBuffer&) {}, onEnd);
    stopped->stop();
    auto system = SoundServer::systemAudio();
    auto mic = SoundServer::microphone("");
    system->start(
        AudioFormat{}, [&](const AudioBuffer&) { ++heard; }, onEnd);
    mic->start(
        AudioFormat{}, [&](const AudioBuffer&) { ++heard; }, onEnd);
    ASSERT_TRUE(test::spinUntil([&] { return heard > 0; }));
    const size_t logFrom = test::logText().size();
    server.kill();
    ASSERT_TRUE(test::spinUntil([&] {
        std::lock_guard lock(mutex);
        return reasons.size() >= 2;
    }));
    system->stop();
    mic->stop();
    std::lock_guard lock(mutex);
    EXPECT_EQ(reasons, std::vector<std::string>(2, "The connection to the sound server was lost."));
    const std::string log = test::logText().substr(logFrom);
    EXPECT_NE(log.find(" error audio source: @DEFAULT_MONITOR@ ended: "), std::string::npos) << log;
    EXPECT_NE(log.find(" error audio source: @DEFAULT_SOURCE@ ended: "), std::string::npos) << log;
}

// A device removed while a source records it (unplugged, its module
// unloaded) ends that recording with a sentence naming it: the server must
// not move the stream to another device, where it would go on recording
// something else under the device's name. A source on another device goes on.
TEST(SoundServerGone, ARemovedDeviceEndsItsRecordingAndNamesIt) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<AudioSource>()> source;
        std::string removed;  // the sink or source unloaded
        std::function<std::unique_ptr<AudioSource>()> bystander;
        std::string reason;
    };
    const Case cases[] = {
        {"a named microphone", [] { return SoundServer::microphone("mic"); }, "mic", SoundServer::systemAudio,
         "The microphone \"mic\" is no longer available."},
        {"the default microphone", [] { return SoundServer::microphone(""); }, "mic", SoundServer::systemAudio,
         "The microphone is no longer available."},
        {"the computer's sound, its sink removed", SoundServer::systemAudio, "system",
         [] { return SoundServer::microphone("mic"); }, "The computer's sound is no longer available."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        test::PrivateSoundServer server(dir.path());
        if (!server.answers()) GTEST_SKIP() << "needs the pulseaudio program";
        std::mutex mutex;  // guards reasons
        std::vector<std::string> reasons;
        std::atomic<int> heard{0}, heardBeside{0};
        auto source = c.source();
        auto bystander = c.bystander();
        source->start(
            AudioFormat{}, [&](const AudioBuffer&) { ++heard; },
            [&](const std::string& reason) {
                std::lock_guard lock(mutex);
                reasons.push_back(reason);
            });
        bystander->start(
            AudioFormat{}, [&](const AudioBuffer&) { ++heardBeside; },
            [&](const std::string& reason) {
                std::lock_guard lock(mutex);
                reasons.push_back("beside: " + reason);
            });
        ASSERT_TRUE(test::spinUntil([&] { return heard > 0 && heardBeside > 0; }));
        const size_t logFrom = test::logText().size();
        ASSERT_TRUE(server.removeDevice(c.removed));
        const bool ended = test::spinUntil(
            [&] {
                std::lock_guard lock(mutex);
                return !reasons.empty();
            },
            20000);
        // The other device still delivers.
        const int beside = heardBeside;
        EXPECT_TRUE(test::spinUntil([&] { return heardBeside > beside; }));
        source->stop();
        bystander->stop();
        std::lock_guard lock(mutex);
        EXPECT_TRUE(ended) << "still recording after its device was removed, " << heard << " chunks heard";
        EXPECT_EQ(reasons, std::vector<std::string>{c.reason});
        const std::string log = test::logText().substr(logFrom);
        EXPECT_NE(log.find(" ended: "), std::string::npos) << log;
        EXPECT_NE(log.find("(stream failed)"), std::string::npos) << log;
    }
}

// A connect is refused both when no server runs and when a running one is
// busy; the log tells the two apart, and only a server that is there is
// asked again. The user's sentence is the same.
TEST(SoundServerGone, NoSocketSaysNoServerRunsWhereARefusingSocketSaysRefused) {
    test::TempDir dir;
    // Put back after each case.
    auto saved = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    auto restore = [](const char* name, const std::optional<std::string>& value) {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    };
    const auto oldRuntime = saved("XDG_RUNTIME_DIR");
    const auto oldServer = saved("PULSE_SERVER");
    fs::create_directories(dir / "run");
    struct Case {
        const char* name;
        std::function<std::unique_ptr<FullServerQueue>()> arrange;
        std::string expected;
        bool tryAgain;
    };
    const Case cases[] = {
        {"PULSE_SERVER names a missing socket",
         [&] {
             setenv("PULSE_SERVER", ("unix:" + (dir / "gone" / "native").string()).c_str(), 1);
             return nullptr;
         },
         "no sound server is running (no socket at " + (dir / "gone" / "native").string() + ")", false},
        {"no socket in the runtime folder",
         [&] {
             unsetenv("PULSE_SERVER");
             setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
             return nullptr;
         },
         "no sound server is running (no socket at " + (dir / "run" / "pulse" / "native").string() + ")", false},
        {"a socket that refuses", [&] { return std::make_unique<FullServerQueue>(dir.path()); }, "Connection refused",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t logFrom = test::logText().size();
        std::unique_ptr<FullServerQueue> queue = c.arrange();
        if (queue) {
            ASSERT_TRUE(queue->full());
        }
        std::string error;
        try {
            SoundServer::microphone("mic")->start(AudioFormat{}, [](const AudioBuffer&) {});
        } catch (const CaptureError& e) {
            error = e.what();
        }
        EXPECT_EQ(error,
                  "The sound server can't be reached. Check that PulseAudio or PipeWire is running for this user.");
        EXPECT_EQ(makeAudioSink(), nullptr);
        queue.reset();
        restore("XDG_RUNTIME_DIR", oldRuntime);
        restore("PULSE_SERVER", oldServer);
        const std::string lines = test::logText().substr(logFrom);
        EXPECT_NE(lines.find("audio source mic: no connection to the server: " + c.expected), std::string::npos)
            << lines;
        EXPECT_NE(lines.find("player: no sound output, timing by the clock: " + c.expected), std::string::npos)
            << lines;
        EXPECT_EQ(lines.find("the server refused the connection") != std::string::npos, c.tryAgain) << lines;
        EXPECT_EQ(lines.find("no sound server is running") != std::string::npos, !c.tryAgain) << lines;
    }
}
