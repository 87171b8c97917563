/*
 * Starts a recording on an AppState built over test doubles and checks that the countdown brings
 * up the control panel and a cancel hides it. Take wires the doubles into the state, and the test
 * logs phase changes through a signal. After the cancel it runs the event loop until the start
 * sequence has ended, and only then compares the phases and looks for leftovers in the library.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include "AppFakes.h"
#include "app/AppState.h"
#include "app/RecordingHUD.h"
#include "doubles/FakeDesktop.h"
#include "doubles/TakeFakes.h"
#include "doubles/TempDir.h"
#include "platform/SettingsStore.h"
#include "take/TakeController.h"

using namespace kivo;

namespace {

// The state with answers set by the test and nothing that reaches a device.
struct Take {
    test::TempDir dir;
    test::FileQueueDrain drain;
    SettingsStore settings{dir / "KIVO.conf"};
    test::FakeSourceCatalog sources;
    test::FakeBubble bubble;
    std::optional<int64_t> freeBytes = 50'000'000'000;
    // The take owns this object once setPrompts has run; the raw pointer is kept only to read the
    // failures.
    test::FakePrompts* prompts = nullptr;
    // Declared last, so it is destroyed first, before the doubles it was built from and the
    // freeBytes its disk check points to.
    std::unique_ptr<AppState> state;

    explicit Take(RecordMode mode = RecordMode::screen) {
        state = std::make_unique<AppState>(settings, sources, bubble, dir / "KIVO");
        auto& take = state->take();
        auto fake = std::make_unique<test::FakePrompts>();
        prompts = fake.get();
        take.setPrompts(std::move(fake));
        take.setDiskSpace(std::make_unique<test::FakeDiskSpace>(&freeBytes));
        take.cameraPresent = [] { return true; };
        state->editChoices([&](PanelChoices& c) {
            c.mode = mode;
            c.useMicrophone = false;
            c.useSystemAudio = false;
            // Holds the start at countdown(3), which gives the test a moment to cancel in.
            c.countdown = true;
        });
    }
    bool libraryEmpty() {
        std::error_code ec;
        // A missing folder counts as empty. It is tested first because is_empty returns false on
        // an error.
        return !std::filesystem::exists(dir / "KIVO", ec) || std::filesystem::is_empty(dir / "KIVO", ec);
    }
};

}  // namespace

// The take drives the real control bar through the application's host.
TEST(AppTakeHost, TheCountdownShowsTheControlBarAndACancelTakesItDown) {
    Take t;
    std::vector<Phase> phases;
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
    ASSERT_TRUE(test::spinUntil([&] { return !t.state->take().startRunning(); }, 500));
    ASSERT_TRUE(test::settle());
    EXPECT_EQ(phases, (std::vector<Phase>{Phase::countdown(3), Phase::idle()}));
    EXPECT_TRUE(t.libraryEmpty());
    EXPECT_TRUE(t.prompts->failures.empty());
}
