/*
 * Checks the geometry behind picking a screen area, mostly through static functions that need no
 * window shown. A drag becomes a rectangle, is held against a minimum size and is then rounded to
 * whole units for one display. The selector view is also driven with synthetic events to see when
 * it reports a result.
 */
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMouseEvent>

#include "app/AreaBorder.h"
#include "app/AreaSelector.h"

using namespace kivo;

TEST(AreaSelection, LabelHasNoSpacesButTheLiveTextHas) {
    EXPECT_EQ(AreaSelection({1, 0, 0, 1920, 1080}).label(), "1920×1080");
    EXPECT_EQ(AreaSelectView::sizeText(QRectF(0, 0, 1920, 1080)), QString::fromUtf8("1920 × 1080"));
}

TEST(AreaSelectView, DragsOfAtLeast80By60Count) {
    EXPECT_TRUE(AreaSelectView::largeEnough(QRectF(0, 0, 80, 60)));
    // Each side has its own minimum: 79 by 200 fails although it covers more than 80 by 60.
    EXPECT_FALSE(AreaSelectView::largeEnough(QRectF(0, 0, 79, 200)));
    EXPECT_FALSE(AreaSelectView::largeEnough(QRectF(0, 0, 200, 59)));
    EXPECT_EQ(AreaSelectView::spanned({500, 400}, {100, 100}), AreaSelectView::spanned({100, 100}, {500, 400}));
}

TEST(AreaSelector, ViewRectangleBecomesTheRoundedArea) {
    // On a 1080-high display a rectangle 300 high whose top is 180 points
    // from the top (bottom-left y 600) yields y 180.
    const auto a = AreaSelector::areaFromView(QRectF(100, 180, 400, 300), 4);
    EXPECT_EQ(a, (AreaSelection{4, 100, 180, 400, 300}));
    EXPECT_EQ(AreaSelector::areaFromView(QRectF(10.5, 0, 399.5, 60), 1).width, 400);
    // Position and size are rounded separately: 10.5 gives 11 and 399.5 gives 400, so the right
    // edge moves from 410 to 411.
    EXPECT_EQ(AreaSelector::areaFromView(QRectF(10.5, 0, 399.5, 60), 1).x, 11);
}

TEST(AreaSelectView, EscapeAndSmallDragsBehave) {
    AreaSelectView view;
    view.resize(400, 300);
    std::vector<std::optional<QRectF>> done;
    view.onDone = [&](std::optional<QRectF> r) { done.push_back(r); };
    // Stands in for the press and move; 40 by 40 is under both minimums.
    view.start = QPointF(10, 10);
    view.current = QPointF(50, 50);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(50, 50), QPointF(50, 50), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &release);
    EXPECT_TRUE(done.empty()) << "too small: the user drags again";
    EXPECT_FALSE(view.start);
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &esc);
    ASSERT_EQ(done.size(), 1u);
    // An empty optional is how onDone reports a cancel.
    EXPECT_FALSE(done[0]);
}

TEST(AreaBorder, FrameGrowsByFour) {
    EXPECT_EQ(AreaBorder::frameFor(QRect(100, 100, 400, 300)), QRect(96, 96, 408, 308));
    // The area is relative to its display, so x is 1920 + 100 = 2020.
    EXPECT_EQ(AreaBorder::globalRect({2, 100, 50, 400, 300}, QRect(1920, 0, 1280, 1024)), QRect(2020, 50, 400, 300));
    AreaBorder border;
    EXPECT_FALSE(border.windowID());
}
