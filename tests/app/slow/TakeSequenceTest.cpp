// Whole takes with the real recorder on the suite's X display and its
// PulseAudio null sinks. Countdowns are off except where they are the point.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "../AppFakes.h"
#include "app/AppState.h"
#include "app/CameraBubbleAdapter.h"
#include "app/RecordingHUD.h"
#include "capture/CameraBubble.h"
#include "doubles/FakeCameraSource.h"
#include "doubles/FakeDesktop.h"
#include "doubles/PrivateSoundServer.h"
#include "doubles/TakeFakes.h"
#include "doubles/TempDir.h"
#include "doubles/UnfinishedMovie.h"
#include "library/LibraryStore.h"
#include "library/TakeFiles.h"
#include "model/EventLog.h"
#include "model/ProjectFiles.h"
#include "platform/Log.h"
#include "platform/SettingsStore.h"
#include "platform/UserText.h"
#include "platform/media/MediaAsset.h"
#include "take/DiskSpaceWatch.h"
#include "take/TakeController.h"

using namespace kivo;
namespace fs = std::filesystem;

namespace {

bool onDisplay() {
    return QGuiApplication::platformName() == "xcb";
}

// A window that moves and changes colour ten times a second, so that the
// display capture has new frames to write.
struct Blinker {
    test::SolidWindow window{QRect(200, 200, 320, 240), Qt::red, "Blinker"};
    QTimer timer;
    int n = 0;
    explicit Blinker(int intervalMs = 100) {
        window.show();
        QObject::connect(&timer, &QTimer::timeout, [this] {
            ++n;
            window.setColour(n % 2 ? Qt::blue : Qt::yellow);
            window.move(200 + (n % 2) * 40, 200);
        });
        timer.start(intervalMs);
    }
};

struct Take {
    test::TempDir dir;
    test::FileQueueDrain drain;
    fs::path library = dir / "KIVO";
    SettingsStore settings{dir / "KIVO.conf"};
    test::FakeSourceCatalog sources;
    test::FakeBubble bubble;
    std::optional<int64_t> freeBytes = 50'000'000'000;
    test::FakePrompts* prompts = nullptr;
    std::unique_ptr<AppState> state;
    std::vector<Phase> phases;
    std::vector<fs::path> ready;

    // The bubble the state drives: the fake by default.
    CameraBubbleControl* bubbleControl = &bubble;

    Take() { make(); }
    explicit Take(CameraBubbleControl& control) : bubbleControl(&control) { make(); }
    void make() {
        state = std::make_unique<AppState>(settings, sources, *bubbleControl, library);
        auto& take = state->take();
        auto fake = std::make_unique<test::FakePrompts>();
        prompts = fake.get();
        take.setPrompts(std::move(fake));
        take.setDiskSpace(std::make_unique<test::FakeDiskSpace>(&freeBytes));
        take.cameraPresent = [] { return true; };
        take.onRecordingReady = [this](const fs::path& movie, bool) { ready.push_back(movie); };
        QObject::connect(state.get(), &PanelState::phaseChanged, [this] { phases.push_back(state->phase()); });
        state->editChoices([&](PanelChoices& c) {
            c.mode = RecordMode::screen;
            c.countdown = false;
            c.useSystemAudio = true;
            c.useMicrophone = true;
            c.quality = Quality::hd1080;
        });
    }
    bool startAndWaitForRecording() {
        state->startRecording();
        return test::spinUntil([&] { return state->phase() == Phase::recording(); });
    }
    bool waitIdle() {
        return test::spinUntil([&] { return state->phase() == Phase::idle() && !state->take().startRunning(); },
                               120000);
    }
    // Waits until the work movie holds this much of the take, with sound on
    // this many tracks, as recovery would find it: the take is well under
    // way, so a stop keeps a movie (a take stopped before any picture reached
    // the disk is removed as empty). On a busy machine the first pictures may
    // take a while, and a sound server's first sound longer still. Each
    // picture reaches the file at once, so the file's size says little.
    bool waitUntilOnDisk(double seconds = 0.5, int audioTracks = 0) {
        const fs::path movie = state->take().recordingURL();
        const fs::path work = library / ("." + movie.stem().string() + ".recording.mov");
        QElapsedTimer sinceLook;
        return test::spinUntil([&] {
            if (sinceLook.isValid() && sinceLook.elapsed() < 100) return false;
            sinceLook.start();
            const test::UnfinishedMovie held = test::UnfinishedMovie::read(work);
            return held.seconds >= seconds && held.audioTracks >= audioTracks;
        });
    }
    // Every name in the library folder, hidden ones too, sorted.
    std::vector<std::string> names() {
        std::vector<std::string> out;
        std::error_code ec;
        for (fs::directory_iterator it(library, ec), end; !ec && it != end; it.increment(ec))
            out.push_back(it->path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<std::string> names(const fs::path& folder) {
        std::vector<std::string> out;
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            out.push_back(it->path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

std::string logText() {
    Log::flush();
    std::ifstream in(Log::url());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The partial files among a project folder's names.
std::vector<std::string> partials(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (const auto& name : names)
        if (name.find(".partial.") != std::string::npos) out.push_back(name);
    return out;
}

// Sound packets already in a work movie: its fragments are readable while the
// take goes on, and the first may close before any sound reached the writer.
size_t soundPackets(const fs::path& movie) {
    const std::string command =
        "ffprobe -v error -select_streams a -show_entries packet=pts -of csv=p=0 '" + movie.string() + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return 0;
    size_t lines = 0;
    for (int c; (c = fgetc(pipe)) != EOF;)
        if (c == '\n') ++lines;
    pclose(pipe);
    return lines;
}

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The disk as good as full while it lives: any file write past `bytes`
// fails (EFBIG), as writes fail on a full disk.
class DiskFull {
public:
    explicit DiskFull(uintmax_t bytes) {
        std::signal(SIGXFSZ, SIG_IGN);  // a failed write, not the end of the process
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit small = old_;
        small.rlim_cur = rlim_t(bytes);
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~DiskFull() { setrlimit(RLIMIT_FSIZE, &old_); }
    DiskFull(const DiskFull&) = delete;
    DiskFull& operator=(const DiskFull&) = delete;

private:
    rlimit old_{};
};

}  // namespace

TEST(TakeSequence, CountdownPauseAndStopLeaveOneRecordingWithItsLog) {
    if (!onDisplay()) GTEST_SKIP() << "needs the X display";
    Blinker blinker;
    Take t;
    t.state->editChoices([&](PanelChoices& c) { c.countdown = true; });
    ASSERT_TRUE(t.startAndWaitForRecording());
    const fs::path movie = t.state->take().recordingURL();
    EXPECT_TRUE(t.state->take().diskWatchRunning());
    ASSERT_TRUE(t.waitUntilOnDisk(0.5, 2));
    t.state->togglePause();
    EXPECT_EQ(t.state->phase(), Phase::paused());
    test::pump(0.4);  // the pause's length
    t.state->togglePause();
    test::pump(0.8);  // and more recording after it
    t.state->stopRecording();
    EXPECT_EQ(t.state->phase(), Phase::finishing());
    EXPECT_FALSE(t.state->take().diskWatchRunning());
    // A second stop while finishing is ignored.
    t.state->stopRecording();
    ASSERT_TRUE(t.waitIdle());
    ASSERT_TRUE(test::spinUntil([&] { return !t.ready.empty(); }));

    EXPECT_EQ(t.phases,
              (std::vector<Phase>{Phase::countdown(3), Phase::countdown(2), Phase::countdown(1), Phase::recording(),
                                  Phase::paused(), Phase::recording(), Phase::finishing(), Phase::idle()}));
    EXPECT_EQ(t.ready, std::vector<fs::path>{movie});
    EXPECT_EQ(movie.extension(), ".mp4");
    const std::string base = movie.stem().string();
    EXPECT_EQ(t.names(), (std::vector<std::string>{base + ".kivo", base + ".mp4"}));
    EXPECT_EQ(partials(t.names(ProjectFiles::folder(movie))), std::vector<std::string>{});
    EXPECT_TRUE(fs::exists(ProjectFiles::folder(movie) / ProjectFiles::eventsFile));
    auto facts = QCoro::waitFor(TakeFiles::load(movie));
    EXPECT_EQ(facts.audioTracks, 2);
    EXPECT_EQ(facts.size, QSizeF(1920, 1080));
    auto log = EventLog::load(ProjectFiles::folder(movie) / ProjectFiles::eventsFile);
    ASSERT_TRUE(log);
    EXPECT_EQ(log->audioTracks, (std::vector<std::string>{"system", "mic"}));
    EXPECT_FALSE(log->cursorInVideo);
    EXPECT_GT(log->duration, 0);
    EXPECT_EQ(t.state->hud().toastText(), QString::fromUtf8("Saved — sign in to get share links"));
    EXPECT_EQ(t.state->take().library().selection(), std::optional<fs::path>(movie));
}

TEST(TakeSequence, CancelAsksAndAConfirmedDiscardLeavesNothing) {
    if (!onDisplay()) GTEST_SKIP() << "needs the X display";
    Blinker blinker;
    Take t;
    ASSERT_TRUE(t.startAndWaitForRecording());
    test::pump(0.5);  // a take of some length, recorded on purpose
    t.prompts->discard = false;
    t.state->cancelRecording();
    EXPECT_EQ(t.prompts->discardQuestions, 1);
    EXPECT_EQ(t.state->phase(), Phase::recording());
    t.prompts->discard = true;
    t.state->cancelRecording();
    EXPECT_EQ(t.state->phase(), Phase::finishing());
    ASSERT_TRUE(t.waitIdle());
    EXPECT_TRUE(t.names().empty()) << t.names().front();
    EXPECT_TRUE(t.ready.empty());
}

TEST(TakeSequence, RestartThrowsTheTakeAwayAndStartsAnother) {
    if (!onDisplay()) GTEST_SKIP() << "needs the X display";
    Blinker blinker;
    Take t;
    ASSERT_TRUE(t.startAndWaitForRecording());
    const fs::path first = t.state->take().recordingURL();
    test::pump(0.5);  // a take of some length, recorded on purpose
    t.state->restartRecording();
    EXPECT_EQ(t.prompts->discardQuestions, 0);
    // The new take may reuse the name: the first one's files are gone by then.
    ASSERT_TRUE(test::spinUntil([&] {
        return std::count(t.phases.begin(), t.phases.end(), Phase::recording()) == 2 &&
               t.state->phase() == Phase::recording();
    }));
    EXPECT_FALSE(fs::exists(ProjectFiles::folder(first) / "events.json"));
    const fs::path second = t.state->take().recordingURL();
    ASSERT_TRUE(t.waitUntilOnDisk());
    t.state->stopRecording();
    ASSERT_TRUE(t.waitIdle());
    const std::string base = second.stem().string();
    EXPECT_EQ(t.names(), (std::vector<std::string>{base + ".kivo", base + ".mp4"}));
}

TEST(TakeSequence, ClosingTheRecordedWindowFinishesAndKeepsTheTake) {
    if (!onDisplay()) GTEST_SKIP() << "needs the X display";
    Take t;
    auto window = std::make_unique<test::SolidWindow>(QRect(300, 150, 480, 320), Qt::darkGreen, "Recorded window");
    window->show();
    ASSERT_TRUE(test::spinUntil([&] {
        try {
            return ShareableContent::current().window(window->windowID()) != nullptr;
        } catch (...) {
            return false;
        }
    }));
    t.state->editChoices([&](PanelChoices& c) {
        c.sourceKind = SourceKind::window;
        c.windowID = window->windowID();
    });
    ASSERT_TRUE(t.startAndWaitForRecording());
    EXPECT_TRUE(t.state->take().followingWindow());
    const fs::path movie = t.state->take().recordingURL();
    ASSERT_TRUE(t.waitUntilOnDisk());
    window.reset();  // the source goes away
    ASSERT_TRUE(t.waitIdle());
    ASSERT_TRUE(test::spinUntil([&] { return !t.ready.empty(); }));
    EXPECT_EQ(t.ready.front(), movie);
    EXPECT_TRUE(fs::exists(movie));
    EXPECT_TRUE(fs::exists(ProjectFiles::folder(movie) / ProjectFiles::eventsFile));
    EXPECT_TRUE(t.prompts->failures.empty());
    EXPECT_FALSE(t.state->take().followingWindow());
}

// The sound server goes away in the middle of a take (killed, as in a
// crash), or one of the take's sound devices does (unplugged): the take ends
// by itself and is saved with the picture and the sound recorded until then,
// and the user is told why. A removed device's recording is never moved to
// another device to go on there.
TEST(TakeSequence, LosingTheSoundServerOrADeviceEndsTheTakeAndKeepsWhatWasRecorded) {
    if (!onDisplay()) GTEST_SKIP() << "needs the X display";
    struct Case {
        const char* name;
        std::function<bool(test::PrivateSoundServer&)> lose;
        std::string reason;
    };
    const Case cases[] = {
        {"the server killed",
         [](test::PrivateSoundServer& server) {
             server.kill();
             return true;
         },
         "The connection to the sound server was lost."},
        {"the microphone removed", [](test::PrivateSoundServer& server) { return server.removeDevice("mic"); },
         "The microphone is no longer available."},
        {"the system sink removed", [](test::PrivateSoundServer& server) { return server.removeDevice("system"); },
         "The computer's sound is no longer available."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir soundFolder;
        test::PrivateSoundServer server(soundFolder.path());
        if (!server.answers()) GTEST_SKIP() << "needs the pulseaudio program";
        Blinker blinker;
        Take t;  // the computer's sound and the default microphone
        ASSERT_TRUE(t.startAndWaitForRecording());
        const fs::path movie = t.state->take().recordingURL();
        ASSERT_TRUE(t.waitUntilOnDisk(1.0, 2));
        ASSERT_TRUE(c.lose(server));
        const bool ended = test::spinUntil([&] { return t.state->phase() == Phase::idle(); }, 30000);
        if (!ended) t.state->stopRecording();  // still recording: the failure below says so
        ASSERT_TRUE(test::spinUntil([&] { return !t.ready.empty(); }));
        EXPECT_TRUE(ended) << "the take went on after losing " << c.name;
        EXPECT_EQ(t.ready.front(), movie);
        EXPECT_TRUE(t.prompts->failures.empty());
        EXPECT_EQ(t.state->hud().toastText().toStdString(), c.reason + " Recording stopped and saved.");
        EXPECT_TRUE(fs::exists(ProjectFiles::folder(movie) / ProjectFiles::eventsFile));
        EXPECT_NE(logText().find("stream stopped: " + c.reason), std::string::npos);

        MediaAsset asset = MediaAsset::open(movie);
        auto video = asset.firstTrack(MediaTrack::Kind::video);
        auto audio = asset.tracks(MediaTrack::Kind::audio);
        ASSERT_TRUE(video);
        ASSERT_EQ(audio.size(), 2u);
        EXPECT_GE(video->timeRange.duration.seconds(), 1.0);
        for (const auto& track : audio) {
            // The second on the disk before the loss is kept; the sound ends with the take.
            EXPECT_GE(track.timeRange.end().seconds(), 0.9) << track.name;
            EXPECT_LE(track.timeRange.end().seconds(), video->timeRange.end().seconds() + 0.1) << track.name;
        }
    }
}

// No sound server and the computer's sound on (the microphone off): the start
// ends before the countdown, and the user reads why once, in the error line.
TEST(TakeSequence, WithoutASoundServerATakeWithTheComputersSoundEndsBeforeItsCountdown) {
    if (!onDisplay()) GTEST_SKIP() << "needs the X display";
    test::TempDir nowhere;
    struct PointedAway {
        std::optional<std::string> old;
        explicit PointedAway(const fs::path& socket) {
            if (const char* value = std::getenv("PULSE_SERVER")) old = value;
            setenv("PULSE_SERVER", ("unix:" + socket.string()).c_str(), 1);
        }
        ~PointedAway() {
            if (old)
                setenv("PULSE_SERVER", old->c_str(), 1);
            else
                unsetenv("PULSE_SERVER");
        }
    } away(nowhere / "native");
    Take t;
    t.state->editChoices([&](PanelChoices& c) {
        c.useMicrophone = false;
        c.countdown = true;
    });
    t.state->startRecording();
    ASSERT_TRUE(t.waitIdle());
    EXPECT_EQ(t.phases, std::vector<Phase>{});
    EXPECT_TRUE(t.prompts->failures.empty());
    EXPECT_EQ(t.state->lastError(), std::optional<std::string>(UserText::soundServerUnreachable));
    EXPECT_TRUE(t.names().empty()) << t.names().front();
}

TEST(TakeSequence, AFailedStartRemovesTheWorkMovieAndTheNewProjectFolder) {
    if (!onDisplay()) GTEST_SKIP() << "needs the X display";
    Take t;
    // Opens in the check, not in the recorder: the recorder's start fails.
    t.state->take().setMicrophoneCheck([](std::string) -> QCoro::Task<bool> { co_return true; });
    t.state->editChoices([&](PanelChoices& c) { c.microphoneID = "no-such-microphone"; });
    t.state->startRecording();
    ASSERT_TRUE(t.waitIdle());
    ASSERT_EQ(t.prompts->failures.size(), 1u);
    EXPECT_EQ(t.state->lastError(), std::optional<std::string>(t.prompts->failures.front()));
    EXPECT_TRUE(t.names().empty()) << t.names().front();
    EXPECT_FALSE(t.state->take().diskWatchRunning());
}

TEST(TakeSequence, AnUnmeasurableMovieGetsTheRecordersOwnLength) {
    if (!onDisplay()) GTEST_SKIP() << "needs the X display";
    Blinker blinker;
    Take t;
    t.state->take().movieProbe = [](fs::path) -> QCoro::Task<TakeFiles::MovieFacts> {
        throw MediaError("unreadable");
        co_return TakeFiles::MovieFacts{};
    };
    ASSERT_TRUE(t.startAndWaitForRecording());
    const fs::path movie = t.state->take().recordingURL();
    ASSERT_TRUE(t.waitUntilOnDisk());
    t.state->stopRecording();
    ASSERT_TRUE(t.waitIdle());
    auto log = EventLog::load(ProjectFiles::folder(movie) / ProjectFiles::eventsFile);
    ASSERT_TRUE(log);
    // Not 0: the length the recorder wrote, which is the movie's.
    EXPECT_GT(log->duration, 0);
    auto facts = QCoro::waitFor(TakeFiles::load(movie));
    EXPECT_NEAR(log->duration, facts.duration, 0.1);
    EXPECT_EQ(partials(t.names(ProjectFiles::folder(movie))), std::vector<std::string>{});
    EXPECT_TRUE(fs::exists(ProjectFiles::folder(movie) / ProjectFiles::eventsFile));
}

TEST(TakeSequence, AnEventLogThatCannotBeSavedKeepsThePartialFiles) {
    if (!onDisplay()) GTEST_SKIP() << "needs the X display";
    Blinker blinker;
    Take t;
    ASSERT_TRUE(t.startAndWaitForRecording());
    const fs::path movie = t.state->take().recordingURL();
    // A folder where events.json should go: the save fails.
    fs::create_directories(ProjectFiles::folder(movie) / ProjectFiles::eventsFile / "x");
    ASSERT_TRUE(t.waitUntilOnDisk());
    t.state->stopRecording();
    ASSERT_TRUE(t.waitIdle());
    const auto inFolder = t.names(ProjectFiles::folder(movie));
    EXPECT_NE(std::find(inFolder.begin(), inFolder.end(), "timing.partial.json"), inFolder.end());
    EXPECT_NE(std::find(inFolder.begin(), inFolder.end(), "events.partial.jsonl"), inFolder.end());
    EXPECT_NE(logText().find("events: couldn't save: "), std::string::npos);
    EXPECT_TRUE(fs::exists(movie));
}

TEST(TakeSequence, AFailedStopStillEndsTheLogAndDescribesTheKeptMovie) {
    if (!onDisplay()) GTEST_SKIP() << "needs the X display";
    Blinker blinker;
    Take t;
    ASSERT_TRUE(t.startAndWaitForRecording());
    const fs::path movie = t.state->take().recordingURL();
    // Something in the way of the final file: the conversion to MP4 fails and
    // the movie is kept as .mov.
    fs::create_directories(movie / "in the way");
    ASSERT_TRUE(t.waitUntilOnDisk());
    t.state->stopRecording();
    ASSERT_TRUE(t.waitIdle());
    ASSERT_EQ(t.prompts->failures.size(), 1u);
    fs::path kept = movie;
    kept.replace_extension("mov");
    EXPECT_TRUE(fs::exists(kept));
    auto log = EventLog::load(ProjectFiles::folder(movie) / ProjectFiles::eventsFile);
    ASSERT_TRUE(log);
    EXPECT_GT(log->duration, 0);
    EXPECT_TRUE(t.ready.empty());
}

TEST(TakeSequence, AConfirmedDiscardRemovesEverythingEvenWhenTheStopFails) {
    if (!onDisplay()) GTEST_SKIP() << "needs the X display";
    Blinker blinker;
    Take t;
    ASSERT_TRUE(t.startAndWaitForRecording());
    const fs::path movie = t.state->take().recordingURL();
    fs::create_directories(movie / "in the way");
    test::pump(0.6);  // a take of some length, recorded on purpose
    t.state->cancelRecording();
    ASSERT_TRUE(t.waitIdle());
    fs::remove_all(movie);  // the test's own obstacle
    EXPECT_TRUE(t.names().empty()) << t.names().front();
    EXPECT_TRUE(t.prompts->failures.empty());
}

TEST(TakeSequence, AKilledTakeIsRecoveredOnceWithItsTrackNames) {
    if (!onDisplay()) GTEST_SKIP() << "needs the X display";
    // A picture that changes every frame: the work movie's first fragment
    // ends at the second key frame.
    Blinker blinker(15);
    Take t;
    t.state->editChoices([&](PanelChoices& c) { c.useSystemAudio = false; });  // the microphone alone: one track
    ASSERT_TRUE(t.startAndWaitForRecording());
    const fs::path movie = t.state->take().recordingURL();
    const fs::path work = t.library / ("." + movie.stem().string() + ".recording.mov");
    // Fragments on disk that carry pictures and the microphone's sound, so the
    // recovered movie has the track whose name is checked.
    ASSERT_TRUE(test::spinUntil(
        [&] {
            std::error_code ec;
            return fs::file_size(work, ec) > 20'000 && !ec && soundPackets(work) >= 10;
        },
        60000));
    // The process goes away mid-take: nothing is stopped or finished.
    t.state.reset();
    auto hidden = t.names();
    ASSERT_NE(std::find(hidden.begin(), hidden.end(), "." + movie.stem().string() + ".recording.mov"), hidden.end());

    t.make();
    const size_t before = count(logText(), "recovered " + movie.filename().string());
    // Two passes asked for at once: the second waits and finds nothing left.
    auto first = t.state->recoverInterruptedRecordings();
    auto second = t.state->recoverInterruptedRecordings();
    QCoro::waitFor(std::move(first));
    QCoro::waitFor(std::move(second));
    const std::string text = logText();
    EXPECT_EQ(count(text, "recovered " + movie.filename().string()), before + 1);
    EXPECT_EQ(count(text, "couldn't recover"), 0u);
    const std::string base = movie.stem().string();
    EXPECT_EQ(t.names(), (std::vector<std::string>{base + ".kivo", base + ".mp4"}));
    auto log = EventLog::load(ProjectFiles::folder(movie) / ProjectFiles::eventsFile);
    ASSERT_TRUE(log);
    EXPECT_EQ(log->audioTracks, std::vector<std::string>{"mic"});
    EXPECT_EQ(t.state->hud().toastText(), "Recovered a recording that was interrupted");
}

TEST(TakeSequence, AWriteFailureMidTakeEndsItAndLeavesItToRecovery) {
    if (!onDisplay()) GTEST_SKIP() << "needs the X display";
    Blinker blinker(15);
    Take t;
    t.state->editChoices([&](PanelChoices& c) { c.useSystemAudio = false; });
    ASSERT_TRUE(t.startAndWaitForRecording());
    const fs::path movie = t.state->take().recordingURL();
    const fs::path work = t.library / ("." + movie.stem().string() + ".recording.mov");
    // Half a second is in the file: the take is well under way.
    ASSERT_TRUE(t.waitUntilOnDisk());
    {
        DiskFull full(fs::file_size(work) + 1);
        // The next fragment cannot be written: the take ends by itself.
        ASSERT_TRUE(t.waitIdle());
    }
    ASSERT_EQ(t.prompts->failures.size(), 1u);
    EXPECT_EQ(t.prompts->failures.front().rfind("The video file couldn't be written", 0), 0u)
        << t.prompts->failures.front();
    EXPECT_EQ(t.state->lastError(), std::optional<std::string>(t.prompts->failures.front()));
    EXPECT_TRUE(t.ready.empty());
    // What was written stays, with the partial files that describe it...
    EXPECT_TRUE(fs::exists(work));
    const auto inFolder = t.names(ProjectFiles::folder(movie));
    EXPECT_NE(std::find(inFolder.begin(), inFolder.end(), "timing.partial.json"), inFolder.end());

    // ...and the next start turns it into the recording.
    t.state.reset();
    t.make();
    QCoro::waitFor(t.state->recoverInterruptedRecordings());
    const std::string base = movie.stem().string();
    EXPECT_EQ(t.names(), (std::vector<std::string>{base + ".kivo", base + ".mp4"}));
    // At least the half second on the disk when it filled is kept.
    EXPECT_GT(MediaAsset::open(movie).duration().seconds(), 0.4);
}

TEST(TakeSequence, TheStartHotKeyStartsAndStopsATake) {
    if (!onDisplay()) GTEST_SKIP() << "needs the X display";
    Blinker blinker;
    Take t;
    ASSERT_EQ(test::runCommand("xdotool key alt+shift+l"), 0);
    ASSERT_TRUE(test::spinUntil([&] { return t.state->phase() == Phase::recording(); }));
    ASSERT_TRUE(t.waitUntilOnDisk());
    ASSERT_EQ(test::runCommand("xdotool key alt+shift+l"), 0);
    ASSERT_TRUE(t.waitIdle());
    ASSERT_TRUE(test::spinUntil([&] { return !t.ready.empty(); }));
    EXPECT_TRUE(fs::exists(t.ready.front()));
}

TEST(TakeSequence, RunningOutOfSpaceWhilePausedStopsAndKeepsTheTake) {
    if (!onDisplay()) GTEST_SKIP() << "needs the X display";
    Blinker blinker;
    Take t;
    ASSERT_TRUE(t.startAndWaitForRecording());
    const fs::path movie = t.state->take().recordingURL();
    ASSERT_TRUE(t.waitUntilOnDisk());
    t.state->togglePause();
    ASSERT_NE(t.state->take().diskWatch(), nullptr);
    t.freeBytes = 900'000'000;
    t.state->take().diskWatch()->tick();
    EXPECT_TRUE(t.state->hud().toastText().startsWith("Low disk space: "));
    t.freeBytes = 299'999'999;
    t.state->take().diskWatch()->tick();
    // While the take is being saved nothing says it is saved.
    EXPECT_FALSE(t.state->hud().toastText().contains("saved"));
    ASSERT_TRUE(t.waitIdle());
    ASSERT_TRUE(test::spinUntil([&] { return !t.ready.empty(); }));
    EXPECT_EQ(t.state->hud().toastText(), QString::fromUtf8("Disk full — recording stopped and saved"));
    EXPECT_EQ(t.ready.front(), movie);
    EXPECT_TRUE(fs::exists(ProjectFiles::folder(movie) / ProjectFiles::eventsFile));
    EXPECT_NE(logText().find("disk almost full (299999999 bytes); stopping"), std::string::npos);
}

TEST(TakeSequence, AScreenAndCameraTakeWritesItsCameraTrackBeside) {
    if (!onDisplay()) GTEST_SKIP() << "needs the X display";
    Blinker blinker;
    CameraBubbleAdapter camera(std::make_unique<CameraBubble>(test::FakeCameraSource::opener(
        test::FakeCameraSource::Options{}, std::make_shared<test::FakeCameraSource::Record>())));
    Take t(camera);
    t.state->editChoices([&](PanelChoices& c) {
        c.mode = RecordMode::screenAndCam;
        c.useMicrophone = false;
    });
    ASSERT_TRUE(t.startAndWaitForRecording());
    const fs::path movie = t.state->take().recordingURL();
    const fs::path folder = ProjectFiles::folder(movie);
    EXPECT_TRUE(fs::exists(folder / ProjectFiles::bubbleFile));
    ASSERT_TRUE(t.waitUntilOnDisk());
    t.state->stopRecording();
    ASSERT_TRUE(t.waitIdle());
    EXPECT_TRUE(t.prompts->failures.empty());
    ASSERT_TRUE(fs::exists(folder / ProjectFiles::cameraFile));
    auto cameraFacts = QCoro::waitFor(TakeFiles::load(folder / ProjectFiles::cameraFile));
    EXPECT_GT(cameraFacts.duration, 0);
    auto log = EventLog::load(folder / ProjectFiles::eventsFile);
    ASSERT_TRUE(log);
    ASSERT_TRUE(log->bubble);
    EXPECT_EQ(log->bubble->shape, "circle");
}

TEST(TakeSequence, ADiscardedScreenAndCameraTakeLeavesNoCameraTrack) {
    if (!onDisplay()) GTEST_SKIP() << "needs the X display";
    Blinker blinker;
    CameraBubbleAdapter camera(std::make_unique<CameraBubble>(test::FakeCameraSource::opener(
        test::FakeCameraSource::Options{}, std::make_shared<test::FakeCameraSource::Record>())));
    Take t(camera);
    t.state->editChoices([&](PanelChoices& c) {
        c.mode = RecordMode::screenAndCam;
        c.useMicrophone = false;
    });
    ASSERT_TRUE(t.startAndWaitForRecording());
    test::pump(0.6);  // a take of some length, recorded on purpose
    t.state->cancelRecording();
    ASSERT_TRUE(t.waitIdle());
    EXPECT_TRUE(t.names().empty()) << t.names().front();
}
