#include <gtest/gtest.h>

#include <QTimer>

#include <algorithm>

#include <qcoro/qcorosignal.h>

#include "doubles/TakeFakes.h"
#include "doubles/TempDir.h"
#include "doubles/WaitUntil.h"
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

    explicit Take(RecordMode mode = RecordMode::screen) {
        host.chosen.mode = mode;
        host.chosen.useMicrophone = false;
        host.chosen.countdown = true;
        auto fake = std::make_unique<test::FakePrompts>();
        prompts = fake.get();
        take = std::make_unique<TakeController>(host, std::move(fake));
        take->setLibraryFolder(dir / "KIVO");
        take->setDiskSpace(std::make_unique<test::FakeDiskSpace>(&freeBytes));
        take->cameraPresent = [] { return true; };
        microphoneAnswer.setSingleShot(true);
        microphoneAnswer.setInterval(0);
        take->setMicrophoneCheck([this](std::string) -> QCoro::Task<bool> {
            ++microphoneChecks;
            co_await qCoro(&microphoneAnswer, &QTimer::timeout);
            co_return microphoneOpens;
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
    t.microphoneAnswer.start();
    ASSERT_TRUE(test::waitUntil([&] { return !t.take->startRunning(); }));
    EXPECT_EQ(t.host.lastError, std::string(UserText::microphoneAccessOffAtStart));
    EXPECT_EQ(t.host.phase(), Phase::idle());
    EXPECT_TRUE(t.prompts->failures.empty());

    // Once that sequence has ended, a new command starts a new one.
    t.take->startRecording();
    EXPECT_EQ(t.microphoneChecks, 2);
    EXPECT_EQ(t.host.lastError, std::nullopt);
}

TEST(TakeStart, RefusedCameraEndsTheStartWithItsLineAndNoAlert) {
    Take t(RecordMode::screenAndCam);
    t.host.cameraOpens = false;
    t.take->startRecording();
    ASSERT_TRUE(test::waitUntil([&] { return !t.take->startRunning(); }));
    EXPECT_EQ(t.host.lastError, std::string(UserText::cameraAccessOffAtStart));
    EXPECT_EQ(t.host.phase(), Phase::idle());
    EXPECT_TRUE(t.prompts->failures.empty());
    EXPECT_EQ(t.microphoneChecks, 0);
}

TEST(TakeStart, ScreenModeWithoutMicrophoneAsksForNoDevice) {
    Take t(RecordMode::screen);
    t.freeBytes = 1'999'999'999;
    t.prompts->recordAnyway = false;
    t.take->startRecording();
    ASSERT_TRUE(test::waitUntil([&] { return !t.take->startRunning(); }));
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
    // The cut wait lets the sequence end at once, not after the countdown.
    ASSERT_TRUE(test::waitUntil([&] { return !t.take->startRunning(); }, 0.5));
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

TEST(TakeStart, WithoutAnyCameraAScreenAndCameraTakeGoesOnWithTheScreen) {
    Take t(RecordMode::screenAndCam);
    t.take->cameraPresent = [] { return false; };
    t.host.cameraOpens = false;
    t.take->startRecording();
    EXPECT_EQ(t.host.phase(), Phase::countdown(3));
    EXPECT_FALSE(t.called("showCamera"));
    t.take->cancelRecording();
    EXPECT_EQ(t.host.phase(), Phase::idle());

    // A camera-only take needs its camera.
    Take camOnly(RecordMode::cam);
    camOnly.take->cameraPresent = [] { return false; };
    camOnly.host.cameraOpens = false;
    camOnly.take->startRecording();
    ASSERT_TRUE(test::waitUntil([&] { return !camOnly.take->startRunning(); }));
    EXPECT_EQ(camOnly.host.lastError, std::string(UserText::cameraAccessOffAtStart));
    EXPECT_EQ(camOnly.host.phase(), Phase::idle());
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
        ASSERT_TRUE(test::waitUntil([&] { return !t.take->startRunning() || !t.host.phase().is(Phase::Kind::idle); }));
        EXPECT_EQ(t.called("selectArea"), c.asks);
        EXPECT_EQ(t.host.phase(), c.after);
        EXPECT_EQ(t.host.lastError, std::nullopt);
        t.take->cancelRecording();
        ASSERT_TRUE(test::waitUntil([&] { return !t.take->startRunning(); }));
    }
}
