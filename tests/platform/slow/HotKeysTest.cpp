// Presses keys on the suite's X display with xdotool.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include <fstream>
#include <sstream>

#include "doubles/FakeDesktop.h"
#include "platform/HotKeys.h"
#include "platform/Log.h"

using namespace kivo;

namespace {

bool onDisplay() {
    return QGuiApplication::platformName() == "xcb";
}

std::string logText() {
    Log::flush();
    std::ifstream in(Log::url());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

TEST(HotKeys, AltShiftLetterRunsItsActionUnderEveryLockState) {
    if (!onDisplay()) GTEST_SKIP() << "needs the X display";
    auto keys = HotKeys::create();
    int l = 0, p = 0;
    ASSERT_TRUE(keys->registerAltShift('L', [&] { ++l; }));
    ASSERT_TRUE(keys->registerAltShift('P', [&] { ++p; }));

    ASSERT_EQ(test::runCommand("xdotool key alt+shift+l"), 0);
    ASSERT_TRUE(test::spinUntil([&] { return l == 1; }));
    EXPECT_EQ(p, 0);

    // Caps Lock and Num Lock on: still caught.
    ASSERT_EQ(test::runCommand("xdotool key Caps_Lock key Num_Lock key alt+shift+p key Caps_Lock key Num_Lock"), 0);
    ASSERT_TRUE(test::spinUntil([&] { return p == 1; }));

    // Other modifiers are not this shortcut. The registered Alt+Shift+P
    // after them is a barrier: once it has arrived, so have they.
    ASSERT_EQ(test::runCommand("xdotool key ctrl+shift+l key alt+l key shift+l key alt+shift+p"), 0);
    ASSERT_TRUE(test::spinUntil([&] { return p == 2; }));
    EXPECT_EQ(l, 1);
}

TEST(HotKeys, ACombinationAnotherProgramHoldsIsLoggedAndTheOthersWork) {
    if (!onDisplay()) GTEST_SKIP() << "needs the X display";
    auto holder = HotKeys::create();  // its own connection: another client to the server
    ASSERT_TRUE(holder->registerAltShift('C', [] {}));
    auto keys = HotKeys::create();
    int d = 0;
    EXPECT_FALSE(keys->registerAltShift('C', [] {}));
    EXPECT_TRUE(keys->registerAltShift('D', [&] { ++d; }));
    EXPECT_NE(logText().find("not registered (status 10); another app may own it"), std::string::npos);
    ASSERT_EQ(test::runCommand("xdotool key alt+shift+d"), 0);
    ASSERT_TRUE(test::spinUntil([&] { return d == 1; }));
}
