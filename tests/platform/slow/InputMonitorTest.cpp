/*
 * Drives the X pointer and keyboard with xdotool and checks what the input monitor reports back.
 * The fixture holds an input lock while a monitor runs, and the monitor's handler appends to a
 * mutex-guarded list. A test issues a command, spins until an event count or a pointer or cursor
 * state is reached, and only then examines the result, since a finished command doesn't mean its
 * events have been delivered.
 */
#include <mutex>

#include <gtest/gtest.h>

#include "doubles/FakeDesktop.h"
#include "platform/InputMonitor.h"

using namespace kivo;

namespace {

struct Events {
    std::mutex mutex;  // guards list
    std::vector<InputEvent> list;

    // The handler captures this, so the Events object must stay in place and outlive the monitor's
    // use of it.
    InputMonitor::EventHandler handler() {
        return [this](const InputEvent& e) {
            std::lock_guard lock(mutex);
            list.push_back(e);
        };
    }
    // Swaps in an empty list under the lock, so events handed out once are not seen by a later
    // count or take.
    std::vector<InputEvent> take() {
        std::lock_guard lock(mutex);
        return std::exchange(list, {});
    }
    size_t count(InputEvent::Kind kind) {
        std::lock_guard lock(mutex);
        return std::count_if(list.begin(), list.end(), [&](const InputEvent& e) { return e.kind == kind; });
    }
};

// Takes the arguments as one string, so a single call can chain several xdotool commands; tests
// expect 0 back.
int xdotool(const std::string& args) {
    return test::runCommand("xdotool " + args);
}

class InputMonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip returns from here with lock and monitor still null; the test body doesn't run
        // but TearDown does, hence its null check.
        if (!test::haveDisplay()) GTEST_SKIP() << "needs an X display";
        lock = std::make_unique<test::InputLock>();
        monitor = InputMonitor::create();
        monitor->start(events.handler());
    }
    void TearDown() override {
        // Stopping comes before the lock is released, so the monitor isn't still listening when
        // the input lock is given up.
        if (monitor) monitor->stop();
        lock.reset();
    }
    std::unique_ptr<test::InputLock> lock;
    Events events;
    // Declared after events so that it is destroyed first: its handler points into events.
    std::unique_ptr<InputMonitor> monitor;
};

}  // namespace

TEST_F(InputMonitorTest, ClicksOfEachButtonArriveInOrder) {
    ASSERT_EQ(xdotool("mousemove 500 520 click 1 click 3 click 2"), 0);
    // The third release is the last event of the three clicks, so by then all six presses and
    // releases are in the list.
    ASSERT_TRUE(test::spinUntil([&] { return events.count(InputEvent::Kind::buttonUp) >= 3; }));
    auto list = events.take();
    std::vector<std::pair<InputEvent::Kind, InputEvent::Button>> got;
    for (const auto& e : list)
        if (e.kind == InputEvent::Kind::buttonDown || e.kind == InputEvent::Kind::buttonUp)
            got.emplace_back(e.kind, e.button);
    using K = InputEvent::Kind;
    using B = InputEvent::Button;
    // X numbers the buttons 1 left, 2 middle, 3 right, so the final click, button 2, is the one
    // expected as other.
    std::vector<std::pair<K, B>> want{{K::buttonDown, B::left}, {K::buttonUp, B::left},    {K::buttonDown, B::right},
                                      {K::buttonUp, B::right},  {K::buttonDown, B::other}, {K::buttonUp, B::other}};
    EXPECT_EQ(got, want);
    EXPECT_EQ(monitor->pointerPosition(), QPointF(500, 520));
    EXPECT_TRUE(InputMonitor::isTrusted());
}

TEST_F(InputMonitorTest, WarpedPointerWithLeftButtonHeldGivesDragsOnlyThen) {
    // A window under the press grabs the pointer; raw input must still arrive.
    test::SolidWindow under(QRect(250, 250, 400, 300), Qt::gray, "Grabber");
    under.show();
    ASSERT_TRUE(test::waitShown(under));
    // The sleeps pace the moves as a hand does, each one its own motion
    // event rather than a jump.
    ASSERT_EQ(xdotool("mousemove 300 300 mousedown 1 sleep 0.1 mousemove 340 320 sleep 0.1 mousemove 380 360 sleep 0.1 "
                      "mouseup 1 sleep 0.1 mousemove 420 380 sleep 0.1"),
              0);
    ASSERT_TRUE(test::spinUntil([&] { return events.count(InputEvent::Kind::buttonUp) >= 1; }));
    // The move to 420,380 follows the release; waiting for it gives a wrongly reported drag the
    // chance to show before the list is taken.
    ASSERT_TRUE(test::spinUntil([&] { return monitor->pointerPosition() == QPointF(420, 380); }));
    auto list = events.take();
    int drags = 0;
    bool afterUp = false, dragAfterUp = false;
    for (const auto& e : list) {
        if (e.kind == InputEvent::Kind::buttonUp) afterUp = true;
        if (e.kind == InputEvent::Kind::drag) {
            ++drags;
            dragAfterUp |= afterUp;
        }
    }
    // Two moves happen with the button down, to 340,320 and 380,360; a lower bound allows for a
    // move reported in several steps.
    EXPECT_GE(drags, 2);
    EXPECT_FALSE(dragAfterUp);
    EXPECT_EQ(monitor->pointerPosition(), QPointF(420, 380));
}

TEST_F(InputMonitorTest, WheelButtonsBecomeScrollsWithTheirDirection) {
    ASSERT_EQ(xdotool("click 4 click 5 click 6"), 0);
    ASSERT_TRUE(test::spinUntil([&] { return events.count(InputEvent::Kind::scroll) >= 3; }));
    std::vector<std::pair<double, double>> got;
    for (const auto& e : events.take())
        if (e.kind == InputEvent::Kind::scroll) got.emplace_back(e.dx, e.dy);
    // Buttons 4, 5 and 6 are wheel up, down and left, so up is positive dy and left is positive
    // dx.
    EXPECT_EQ(got, (std::vector<std::pair<double, double>>{{0, 1}, {0, -1}, {1, 0}}));
}

TEST_F(InputMonitorTest, KeysCarryTheirModifiersAndAltGrIsNotOne) {
    ASSERT_EQ(xdotool("key ctrl+c key a key shift+Return key alt+shift+4 key super+Left key ISO_Level3_Shift+e"), 0);
    ASSERT_TRUE(test::spinUntil([&] { return events.count(InputEvent::Kind::key) >= 6; }));
    std::vector<InputEvent> keys;
    for (const auto& e : events.take())
        if (e.kind == InputEvent::Kind::key) keys.push_back(e);
    // Exactly six: the presses of Ctrl, Shift, Alt, Super and AltGr themselves must not appear as
    // key events.
    ASSERT_EQ(keys.size(), 6u);
    // Letters come in the fixed order C, A, S, W, so alt+shift+4 reads "AS" whatever order the
    // keys went down.
    auto mods = [](const KeyPress& k) {
        return std::string(k.control ? "C" : "") + (k.alt ? "A" : "") + (k.shift ? "S" : "") + (k.super ? "W" : "");
    };
    EXPECT_EQ(keys[0].key.characters, "c");
    EXPECT_EQ(mods(keys[0].key), "C");
    EXPECT_EQ(keys[1].key.characters, "a");
    EXPECT_EQ(mods(keys[1].key), "");
    EXPECT_EQ(keys[2].key.keySym, KeySym::returnKey);
    EXPECT_EQ(mods(keys[2].key), "S");
    // The character is the unshifted "4" although Shift is held; Shift shows only in the
    // modifiers.
    EXPECT_EQ(keys[3].key.characters, "4");
    EXPECT_EQ(mods(keys[3].key), "AS");
    EXPECT_EQ(keys[4].key.keySym, KeySym::left);
    EXPECT_EQ(mods(keys[4].key), "W");
    EXPECT_EQ(keys[5].key.characters, "e");
    EXPECT_EQ(mods(keys[5].key), "");
}

TEST_F(InputMonitorTest, PointerShapeFollowsTheWindowUnderIt) {
    // The cursor is optional and may be empty at first; the dereferences below rely on this wait.
    ASSERT_TRUE(test::spinUntil([&] { return monitor->currentCursor().has_value(); }));
    test::SolidWindow window(QRect(1400, 700, 200, 200), Qt::white, "Cursor probe");
    window.setCursor(Qt::PointingHandCursor);
    window.show();
    ASSERT_TRUE(test::waitShown(window));
    ASSERT_EQ(xdotool("mousemove 100 900"), 0);
    ASSERT_TRUE(test::spinUntil([&] { return monitor->pointerPosition() == QPointF(100, 900); }));
    // Read while the pointer rests at 100,900, outside the probe window, so that a different
    // serial after moving to its centre, 1500,800, means the shape was updated.
    uint64_t before = monitor->currentCursor()->serial;
    ASSERT_EQ(xdotool("mousemove 1500 800"), 0);
    ASSERT_TRUE(test::spinUntil([&] { return monitor->currentCursor()->serial != before; }));
    CursorImage cursor = *monitor->currentCursor();
    EXPECT_FALSE(cursor.image.isNull());
    EXPECT_EQ(cursor.image.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_TRUE(QRectF(QPointF(0, 0), cursor.image.size()).contains(cursor.hotSpot));
}
