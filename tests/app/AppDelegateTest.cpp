#include <gtest/gtest.h>

#include "app/AppDelegate.h"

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
