/*
 * Runs the start of a take through AppState with a faked camera bubble, disk space, prompts and
 * microphone check, then reads the phase, the last error and what the fakes recorded. A start runs
 * until it has to wait, and startRunning stays true meanwhile, so tests whose start is refused
 * spin the event loop until it turns false. Answers are set on the Take before startRecording,
 * which may use them before it returns. Tests that reach the countdown cancel it, so nothing gets
 * recorded.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <qcoro/qcorosignal.h>

#include "AppFakes.h"
#include "TakeFakes.h"
#include "app/AppState.h"
#include "app/RecordingHUD.h"
#include "app/TakeController.h"
#include "doubles/FakeDesktop.h"
#include "doubles/TempDir.h"
#include "platform/SettingsStore.h"
#include "platform/UserText.h"

using namespace kivo;

namespace {

// The state with answers set by the test and nothing that reaches a device.
struct Take {
    test::TempDir dir;
    SettingsStore settings{dir / "KIVO.conf"};
    test::FakeSourceCatalog sources;
    test::FakeBubble bubble;
    // Handed to the fake disk space by address, so a test can change it after construction; empty
    // means the free space is unknown.
    std::optional<int64_t> freeBytes = 50'000'000'000;
    test::FakePrompts* prompts = nullptr;
    std::unique_ptr<AppState> state;
    int microphoneChecks = 0;
    bool microphoneOpens = true;
    QTimer microphoneAnswer;  // the check answers when it fires

    explicit Take(RecordMode mode = RecordMode::screen) {
        state = std::make_unique<AppState>(settings, sources, bubble);
        auto& take = state->take();
        take.setLibraryFolder(dir / "KIVO");
        auto fake = std::make_unique<test::FakePrompts>();
        // The controller owns the prompts after the move below; this plain pointer is kept first
        // so that tests can still set answers and read what was asked.
        prompts = fake.get();
        take.setPrompts(std::move(fake));
        take.setDiskSpace(std::make_unique<test::FakeDiskSpace>(&freeBytes));
        take.cameraPresent = [] { return true; };
        // Nothing here starts the timer, so a microphone check stays suspended until a test calls
        // start(); it then answers on a following turn of the event loop.
        microphoneAnswer.setSingleShot(true);
        microphoneAnswer.setInterval(0);
        take.setMicrophoneCheck([this](std::string) -> QCoro::Task<bool> {
            ++microphoneChecks;
            co_await qCoro(&microphoneAnswer, &QTimer::timeout);
            co_return microphoneOpens;
        });
        state->setMode(mode);
        state->setUseMicrophone(false);
        state->setCountdown(true);
    }
    // A folder that was never created counts as empty, since a cancelled start need not create it.
    // The error_code overloads report a failure without throwing.
    bool libraryEmpty() {
        std::error_code ec;
        return !std::filesystem::exists(dir / "KIVO", ec) || std::filesystem::is_empty(dir / "KIVO", ec);
    }
};

}  // namespace

// The unstarted timer holds the first start inside its microphone check. A second start that got
// through would raise the count to 2. The phase is still idle at that point, so only startRunning
// shows that a start is under way.
TEST(TakeStart, ASecondStartWhileTheFirstStillWaitsIsIgnored) {
    Take t;
    t.state->setUseMicrophone(true);
    t.state->startRecording();
    t.state->startRecording();
    EXPECT_EQ(t.microphoneChecks, 1);
    EXPECT_TRUE(t.state->take().startRunning());
    EXPECT_EQ(t.state->phase(), Phase::idle());

    // Set before the timer fires, because the check reads this value when it resumes, not when it
    // was called.
    t.microphoneOpens = false;
    t.microphoneAnswer.start();
    ASSERT_TRUE(test::waitUntil([&] { return !t.state->take().startRunning(); }));
    EXPECT_EQ(t.state->lastError(), std::string(UserText::microphoneAccessOffAtStart));
    EXPECT_EQ(t.state->phase(), Phase::idle());
    EXPECT_TRUE(t.prompts->failures.empty());

    // Once that sequence has ended, a new command starts a new one.
    t.state->startRecording();
    // The count goes from 1 to 2, and the old error is cleared as the new start begins, before its
    // check has answered.
    EXPECT_EQ(t.microphoneChecks, 2);
    EXPECT_EQ(t.state->lastError(), std::nullopt);
}

TEST(TakeStart, RefusedCameraEndsTheStartWithItsLineAndNoAlert) {
    Take t(RecordMode::screenAndCam);
    t.bubble.allowed = false;
    t.state->startRecording();
    ASSERT_TRUE(test::waitUntil([&] { return !t.state->take().startRunning(); }));
    EXPECT_EQ(t.state->lastError(), std::string(UserText::cameraAccessOffAtStart));
    EXPECT_EQ(t.state->phase(), Phase::idle());
    EXPECT_TRUE(t.prompts->failures.empty());
    EXPECT_EQ(t.microphoneChecks, 0);
}

TEST(TakeStart, ScreenModeWithoutMicrophoneAsksForNoDevice) {
    Take t(RecordMode::screen);
    // One byte under the 2,000,000,000 that the next test shows to be enough, so the question is
    // asked.
    t.freeBytes = 1'999'999'999;
    t.prompts->recordAnyway = false;
    // Drops calls made while the state was set up, so that a "show" found later can only come from
    // this start.
    t.bubble.calls.clear();
    t.state->startRecording();
    ASSERT_TRUE(test::waitUntil([&] { return !t.state->take().startRunning(); }));
    EXPECT_EQ(t.microphoneChecks, 0);
    EXPECT_TRUE(std::find(t.bubble.calls.begin(), t.bubble.calls.end(), "show") == t.bubble.calls.end());
    // Declining the low-space question leaves everything as it was.
    EXPECT_EQ(t.prompts->diskQuestions, std::vector<int64_t>{1'999'999'999});
    EXPECT_EQ(t.state->phase(), Phase::idle());
    EXPECT_FALSE(t.state->hasHud());
}

TEST(TakeStart, EnoughOrUnknownSpaceAsksNothing) {
    // The lowest amount that asks nothing, then an unknown amount, which must not be taken for
    // zero.
    for (std::optional<int64_t> free : {std::optional<int64_t>(2'000'000'000), std::optional<int64_t>()}) {
        Take t;
        t.freeBytes = free;
        t.state->startRecording();
        EXPECT_TRUE(t.prompts->diskQuestions.empty());
        // Checked without turning the event loop: with no microphone and no question to wait for,
        // the start reaches the countdown before startRecording returns.
        EXPECT_EQ(t.state->phase(), Phase::countdown(3));
        t.state->cancelRecording();
    }
}

TEST(TakeStart, CancelDuringTheCountdownLeavesNothing) {
    Take t;
    std::vector<Phase> phases;
    // Connected before the start, so the list holds each phase change from the first countdown
    // step on.
    QObject::connect(t.state.get(), &PanelState::phaseChanged, [&] { phases.push_back(t.state->phase()); });
    t.state->startRecording();
    EXPECT_EQ(t.state->phase(), Phase::countdown(3));
    EXPECT_FALSE(t.state->canStart());
    ASSERT_TRUE(t.state->hasHud());
    ASSERT_NE(t.state->hud().panel(), nullptr);
    EXPECT_TRUE(t.state->hud().panel()->isVisible());
    // A start command during the countdown does nothing.
    t.state->startRecording();

    t.state->cancelRecording();
    EXPECT_EQ(t.state->phase(), Phase::idle());
    EXPECT_FALSE(t.state->hud().panel()->isVisible());
    // The cut wait lets the sequence end at once, not after the countdown.
    ASSERT_TRUE(test::waitUntil([&] { return !t.state->take().startRunning(); }, 0.5));
    // Gives late timers or resumed steps a chance to run, so that a stray countdown tick or a
    // recording phase would show up in the list below.
    ASSERT_TRUE(test::settle());
    EXPECT_EQ(phases, (std::vector<Phase>{Phase::countdown(3), Phase::idle()}));
    EXPECT_TRUE(t.libraryEmpty());
    EXPECT_TRUE(t.prompts->failures.empty());
}

TEST(TakeStart, PauseRestartAndCancelDoNothingWithoutATake) {
    Take t;
    t.state->togglePause();
    t.state->restartRecording();
    t.state->cancelRecording();
    t.state->stopRecording();
    EXPECT_EQ(t.state->phase(), Phase::idle());
    // With no take there is nothing to lose, so neither restart nor cancel may ask about
    // discarding.
    EXPECT_EQ(t.prompts->discardQuestions, 0);
}

TEST(TakeStart, WithoutAnyCameraAScreenAndCameraTakeGoesOnWithTheScreen) {
    Take t(RecordMode::screenAndCam);
    t.state->take().cameraPresent = [] { return false; };
    // The bubble would refuse if asked, so reaching the countdown shows that the missing camera
    // was skipped and not requested.
    t.bubble.allowed = false;
    t.state->startRecording();
    EXPECT_EQ(t.state->phase(), Phase::countdown(3));
    t.state->cancelRecording();
    EXPECT_EQ(t.state->phase(), Phase::idle());

    // A camera-only take needs its camera.
    Take camOnly(RecordMode::cam);
    camOnly.state->take().cameraPresent = [] { return false; };
    camOnly.bubble.allowed = false;
    camOnly.state->startRecording();
    ASSERT_TRUE(test::waitUntil([&] { return !camOnly.state->take().startRunning(); }));
    EXPECT_EQ(camOnly.state->lastError(), std::string(UserText::cameraAccessOffAtStart));
    EXPECT_EQ(camOnly.state->phase(), Phase::idle());
}
