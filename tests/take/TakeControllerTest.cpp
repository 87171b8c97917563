#include <gtest/gtest.h>

#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <semaphore>
#include <stdexcept>

#include <qcoro/qcorotimer.h>

#include "doubles/FakeDesktop.h"
#include "doubles/LogText.h"
#include "doubles/SessionVariables.h"
#include "doubles/TakeFakes.h"
#include "doubles/TempDir.h"
#include "doubles/Wait.h"
#include "platform/HotKeys.h"
#include "platform/MainThread.h"
#include "platform/UserText.h"
#include "take/TakeController.h"

using namespace kivo;

namespace {

// A take over a host without windows, with answers set by the test and
// nothing that reaches a device.
struct Take {
    test::TempDir dir;
    test::FakeTakeHost host;
    std::optional<int64_t> freeBytes = 50'000'000'000;
    test::FakePrompts* prompts = nullptr;
    std::unique_ptr<TakeController> take;
    int microphoneChecks = 0;
    bool microphoneOpens = true;
    QTimer microphoneAnswer;  // the check answers when it fires
    int systemAudioChecks = 0;
    std::optional<std::string> systemAudioFailure;  // the check's answer

    explicit Take(RecordMode mode = RecordMode::screen) {
        host.chosen.mode = mode;
        host.chosen.useMicrophone = false;
        host.chosen.countdown = true;
        auto fake = std::make_unique<test::FakePrompts>();
        prompts = fake.get();
        take = std::make_unique<TakeController>(TakeHost::of(host), std::move(fake), dir / "KIVO");
        take->setDiskSpace(std::make_unique<test::FakeDiskSpace>(&freeBytes));
        take->cameraPresent = [] { return true; };
        microphoneAnswer.setSingleShot(true);
        microphoneAnswer.setInterval(0);
        take->setMicrophoneCheck([this](std::string) -> QCoro::Task<bool> {
            ++microphoneChecks;
            // Held until the test starts the timer anew at zero: the timer's
            // own awaitable, as awaiting its private timeout signal binds a
            // reference to nothing.
            if (!microphoneAnswer.isActive()) microphoneAnswer.start(std::chrono::hours(24));
            co_await microphoneAnswer;
            co_return microphoneOpens;
        });
        take->setSystemAudioCheck([this]() -> QCoro::Task<std::optional<std::string>> {
            ++systemAudioChecks;
            co_return systemAudioFailure;
        });
    }
    bool called(const std::string& name) const {
        return std::find(host.calls.begin(), host.calls.end(), name) != host.calls.end();
    }
    bool libraryEmpty() {
        std::error_code ec;
        return !std::filesystem::exists(dir / "KIVO", ec) || std::filesystem::is_empty(dir / "KIVO", ec);
    }
};

}  // namespace

TEST(TakeStart, ASecondStartWhileTheFirstStillWaitsIsIgnored) {
    Take t;
    t.host.chosen.useMicrophone = true;
    t.take->startRecording();
    t.take->startRecording();
    EXPECT_EQ(t.microphoneChecks, 1);
    EXPECT_TRUE(t.take->startRunning());
    EXPECT_EQ(t.host.phase(), Phase::idle());

    t.microphoneOpens = false;
    t.microphoneAnswer.start(0);
    ASSERT_TRUE(test::spinUntil([&] { return !t.take->startRunning(); }));
    EXPECT_EQ(t.host.lastError, std::string(UserText::microphoneAccessOffAtStart));
    EXPECT_EQ(t.host.phase(), Phase::idle());
    EXPECT_TRUE(t.prompts->failures.empty());

    // Once that sequence has ended, a new command starts a new one.
    t.take->startRecording();
    EXPECT_EQ(t.microphoneChecks, 2);
    EXPECT_EQ(t.host.lastError, std::nullopt);
    // Answered, so that this sequence ends too rather than wait on a timer
    // the test is about to destroy.
    t.microphoneAnswer.start(0);
    ASSERT_TRUE(test::spinUntil([&] { return !t.take->startRunning(); }));
}

namespace {
// Keeps the actions it is given, to press them by their letter.
class KeptHotKeys : public HotKeys {
public:
    std::map<char, std::function<void()>>* actions;
    explicit KeptHotKeys(std::map<char, std::function<void()>>* kept) : actions(kept) {}
    bool registerAltShift(char letter, std::function<void()> action) override {
        (*actions)[letter] = std::move(action);
        return true;
    }
};
}  // namespace

// A Wayland session records black: neither the start command nor the hot
// key begins a take there, and nothing else changes.
TEST(TakeStart, NothingStartsInAWaylandSession) {
    for (bool wayland : {true, false}) {
        SCOPED_TRACE(wayland ? "wayland" : "x11");
        test::SessionVariables session(wayland ? "wayland" : "x11",
                                       wayland ? std::optional<std::string>("wayland-0") : std::nullopt);
        std::map<char, std::function<void()>> keys;
        Take t;
        t.host.lastError = "an earlier line";
        t.take->setHotKeys(std::make_unique<KeptHotKeys>(&keys));
        t.take->registerShortcuts();
        ASSERT_TRUE(keys.contains('L'));
        keys['L']();
        ASSERT_TRUE(test::settle());
        if (!wayland) {
            EXPECT_EQ(t.host.phase(), Phase::countdown(3));
            t.take->cancelRecording();
            continue;
        }
        t.take->startRecording();
        ASSERT_TRUE(test::settle());
        EXPECT_FALSE(t.take->startRunning());
        EXPECT_EQ(t.host.phase(), Phase::idle());
        EXPECT_TRUE(t.host.phases.empty());
        EXPECT_TRUE(t.host.calls.empty());
        EXPECT_FALSE(t.host.countdownUp);
        EXPECT_EQ(t.host.lastError, std::optional<std::string>("an earlier line"));
        EXPECT_TRUE(t.libraryEmpty());
    }
}

TEST(TakeStart, RefusedCameraEndsTheStartWithItsLineAndNoAlert) {
    Take t(RecordMode::screenAndCam);
    t.host.cameraOpens = false;
    t.take->startRecording();
    ASSERT_TRUE(test::spinUntil([&] { return !t.take->startRunning(); }));
    EXPECT_EQ(t.host.lastError, std::string(UserText::cameraAccessOffAtStart));
    EXPECT_EQ(t.host.phase(), Phase::idle());
    EXPECT_TRUE(t.prompts->failures.empty());
    EXPECT_EQ(t.microphoneChecks, 0);
}

// The computer's sound is checked before the countdown, as the microphone
// is: a take that can't record it ends there, with the reason in the error
// line only, not counted down to a "Recording failed" that says it again.
TEST(TakeStart, TheComputersSoundIsCheckedBeforeTheCountdown) {
    struct Case {
        const char* name;
        bool systemAudio;
        std::optional<std::string> failure;
        int checks;
        Phase after;
        std::optional<std::string> error;
    };
    const std::string noServer(UserText::soundServerUnreachable);
    const Case cases[] = {
        {"on, no sound server: the line, no countdown", true, noServer, 1, Phase::idle(), noServer},
        {"on and recordable: the countdown", true, std::nullopt, 1, Phase::countdown(3), std::nullopt},
        {"off: not asked", false, noServer, 0, Phase::countdown(3), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Take t;
        t.host.chosen.useSystemAudio = c.systemAudio;
        t.systemAudioFailure = c.failure;
        t.take->startRecording();
        ASSERT_TRUE(test::spinUntil([&] { return !t.take->startRunning() || !t.host.phase().is(Phase::Kind::idle); }));
        EXPECT_EQ(t.systemAudioChecks, c.checks);
        EXPECT_EQ(t.host.phase(), c.after);
        EXPECT_EQ(t.host.lastError, c.error);
        EXPECT_TRUE(t.prompts->failures.empty());
        if (c.error) {
            EXPECT_TRUE(t.host.phases.empty());
            EXPECT_FALSE(t.host.countdownUp);
            EXPECT_TRUE(t.libraryEmpty());
        }
        t.take->cancelRecording();
        ASSERT_TRUE(test::spinUntil([&] { return !t.take->startRunning(); }));
    }
}

TEST(TakeStart, ScreenModeWithoutMicrophoneAsksForNoDevice) {
    Take t(RecordMode::screen);
    t.freeBytes = 1'999'999'999;
    t.prompts->recordAnyway = false;
    t.take->startRecording();
    ASSERT_TRUE(test::spinUntil([&] { return !t.take->startRunning(); }));
    EXPECT_EQ(t.microphoneChecks, 0);
    EXPECT_FALSE(t.called("showCamera"));
    // Declining the low-space question leaves everything as it was.
    EXPECT_EQ(t.prompts->diskQuestions, std::vector<int64_t>{1'999'999'999});
    EXPECT_EQ(t.host.phase(), Phase::idle());
    EXPECT_TRUE(t.host.phases.empty());
    EXPECT_FALSE(t.host.countdownUp);
}

TEST(TakeStart, EnoughOrUnknownSpaceAsksNothing) {
    for (std::optional<int64_t> free : {std::optional<int64_t>(2'000'000'000), std::optional<int64_t>()}) {
        Take t;
        t.freeBytes = free;
        t.take->startRecording();
        EXPECT_TRUE(t.prompts->diskQuestions.empty());
        EXPECT_EQ(t.host.phase(), Phase::countdown(3));
        t.take->cancelRecording();
    }
}

TEST(TakeStart, CancelDuringTheCountdownLeavesNothing) {
    Take t;
    t.take->startRecording();
    EXPECT_EQ(t.host.phase(), Phase::countdown(3));
    EXPECT_TRUE(t.host.countdownUp);
    // A start command during the countdown does nothing.
    t.take->startRecording();

    t.take->cancelRecording();
    EXPECT_EQ(t.host.phase(), Phase::idle());
    EXPECT_FALSE(t.host.countdownUp);
    // The cut wait lets the sequence end at once, not after the countdown's
    // second: Qt fires due timers in the order they fall due, so a wait still
    // pending would fire after this half second, however late the loop runs.
    // The marker is posted after anything the cut wait's wake-up posted.
    auto marked = std::make_shared<bool>(false);
    QTimer::singleShot(std::chrono::milliseconds(500), Qt::PreciseTimer,
                       [marked] { MainThread::post([marked] { *marked = true; }); });
    ASSERT_TRUE(test::spinUntil([&] { return *marked; }));
    EXPECT_FALSE(t.take->startRunning());
    ASSERT_TRUE(test::spinUntil([&] { return !t.take->startRunning(); }));
    EXPECT_EQ(t.host.phases, (std::vector<Phase>{Phase::countdown(3), Phase::idle()}));
    EXPECT_FALSE(t.host.overlayUp);
    EXPECT_TRUE(t.libraryEmpty());
    EXPECT_TRUE(t.prompts->failures.empty());
}

TEST(TakeStart, PauseRestartAndCancelDoNothingWithoutATake) {
    Take t;
    t.take->togglePause();
    t.take->restartRecording();
    t.take->cancelRecording();
    t.take->stopRecording();
    EXPECT_EQ(t.host.phase(), Phase::idle());
    EXPECT_TRUE(t.host.phases.empty());
    EXPECT_EQ(t.prompts->discardQuestions, 0);
}

TEST(TakeStart, TheCameraListDecidesWhetherAScreenAndCameraTakeRecordsTheScreenAlone) {
    struct Case {
        const char* name;
        RecordMode mode;
        std::function<bool()> lister;
        bool cameraOpens;
        bool listed;  // the take's start asked for the list
        bool showsCamera;
        Phase after;
        std::optional<std::string> error;
    };
    const std::optional<std::string> refused = std::string(UserText::cameraAccessOffAtStart);
    const Case cases[] = {
        {"a camera: the bubble opens it", RecordMode::screenAndCam, [] { return true; }, true, true, true,
         Phase::countdown(3), std::nullopt},
        {"no camera: the screen alone", RecordMode::screenAndCam, [] { return false; }, false, true, false,
         Phase::countdown(3), std::nullopt},
        {"an unreadable list leaves it to the bubble", RecordMode::screenAndCam,
         []() -> bool { throw std::runtime_error("udev gone"); }, false, true, true, Phase::idle(), refused},
        {"a camera-only take needs its camera", RecordMode::cam, [] { return false; }, false, false, true,
         Phase::idle(), refused},
        {"a screen take asks for no camera", RecordMode::screen, [] { return false; }, false, false, false,
         Phase::countdown(3), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Take t(c.mode);
        t.host.cameraOpens = c.cameraOpens;
        auto lists = std::make_shared<std::atomic<int>>(0);
        t.take->cameraPresent = [lists, lister = c.lister] {
            ++*lists;
            return lister();
        };
        t.take->startRecording();
        ASSERT_TRUE(test::spinUntil([&] { return !t.take->startRunning() || !t.host.phase().is(Phase::Kind::idle); }));
        EXPECT_EQ(*lists > 0, c.listed);
        EXPECT_EQ(t.called("showCamera"), c.showsCamera);
        EXPECT_EQ(t.host.phase(), c.after);
        EXPECT_EQ(t.host.lastError, c.error);
        EXPECT_TRUE(t.prompts->failures.empty());
        t.take->cancelRecording();
        ASSERT_TRUE(test::spinUntil([&] { return !t.take->startRunning(); }));
    }
}

namespace {

// A camera list that hangs, as on a busy or broken device, until released.
struct BlockingLister {
    std::shared_ptr<std::counting_semaphore<>> entered = std::make_shared<std::counting_semaphore<>>(0);
    std::shared_ptr<std::counting_semaphore<>> release = std::make_shared<std::counting_semaphore<>>(0);
    bool answer = false;
    ~BlockingLister() { release->release(8); }  // never leave a pool thread stuck
    std::function<bool()> lister() {
        return [entered = entered, release = release, answer = answer] {
            entered->release();
            // Bounded, so that a list called on the main thread fails the test instead of hanging it.
            (void)release->try_acquire_for(std::chrono::seconds(5));
            return answer;
        };
    }
};

}  // namespace

TEST(TakeStart, AHangingCameraListLeavesTheMainThreadRunning) {
    Take t(RecordMode::screenAndCam);
    BlockingLister device;
    t.take->cameraPresent = device.lister();
    t.take->startRecording();
    ASSERT_TRUE(device.entered->try_acquire_for(std::chrono::seconds(10)));

    // Events keep running while the list hangs; the start waits for it.
    bool ticked = false;
    QTimer::singleShot(10, [&] { ticked = true; });
    ASSERT_TRUE(test::spinUntil([&] { return ticked; }, 5000));
    EXPECT_TRUE(t.take->startRunning());
    EXPECT_EQ(t.host.phase(), Phase::idle());
    EXPECT_FALSE(t.called("showCamera"));
    t.take->startRecording();  // still one start
    EXPECT_FALSE(device.entered->try_acquire_for(std::chrono::milliseconds(50)));

    // The late answer (no camera) still decides: the screen alone.
    device.release->release();
    ASSERT_TRUE(test::spinUntil([&] { return !t.host.phase().is(Phase::Kind::idle); }));
    EXPECT_EQ(t.host.phase(), Phase::countdown(3));
    EXPECT_FALSE(t.called("showCamera"));
    EXPECT_EQ(t.host.lastError, std::nullopt);
    t.take->cancelRecording();
    ASSERT_TRUE(test::spinUntil([&] { return !t.take->startRunning(); }));
}

// The controller goes while the camera list hangs; the host stays. Quietly:
// when the answer comes, nothing is asked of the host (a camera found would
// open it), nothing is logged (no camera found would say so) and nothing
// breaks.
TEST(TakeStart, AControllerGoneWhileTheCameraListHangsEndsItsStartQuietly) {
    for (const bool camera : {false, true}) {
        SCOPED_TRACE(camera ? "a camera found" : "no camera found");
        BlockingLister device;
        device.answer = camera;
        Take t(RecordMode::screenAndCam);
        t.take->cameraPresent = device.lister();
        t.take->startRecording();
        ASSERT_TRUE(device.entered->try_acquire_for(std::chrono::seconds(10)));
        t.take.reset();
        const std::vector<std::string> callsBefore = t.host.calls;
        const size_t logMark = test::logText().size();

        // The answer arrives with nobody left to use it.
        device.release->release();
        ASSERT_TRUE(test::workersIdle());
        EXPECT_EQ(t.host.calls, callsBefore);
        EXPECT_EQ(t.host.phase(), Phase::idle());
        EXPECT_EQ(t.host.lastError, std::nullopt);
        EXPECT_EQ(test::logText().substr(logMark), "");
    }
}

TEST(TakeStart, AnAreaTakeAsksForTheAreaOnlyWhenNoneIsChosen) {
    struct Case {
        const char* name;
        RecordMode mode;
        bool areaChosen;
        std::optional<AreaSelection> answer;
        bool asks;
        Phase after;
    };
    const AreaSelection drawn{1, 10, 20, 300, 200};
    const Case cases[] = {
        {"cancelled selection ends the start quietly", RecordMode::screen, false, std::nullopt, true, Phase::idle()},
        {"a drawn area goes on to the countdown", RecordMode::screen, false, drawn, true, Phase::countdown(3)},
        {"an area already chosen is kept", RecordMode::screen, true, std::nullopt, false, Phase::countdown(3)},
        {"a camera-only take has no area", RecordMode::cam, false, std::nullopt, false, Phase::countdown(3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Take t(c.mode);
        t.host.chosen.sourceKind = SourceKind::area;
        if (c.areaChosen) t.host.chosen.area = drawn;
        t.host.areaAnswer = c.answer;
        t.take->startRecording();
        ASSERT_TRUE(test::spinUntil([&] { return !t.take->startRunning() || !t.host.phase().is(Phase::Kind::idle); }));
        EXPECT_EQ(t.called("selectArea"), c.asks);
        EXPECT_EQ(t.host.phase(), c.after);
        EXPECT_EQ(t.host.lastError, std::nullopt);
        t.take->cancelRecording();
        ASSERT_TRUE(test::spinUntil([&] { return !t.take->startRunning(); }));
    }
}
