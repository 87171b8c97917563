/*
 * Checks the application delegate in two ways. The rules that are static functions (visibility,
 * popup frame, icon name, return after a take) are called directly with tables of values. The
 * others launch a delegate on fakes and a temporary folder and drive its main window through
 * closing, reopening and the phases of a take. Settings, fakes, presets and editors are declared
 * before the delegate that is given them, so they outlive it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QSystemTrayIcon>
#include <QWidget>

#include "AppFakes.h"
#include "app/AppDelegate.h"
#include "app/AppState.h"
#include "doubles/TempDir.h"
#include "doubles/Wait.h"
#include "editor_ui/EditorRegistry.h"
#include "model/PresetStore.h"
#include "platform/SettingsStore.h"

using namespace kivo;

TEST(AppDelegate, PanelCountsAsVisibleOnlyWhileActive) {
    struct Row {
        bool active, window, popover, visible;
    };
    // While the application is active either the window or the popover is enough; while it is not,
    // neither is.
    const Row rows[] = {{true, true, false, true},
                        {true, false, true, true},
                        {true, false, false, false},
                        {false, true, false, false},
                        {false, false, true, false}};
    for (const auto& r : rows) EXPECT_EQ(AppDelegate::panelVisible(r.active, r.window, r.popover), r.visible);
}

TEST(AppDelegate, PopupOpensBelowTheIconAndStaysOnScreen) {
    const QRect screen(0, 0, 1920, 1080);
    // The popup is centred under the icon: the icon's middle is 1000 + 12 = 1012, less half of 360
    // gives 832, and its top is the icon's lower edge at 24.
    EXPECT_EQ(AppDelegate::popoverFrame(QRect(1000, 0, 24, 24), screen), QRect(832, 24, 360, 660));
    // Centred, it would reach from 1730 to 2089, so it is pushed left until its last column is
    // 1919.
    EXPECT_EQ(AppDelegate::popoverFrame(QRect(1900, 0, 20, 24), screen).right(), 1919);
    // There is no room below this icon, so the popup ends on row 1055, just above the icon's first
    // row 1056.
    EXPECT_EQ(AppDelegate::popoverFrame(QRect(1000, 1056, 24, 24), screen).bottom(), 1055)
        << "a bottom tray opens upwards";
    // A null icon rectangle puts the popup in the top right corner: 1920 - 360 = 1560.
    EXPECT_EQ(AppDelegate::popoverFrame(QRect(), screen), QRect(1560, 0, 360, 660));
}

TEST(AppDelegate, IconIsFilledOnlyWhileRecordingOrPaused) {
    EXPECT_STREQ(AppDelegate::iconName(true), "record.circle.fill");
    EXPECT_STREQ(AppDelegate::iconName(false), "record.circle");
}

TEST(AppDelegate, MainWindowIsFixedAndRemembersItsPosition) {
    test::TempDir dir;
    SettingsStore settings(dir / "KIVO.conf");
    test::FakeSourceCatalog sources;
    test::FakeBubble bubble;
    const PresetStore presets(dir / "support", settings);
    EditorRegistry editors(settings, presets, {});
    {
        // This delegate is destroyed at the end of the block, before the next one is built, so the
        // position can only pass through the settings.
        AppDelegate delegate(settings, sources, bubble, editors, dir / "KIVO");
        delegate.launch();
        QWidget* window = delegate.mainWindow();
        ASSERT_TRUE(window);
        EXPECT_EQ(window->size(), QSize(360, 660));
        EXPECT_EQ(window->windowTitle(), "KIVO");
        window->move(100, 120);
        // Lets the window handle its move before it is closed.
        QApplication::processEvents();
        window->close();
        QApplication::processEvents();
        EXPECT_FALSE(delegate.state().panelVisible()) << "a closed window hides the panel";
        delegate.showMainWindow();
        EXPECT_TRUE(window->isVisible()) << "the same window comes back";
        EXPECT_EQ(delegate.mainWindow(), window);
    }
    AppDelegate next(settings, sources, bubble, editors, dir / "KIVO");
    next.launch();
    EXPECT_EQ(next.mainWindow()->pos(), QPoint(100, 120));
}

TEST(AppDelegate, PanelComesBackWhenATakeEndsOnlyWithoutATray) {
    const Phase idle = Phase::idle(), recording = Phase::recording(), paused = Phase::paused(),
                finishing = Phase::finishing(), countdown = Phase::countdown(3);
    struct Row {
        bool tray;
        Phase before, now;
        bool returns;
    };
    // Only a step from another phase into idle brings the panel back; idle to idle is no such
    // step. The last row repeats the first with a tray, and the answer turns to false.
    const Row rows[] = {{false, finishing, idle, true},       {false, countdown, idle, true},
                        {false, paused, idle, true},          {false, idle, countdown, false},
                        {false, recording, finishing, false}, {false, idle, idle, false},
                        {true, finishing, idle, false}};
    for (const auto& r : rows)
        EXPECT_EQ(AppDelegate::panelReturnsAfterTake(r.tray, r.before, r.now), r.returns)
            << static_cast<int>(r.before.kind()) << " -> " << static_cast<int>(r.now.kind()) << " tray " << r.tray;
}

TEST(AppDelegate, WithoutATrayTheClosedPanelShowsAgainAfterTheTakeButNotDuringARestart) {
    // The rest of the test holds only without a tray, so it stops here if there is one.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << "drawn offscreen, there is no tray";
    test::TempDir dir;
    SettingsStore settings(dir / "KIVO.conf");
    test::FakeSourceCatalog sources;
    test::FakeBubble bubble;
    const PresetStore presets(dir / "support", settings);
    EditorRegistry editors(settings, presets, {});
    AppDelegate delegate(settings, sources, bubble, editors, dir / "KIVO");
    delegate.launch();
    QWidget* window = delegate.mainWindow();
    window->close();  // as Start Recording does
    delegate.state().setPhase(Phase::countdown(3));
    delegate.state().setPhase(Phase::recording());
    delegate.state().setPhase(Phase::finishing());
    QApplication::processEvents();
    EXPECT_FALSE(window->isVisible()) << "hidden while the take runs";

    // A restart goes through idle straight into a new countdown.
    delegate.state().setPhase(Phase::idle());
    // No events are handled between idle and this countdown. A return of the panel that is put off
    // to the event loop must therefore not show the window once the countdown has begun.
    delegate.state().setPhase(Phase::countdown(3));
    QApplication::processEvents();
    EXPECT_FALSE(window->isVisible());

    delegate.state().setPhase(Phase::recording());
    delegate.state().setPhase(Phase::finishing());
    delegate.state().setPhase(Phase::idle());
    // This time idle lasts, so the window comes back, perhaps only after some turns of the event
    // loop.
    EXPECT_TRUE(test::spinUntil([&] { return window->isVisible(); }));
}

TEST(AppDelegate, LaunchingAgainShowsTheClosedOrMinimisedPanel) {
    test::TempDir dir;
    SettingsStore settings(dir / "KIVO.conf");
    test::FakeSourceCatalog sources;
    test::FakeBubble bubble;
    const PresetStore presets(dir / "support", settings);
    EditorRegistry editors(settings, presets, {});
    AppDelegate delegate(settings, sources, bubble, editors, dir / "KIVO");
    delegate.launch();
    QWidget* window = delegate.mainWindow();
    window->close();
    delegate.reopen();
    EXPECT_TRUE(window->isVisible());
    window->showMinimized();
    delegate.reopen();
    // A minimised widget still counts as visible in Qt, so isVisible() alone would not show that
    // reopen() restored it.
    EXPECT_FALSE(window->isMinimized());
    EXPECT_EQ(delegate.mainWindow(), window) << "the same window, not a second one";
}
