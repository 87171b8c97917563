/*
 * Checks how the event recorder turns raw input into a take's event log. The pure functions for
 * shortcuts, hot keys and cursor fingerprints are tested by table. The rest runs a recorder on a
 * fake input monitor: a test changes the shared position or cursor, or sends events, lets the
 * sampler tick, and stops the recorder before it reads the log. Timer-driven steps are counted in
 * samples, and sent events need settle() before the stop, since they reach the main thread later.
 */
#include <gtest/gtest.h>
#include <QImage>
#include <fstream>

#include "capture/EventRecorder.h"
#include "doubles/FakeDesktop.h"
#include "doubles/FakeInputMonitor.h"
#include "doubles/TempDir.h"
#include "doubles/Wait.h"
#include "library/TakeFiles.h"
#include "model/ProjectFiles.h"

using namespace kivo;
namespace fs = std::filesystem;
using Kind = EventLog::Event::Kind;

namespace {

// Modifiers are given as letters in any order: C for Control, A for Alt, S for Shift, W for Super.
KeyPress key(uint32_t sym, std::string chars, std::string mods) {
    KeyPress k;
    k.keySym = sym;
    k.characters = std::move(chars);
    k.control = mods.find('C') != std::string::npos;
    k.alt = mods.find('A') != std::string::npos;
    k.shift = mods.find('S') != std::string::npos;
    k.super = mods.find('W') != std::string::npos;
    return k;
}

InputEvent button(InputEvent::Kind kind, InputEvent::Button b) {
    InputEvent e;
    e.kind = kind;
    e.button = b;
    // A fixed time that no test computes, so that it can be recognised in the log.
    e.hostSeconds = 100;
    return e;
}

InputEvent scroll(double dx, double dy) {
    InputEvent e;
    e.kind = InputEvent::Kind::scroll;
    e.dx = dx;
    e.dy = dy;
    return e;
}

InputEvent keyEvent(KeyPress k) {
    InputEvent e;
    e.kind = InputEvent::Kind::key;
    e.key = std::move(k);
    return e;
}

std::vector<RawEvent> ofKind(const std::vector<RawEvent>& all, Kind kind) {
    std::vector<RawEvent> out;
    for (const auto& e : all)
        if (e.type == kind) out.push_back(e);
    return out;
}

// The recorder is declared last and so destroyed first, while the folder and the shared input
// still exist.
struct RecorderFixture : ::testing::Test {
    test::TempDir dir;
    fs::path folder = dir / "Take.kivo";
    std::shared_ptr<test::FakeInputMonitor::Shared> input = std::make_shared<test::FakeInputMonitor::Shared>();
    std::unique_ptr<EventRecorder> recorder;

    void SetUp() override {
        fs::create_directories(folder);
        // Written before the recorder is made, so each test of this fixture starts with a leftover
        // file that the recorder has to clear away.
        std::ofstream(folder / ProjectFiles::eventsPartialFile) << "{\"stale\":1}\n";
        recorder = std::make_unique<EventRecorder>(folder, std::make_unique<test::FakeInputMonitor>(input));
    }
    void setPosition(double x, double y) {
        // The fake monitor shares this state, so changes are made under its mutex.
        std::lock_guard lock(input->mutex);
        input->position = QPointF(x, y);
    }
    void setCursor(const CursorImage& c) {
        std::lock_guard lock(input->mutex);
        input->cursor = c;
    }
    // A few sampler ticks (1/60 s each), counted rather than timed: a busy
    // machine skips ticks, and the pointer's shape is looked at every sixth.
    void ticks(int n) {
        const int64_t until = recorder->samples() + n;
        EXPECT_TRUE(test::spinUntil([&] { return recorder->samples() >= until; }, 10000)) << n << " ticks";
    }
};

}  // namespace

TEST(EventRecorderShortcut, OnlyModifiedOrSpecialKeysCount) {
    struct Row {
        KeyPress key;
        std::optional<std::string> text;
    };
    // Shift alone doesn't make a shortcut of a letter, but a special key such as Return counts
    // even without modifiers. Super is written as ⌘ and Alt as ⌥, and letters are shown in upper
    // case, é included. A key with no text of its own leaves just its modifiers.
    const Row rows[] = {
        {key('a', "a", ""), std::nullopt},
        {key('a', "a", "S"), std::nullopt},
        {key('c', "c", "W"), "⌘C"},
        {key('4', "4", "SW"), "⇧⌘4"},
        {key(KeySym::returnKey, "", ""), "↩"},
        {key(KeySym::returnKey, "", "S"), "⇧↩"},
        {key(KeySym::space, " ", "CAW"), "⌃⌥⌘Space"},
        {key(KeySym::escape, "", ""), "esc"},
        {key(KeySym::left, "", "C"), "⌃←"},
        {key(0xffbe, "", "C"), "⌃"},  // F1: no text of its own
        {key(0xe9, "é", "A"), "⌥É"},
    };
    for (const Row& r : rows) EXPECT_EQ(EventRecorder::shortcut(r.key), r.text) << r.key.characters;
}

TEST(EventRecorderShortcut, OwnHotKeysAreRecognised) {
    // The modifiers must be exactly Alt and Shift: one missing or Control added makes it an
    // ordinary key.
    EXPECT_TRUE(EventRecorder::isOwnHotKey(key('l', "l", "AS")));
    EXPECT_TRUE(EventRecorder::isOwnHotKey(key('d', "d", "AS")));
    EXPECT_FALSE(EventRecorder::isOwnHotKey(key('l', "l", "A")));
    EXPECT_FALSE(EventRecorder::isOwnHotKey(key('l', "l", "ASC")));
    EXPECT_FALSE(EventRecorder::isOwnHotKey(key('x', "x", "AS")));
}

TEST(EventRecorderFingerprint, TellsShapesApartBySizeHotSpotAndPixels) {
    auto a = test::FakeInputMonitor::cursor(24, 1, {2, 3}, 1);
    auto b = test::FakeInputMonitor::cursor(24, 5, {2, 3}, 2);
    // The hot spot is cut to whole pixels, so (2.7, 3.2) counts as (2, 3). The copied image shows
    // that the pixels matter, not the buffer they are in.
    EXPECT_EQ(EventRecorder::fingerprint(a.image, a.hotSpot), EventRecorder::fingerprint(a.image.copy(), {2.7, 3.2}));
    EXPECT_NE(EventRecorder::fingerprint(a.image, a.hotSpot), EventRecorder::fingerprint(b.image, b.hotSpot));
    EXPECT_NE(EventRecorder::fingerprint(a.image, {2, 3}), EventRecorder::fingerprint(a.image, {4, 3}));
    // rfind with position 0 tests for a prefix: size, then hot spot, then a part this test leaves
    // open.
    EXPECT_EQ(EventRecorder::fingerprint(a.image, {2, 3})->rfind("24x24@2,3:", 0), 0u);
    // An image without pixels has no fingerprint, so the result is an empty optional.
    EXPECT_FALSE(EventRecorder::fingerprint(QImage(), {0, 0}));
}

TEST_F(RecorderFixture, StaleEventLinesAreDeletedAtCreation) {
    EXPECT_FALSE(fs::exists(folder / ProjectFiles::eventsPartialFile));
}

TEST_F(RecorderFixture, PointerIsSampledSixtyTimesASecond) {
    recorder->start(QRectF(0, 0, 800, 600));
    test::pump(2.0);  // two seconds of sampling, measured
    recorder->stop();
    // 120 in two seconds; a 16 ms interval would give 125. A busy machine
    // may miss many (the test's own turns are late too), never add any; a
    // coarse timer (30 a second or fewer) stays under 61.
    EXPECT_LE(recorder->samples(), 121);
    EXPECT_GE(recorder->samples(), 61);
}

TEST_F(RecorderFixture, PointerIsLoggedOnlyWhenItMoves) {
    // Set before the start, so the first sample logs it as the first of the three moves.
    setPosition(10, 20);
    recorder->start(QRectF(0, 0, 800, 600));
    ticks(5);
    setPosition(30, 40);
    ticks(5);
    // Going back to an earlier place is logged again, because a sample is compared with the last
    // position and not with all those seen.
    setPosition(10, 20);
    ticks(5);
    recorder->stop();
    auto moves = ofKind(recorder->all(), Kind::move);
    ASSERT_EQ(moves.size(), 3u);
    EXPECT_EQ(*moves[0].x, 10);
    EXPECT_EQ(*moves[1].y, 40);
    EXPECT_EQ(*moves[2].x, 10);
}

TEST_F(RecorderFixture, ButtonsScrollsAndShortcutsBecomeEvents) {
    setPosition(5, 6);
    recorder->start(QRectF(0, 0, 800, 600));
    using K = InputEvent::Kind;
    using B = InputEvent::Button;
    // Ten events go in and seven are expected. The scroll by nothing, the plain letter and the
    // app's own Alt+Shift+L must leave no trace.
    for (const auto& e :
         {button(K::buttonDown, B::right), button(K::buttonUp, B::right), button(K::buttonDown, B::other),
          button(K::buttonUp, B::other), button(K::drag, B::left), scroll(0, 0), scroll(2, 0),
          keyEvent(key('a', "a", "")), keyEvent(key('l', "l", "AS")), keyEvent(key('c', "c", "C"))})
        test::FakeInputMonitor::send(*input, e);
    ASSERT_TRUE(test::settle());  // every event handed to the main thread has arrived
    recorder->stop();
    std::vector<std::pair<Kind, std::string>> got;
    for (const auto& e : recorder->all()) {
        // The sampler logs the pointer's position on its own, which is not what this test is
        // about.
        if (e.type == Kind::move) continue;
        // One text for any kind of event: the button if there is one, else the keys, else empty,
        // as for a scroll.
        got.emplace_back(e.type, e.button.value_or(e.keys.value_or("")));
    }
    std::vector<std::pair<Kind, std::string>> want{{Kind::down, "right"}, {Kind::up, "right"},  {Kind::down, "other"},
                                                   {Kind::up, "other"},   {Kind::drag, "left"}, {Kind::scroll, ""},
                                                   {Kind::key, "⌃C"}};
    EXPECT_EQ(got, want);
    auto downs = ofKind(recorder->all(), Kind::down);
    EXPECT_EQ(downs[0].host, 100);
    // button() sets no position, so the 5 comes from the pointer position given to the monitor.
    EXPECT_EQ(*downs[0].x, 5);
    auto scrolls = ofKind(recorder->all(), Kind::scroll);
    EXPECT_EQ(*scrolls[0].dx, 2);
    EXPECT_EQ(*scrolls[0].dy, 0);
    EXPECT_TRUE(input->stopped);
}

TEST_F(RecorderFixture, EachPointerShapeIsSavedOnceAtTwiceItsSize) {
    auto arrow = test::FakeInputMonitor::cursor(16, 1, {1, 1}, 1);
    auto hand = test::FakeInputMonitor::cursor(24, 3, {8, 2}, 2);
    setCursor(arrow);
    recorder->start(QRectF(0, 0, 800, 600));
    // The shape is looked at every sixth tick, so eight ticks are sure to include one look. Six
    // would leave no margin.
    ticks(8);
    setCursor(hand);
    ticks(8);
    // The same picture under a new serial, as when an application sets its arrow again. The
    // recorder must know it by its fingerprint and use c1 once more.
    arrow.serial = 3;
    setCursor(arrow);
    ticks(8);
    recorder->stop();
    std::vector<std::string> ids;
    for (const auto& e : ofKind(recorder->all(), Kind::cursor)) ids.push_back(*e.cursor);
    EXPECT_EQ(ids, (std::vector<std::string>{"c1", "c2", "c1"}));
    ASSERT_EQ(recorder->cursorShapes().size(), 2u);
    // The list keeps the shape's own size and hot spot, 24 and (8, 2), although the saved picture
    // is 48 pixels wide.
    EXPECT_EQ(recorder->cursorShapes()[1], (EventLog::CursorShape{"c2", 24, 24, 8, 2}));
    QImage saved(QString::fromStdString((folder / "cursors" / "c2.png").string()));
    EXPECT_EQ(saved.size(), QSize(48, 48));
    EXPECT_FALSE(fs::exists(folder / "cursors" / "c3.png"));
    auto listed = TakeFiles::readCursors(folder);
    ASSERT_TRUE(listed);
    EXPECT_EQ(*listed, recorder->cursorShapes());
}

TEST_F(RecorderFixture, BubbleIsLoggedWhenItMovesNotWhenItReappears) {
    std::optional<QRectF> bubble = QRectF(10, 10, 100, 100);
    // Reads the local variable by reference, so the test moves or hides the bubble by assigning to
    // it.
    recorder->bubbleFrame = [&] { return bubble; };
    EventLog::BubbleInfo info{"circle", "#FFFFFF", "none", 10, 10, 100, 100};
    recorder->setBubble(info);
    recorder->start(QRectF(0, 0, 800, 600));
    ticks(8);
    bubble.reset();
    ticks(8);
    bubble = QRectF(10, 10, 100, 100);
    ticks(8);
    bubble = QRectF(50, 10, 100, 100);
    ticks(8);
    recorder->stop();
    auto bubbles = ofKind(recorder->all(), Kind::bubble);
    // The first frame gives one event and the move to x = 50 the second. Vanishing logs nothing,
    // and neither does coming back to the same place, as the last logged frame is remembered
    // across the gap.
    ASSERT_EQ(bubbles.size(), 2u);
    EXPECT_EQ(*bubbles[1].x, 50);
    EXPECT_EQ(*bubbles[1].w, 100);
    EXPECT_EQ(TakeFiles::readBubble(folder), info);
}

TEST_F(RecorderFixture, PartialFilesHoldEveryEventAndRectangleAfterStop) {
    setPosition(1, 1);
    // A negative width reaches to the left: 100 - 40 = 60 becomes the left edge, with a width of
    // 40.
    recorder->start(QRectF(100, 50, -40, 30));  // taken in its standard form
    ticks(3);
    recorder->captureRectChanged(QRectF(0, 0, 10, 10));
    setPosition(2, 2);
    ticks(3);
    recorder->stop();
    size_t before = recorder->all().size();
    // The recorder has stopped, so this press must reach neither the log nor the file compared
    // with it below.
    test::FakeInputMonitor::send(*input, button(InputEvent::Kind::buttonDown, InputEvent::Button::left));
    ASSERT_TRUE(test::settle());
    EXPECT_EQ(recorder->all().size(), before);

    std::ifstream in(folder / ProjectFiles::eventsPartialFile, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    ASSERT_FALSE(text.empty());
    // The file holds one event a line, the last one ended too, so the number of newlines equals
    // the number of events.
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(size_t(std::count(text.begin(), text.end(), '\n')), recorder->all().size());
    EXPECT_EQ(TakeFiles::readEvents(folder), recorder->all());
    auto rects = TakeFiles::readRects(folder);
    ASSERT_TRUE(rects);
    ASSERT_EQ(rects->size(), 2u);
    EXPECT_EQ((*rects)[0].x, 60);
    EXPECT_EQ((*rects)[0].width, 40);
}
