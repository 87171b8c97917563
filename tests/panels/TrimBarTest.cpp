/*
 * Tests the trim bar from its arithmetic up to its mouse handling. The static functions that limit
 * a handle and convert between time and position are checked from values alone. A real bar is then
 * dragged with synthetic mouse events, and its signals are collected to compare what it reports
 * with the range it holds.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>

#include "panels/TrimBar.h"

namespace kivo {
namespace {

using Range = TrimBar::Range;

void mouse(QWidget& w, QEvent::Type type, QPoint at) {
    // A release reports the buttons still down after it, hence none, while a press and a move
    // report the left one held.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(at), w.mapToGlobal(QPointF(at)), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
}

TEST(TrimBar, HandlesStayInTheMovieAndApart) {
    struct Case {
        const char* what;
        bool start;
        Range from;
        double to, duration;
        Range expected;
    };
    // A moved handle stops 0.1 short of the other, so a start sent to 9 or 50 against an end of 6
    // lands on 5.9. In a movie of 0.05 that gap can't fit and the whole movie stays selected. Not
    // a number falls back to the movie's own edge, and a stale end of 30 is first cut to the
    // duration of 10.
    const std::vector<Case> cases = {
        {"start inside", true, {0, 10}, 2.5, 10, {2.5, 10}},
        {"start before the movie", true, {1, 10}, -4, 10, {0, 10}},
        {"start onto the end", true, {0, 6}, 9, 10, {5.9, 6}},
        {"start past the end", true, {0, 6}, 50, 10, {5.9, 6}},
        {"end inside", false, {2, 10}, 7, 10, {2, 7}},
        {"end past the movie", false, {2, 8}, 40, 10, {2, 10}},
        {"end onto the start", false, {3, 10}, 1, 10, {3, 3.1}},
        {"start not a number", true, {2, 10}, std::nan(""), 10, {0, 10}},
        {"end not a number", false, {2, 8}, std::nan(""), 10, {2, 10}},
        {"movie shorter than the minimum", true, {0, 0.05}, 0.04, 0.05, {0, 0.05}},
        {"end of a very short movie", false, {0, 0.05}, 0, 0.05, {0, 0.05}},
        {"stale end beyond a shorter movie", true, {0, 30}, 5, 10, {5, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Range r =
            c.start ? TrimBar::moveStart(c.from, c.to, c.duration) : TrimBar::moveEnd(c.from, c.to, c.duration);
        EXPECT_NEAR(r.start, c.expected.start, 1e-9);
        EXPECT_NEAR(r.end, c.expected.end, 1e-9);
        EXPECT_LE(r.start, r.end);
    }
}

TEST(TrimBar, TimeAndPositionMapBothWays) {
    // Half of 300 pixels is half of 8 seconds. Positions outside the bar are held to its ends, and
    // a width or duration of zero gives 0 instead of a division by zero.
    EXPECT_DOUBLE_EQ(TrimBar::timeAt(150, 300, 8), 4);
    EXPECT_DOUBLE_EQ(TrimBar::timeAt(-20, 300, 8), 0);
    EXPECT_DOUBLE_EQ(TrimBar::timeAt(900, 300, 8), 8);
    EXPECT_DOUBLE_EQ(TrimBar::timeAt(10, 0, 8), 0);
    EXPECT_DOUBLE_EQ(TrimBar::xAt(2, 300, 8), 75);
    EXPECT_DOUBLE_EQ(TrimBar::xAt(2, 300, 0), 0);
}

TEST(TrimBar, DraggingAHandleAndTheButtons) {
    TrimBar bar;
    bar.resize(600, 52);
    bar.reset(10);
    bar.show();
    std::vector<std::pair<Range, bool>> moved;
    std::vector<Range> confirmed;
    int cancelled = 0;
    QObject::connect(&bar, &TrimBar::rangeChanged, [&](Range r, bool start) { moved.emplace_back(r, start); });
    QObject::connect(&bar, &TrimBar::confirmed, [&](Range r) { confirmed.push_back(r); });
    QObject::connect(&bar, &TrimBar::cancelled, [&] { ++cancelled; });

    // Drag the start handle from the left edge far past the end handle.
    mouse(bar, QEvent::MouseButtonPress, QPoint(18, 26));
    mouse(bar, QEvent::MouseMove, QPoint(590, 26));
    mouse(bar, QEvent::MouseButtonRelease, QPoint(590, 26));
    ASSERT_FALSE(moved.empty());
    EXPECT_TRUE(moved.back().second);  // the start handle
    // The pointer went nearly to the right edge, but the start stops the minimum length before the
    // end, which must not be pushed along.
    EXPECT_NEAR(bar.range().start, 10 - TrimBar::minimumLength, 1e-9);
    EXPECT_DOUBLE_EQ(bar.range().end, 10);

    bar.findChild<QPushButton*>("trimConfirm")->click();
    ASSERT_EQ(confirmed.size(), 1u);
    EXPECT_EQ(confirmed.front(), bar.range());
    bar.findChild<QPushButton*>("trimCancel")->click();
    EXPECT_EQ(cancelled, 1);

    // A reset drops the dragged range and selects the whole of the new duration.
    bar.reset(4);
    EXPECT_EQ(bar.range(), (Range{0, 4}));
}

}  // namespace
}  // namespace kivo
