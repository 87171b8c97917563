#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include "AppFakes.h"
#include "app/AppDelegate.h"
#include "app/AppState.h"
#include "doubles/TempDir.h"
#include "platform/SettingsStore.h"

using namespace kivo;

TEST(AppDelegate, PanelCountsAsVisibleOnlyWhileActive) {
    struct Row {
        bool active, window, popover, visible;
    };
    const Row rows[] = {{true, true, false, true},
                        {true, false, true, true},
                        {true, false, false, false},
                        {false, true, false, false},
                        {false, false, true, false}};
    for (const auto& r : rows) EXPECT_EQ(AppDelegate::panelVisible(r.active, r.window, r.popover), r.visible);
}

TEST(AppDelegate, PopupOpensBelowTheIconAndStaysOnScreen) {
    const QRect screen(0, 0, 1920, 1080);
    EXPECT_EQ(AppDelegate::popoverFrame(QRect(1000, 0, 24, 24), screen), QRect(832, 24, 360, 660));
    EXPECT_EQ(AppDelegate::popoverFrame(QRect(1900, 0, 20, 24), screen).right(), 1919);
    EXPECT_EQ(AppDelegate::popoverFrame(QRect(1000, 1056, 24, 24), screen).bottom(), 1055)
        << "a bottom tray opens upwards";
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
    {
        AppDelegate delegate(settings, sources, bubble);
        delegate.launch();
        QWidget* window = delegate.mainWindow();
        ASSERT_TRUE(window);
        EXPECT_EQ(window->size(), QSize(360, 660));
        EXPECT_EQ(window->windowTitle(), "KIVO");
        window->move(100, 120);
        QApplication::processEvents();
        window->close();
        QApplication::processEvents();
        EXPECT_FALSE(delegate.state().panelVisible()) << "a closed window hides the panel";
        delegate.showMainWindow();
        EXPECT_TRUE(window->isVisible()) << "the same window comes back";
        EXPECT_EQ(delegate.mainWindow(), window);
    }
    AppDelegate next(settings, sources, bubble);
    next.launch();
    EXPECT_EQ(next.mainWindow()->pos(), QPoint(100, 120));
}
