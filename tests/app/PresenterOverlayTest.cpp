/*
 * Checks the fading strokes and click ripples drawn over the screen, and the overlay that owns the
 * view painting them. Time comes from a hand-set clock passed in at construction, so ages are
 * exact and no test waits. The view tests fill strokes and ripples directly, then move the clock
 * and call tick() or paint into an image. The overlay tests go through show, setTool, setDrawing,
 * rippleAt and hide, and read the result from the view.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "app/PresenterOverlay.h"
#include "ui/Brand.h"

using namespace kivo;

namespace {
// The returned function captures this, so a Clock has to outlive the view or overlay that holds it
// and stay where it is; each test declares it first.
struct Clock {
    double now = 100;
    std::function<double()> fn() {
        return [this] { return now; };
    }
};
}  // namespace

TEST(PresenterView, StrokeHoldsThenFadesOverOneSecond) {
    PresenterView::Stroke s;
    EXPECT_EQ(PresenterView::strokeAlpha(s, 1e9), 1.0) << "unfinished strokes stay";
    // Ages count from this moment: 2.5 s later the stroke is still full, at 3.0 s it is half gone
    // and at 3.6 s it is invisible.
    s.finished = 10;
    EXPECT_EQ(PresenterView::strokeAlpha(s, 12.5), 1.0);
    EXPECT_DOUBLE_EQ(PresenterView::strokeAlpha(s, 13.0), 0.5);
    EXPECT_EQ(PresenterView::strokeAlpha(s, 13.6), 0.0);
}

TEST(PresenterView, RippleGrowsAndFades) {
    auto start = PresenterView::rippleLook(0);
    EXPECT_EQ(start.radius, 10);
    EXPECT_DOUBLE_EQ(start.fillAlpha, 0.45);
    EXPECT_DOUBLE_EQ(start.lineAlpha, 0.95);
    auto end = PresenterView::rippleLook(0.55);
    EXPECT_EQ(end.radius, 36);
    EXPECT_EQ(end.fillAlpha, 0);
    // Past its end at 0.55 s the look stays at the final radius instead of growing on.
    EXPECT_EQ(PresenterView::rippleLook(2).radius, 36);
}

TEST(PresenterView, TicksRemoveFadedStrokesAndStopWhenEmpty) {
    Clock clock;
    PresenterView view(clock.fn());
    view.strokes.push_back({{{1, 1}}, DrawTool::pen, 100.0});
    view.strokes.push_back({{{2, 2}}, DrawTool::pen, std::nullopt});
    view.addRipple({5, 5});
    EXPECT_TRUE(view.animating());
    clock.now = 100.6;
    view.tick();
    EXPECT_TRUE(view.ripples.empty()) << "ripples expire after 0.55 s";
    clock.now = 103.4;
    view.tick();
    EXPECT_EQ(view.strokes.size(), 2u) << "gone only after 3.5 s";
    clock.now = 103.6;
    view.tick();
    ASSERT_EQ(view.strokes.size(), 1u);
    EXPECT_FALSE(view.strokes[0].finished) << "an unfinished stroke is never removed";
    EXPECT_TRUE(view.animating());
    // Emptying the list does not itself end the animation; the next tick finds nothing left and
    // stops it.
    view.strokes.clear();
    view.tick();
    EXPECT_FALSE(view.animating()) << "an idle overlay costs nothing";
}

TEST(PresenterView, ClickLeavesADotInTheToolsLook) {
    struct Row {
        DrawTool tool;
        double width;
        QColor color;
        double alpha;
    };
    const Row rows[] = {{DrawTool::pen, 5, Brand::nsBlue(), 1.0}, {DrawTool::highlighter, 22, Brand::nsYellow(), 0.45}};
    for (const auto& r : rows) {
        Clock clock;
        PresenterView view(clock.fn());
        view.strokes.push_back({{{50, 50}}, r.tool, std::nullopt});
        QImage img(100, 100, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        view.paintContent(p, clock.now);
        p.end();
        // pixelColor undoes the premultiplying, so the highlighter's colour can be compared
        // directly even at alpha 0.45; the margins absorb rounding.
        const QColor centre = img.pixelColor(50, 50);
        EXPECT_NEAR(centre.alphaF(), r.alpha, 0.02);
        EXPECT_NEAR(centre.toRgb().red(), r.color.red(), 2);
        EXPECT_NEAR(centre.toRgb().blue(), r.color.blue(), 2);
        const double edge = r.width / 2;
        // For the pen, half of 5 is cut to 2, so x 51 must be painted and x 54 clear; for the
        // highlighter, half of 22 is 11, giving 60 and 63.
        EXPECT_GT(img.pixelColor(50 + int(edge) - 1, 50).alpha(), 0);
        EXPECT_EQ(img.pixelColor(50 + int(edge) + 2, 50).alpha(), 0);
    }
}

TEST(PresenterOverlay, ToolChangeKeepsTheStrokeInProgress) {
    Clock clock;
    PresenterOverlay overlay(clock.fn());
    overlay.show(nullptr, false);
    PresenterView* view = overlay.view();
    ASSERT_TRUE(view);
    view->strokes.push_back({{{1, 1}}, view->tool, std::nullopt});
    overlay.setTool(DrawTool::highlighter);
    EXPECT_EQ(view->strokes.back().tool, DrawTool::pen);
    EXPECT_EQ(view->tool, DrawTool::highlighter);
    overlay.setDrawing(true);
    overlay.hide();
    EXPECT_FALSE(overlay.isDrawing());
    EXPECT_TRUE(view->strokes.empty());
    EXPECT_FALSE(view->isVisible());
}

TEST(PresenterOverlay, ClicksMakeRipplesOnlyOnTheShownOverlayWhenNotDrawing) {
    Clock clock;
    PresenterOverlay overlay(clock.fn());
    overlay.rippleAt({10, 10});  // nothing made yet: dropped
    overlay.show(nullptr, false);
    PresenterView* view = overlay.view();
    // With its corner at (100, 100), the screen point (150, 160) becomes (50, 60) in the view,
    // while (50, 50) falls outside.
    view->setGeometry(100, 100, 400, 300);
    overlay.rippleAt({150, 160});
    ASSERT_EQ(view->ripples.size(), 1u);
    EXPECT_EQ(view->ripples[0].center, QPointF(50, 60)) << "in the overlay's own coordinates";
    overlay.rippleAt({50, 50});
    EXPECT_EQ(view->ripples.size(), 1u) << "outside the overlay";
    overlay.setDrawing(true);
    overlay.rippleAt({150, 160});
    EXPECT_EQ(view->ripples.size(), 1u) << "a click the overlay takes while drawing";
    overlay.hide();
    EXPECT_EQ(view->ripples.size(), 1u) << "ripples are left to expire";
    overlay.rippleAt({150, 160});
    EXPECT_EQ(view->ripples.size(), 1u) << "hidden";
}
