#include <gtest/gtest.h>

#include "capture/EventRecorder.h"
#include "doubles/FakeDesktop.h"
#include "doubles/TempDir.h"
#include "library/TakeFiles.h"

using namespace kivo;
using Kind = EventLog::Event::Kind;

TEST(EventRecorderInput, RealClicksDragsScrollsAndShortcutsReachThePartialFile) {
    if (!test::haveDisplay()) GTEST_SKIP() << "needs an X display";
    test::InputLock lock;
    test::TempDir dir;
    EventRecorder recorder(dir / "Take.kivo");
    ASSERT_EQ(test::runCommand("xdotool mousemove 700 400"), 0);
    recorder.start(QRectF(0, 0, 1920, 1080));
    // The pointer's place before the input, so the first move is to 760,430.
    ASSERT_TRUE(test::spinUntil([&] { return recorder.samples() > 0; }));
    // xdotool's sleeps pace the input as a hand does: a drag takes time, and
    // a press and its release in one instant are not what is being recorded.
    ASSERT_EQ(
        test::runCommand("xdotool click 3 sleep 0.05 mousedown 1 sleep 0.1 mousemove 760 430 sleep 0.1 "
                         "mousemove 800 460 sleep 0.1 mouseup 1 sleep 0.05 click 5 key ctrl+shift+s key alt+shift+p "
                         "key b"),
        0);
    // The shortcut, and the pointer sampled where the drag left it.
    ASSERT_TRUE(test::spinUntil([&] {
        bool key = false, there = false;
        for (const auto& e : recorder.all()) {
            key |= e.type == Kind::key;
            there |= e.type == Kind::move && e.x == 800 && e.y == 460;
        }
        return key && there;
    }));
    recorder.stop();

    auto events = TakeFiles::readEvents(dir / "Take.kivo");
    ASSERT_TRUE(events);
    std::vector<std::string> seen;
    bool moved = false;
    for (const auto& e : *events) {
        if (e.type == Kind::move) {
            moved |= e.x == 800 && e.y == 460;
            continue;
        }
        if (e.type == Kind::cursor) continue;
        std::string label(toString(e.type));
        if (e.button) label += ":" + *e.button;
        if (e.keys) label += ":" + *e.keys;
        if (e.dy) label += ":" + std::to_string(int(*e.dy));
        if (seen.empty() || seen.back() != label) seen.push_back(label);  // drags come in runs
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"down:right", "up:right", "down:left", "drag:left", "up:left",
                                              "scroll:-1", "key:⌃⇧S"}));
    EXPECT_TRUE(moved);
    auto rects = TakeFiles::readRects(dir / "Take.kivo");
    ASSERT_TRUE(rects);
    EXPECT_EQ(rects->front().width, 1920);
}
