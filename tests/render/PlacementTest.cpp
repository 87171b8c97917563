/*
 * Checks where the recording and the camera picture stand for each camera layout, in coordinates
 * whose y axis points up. A test sets up an EditProject, turns it into a geometry snapshot for a
 * canvas, a source and a content rectangle, and passes that to FrameRenderer with a zoom and a
 * camera aspect. placement answers for one layout on its own, while placementAt finds the layouts
 * around a time from the camera segments and blends them. Tests that change the project call
 * geometry again before asking.
 */
#include <gtest/gtest.h>

#include "render/FrameRenderer.h"
#include "render/RenderFixtures.h"

using namespace kivo;
using namespace kivo::test;
using Layout = CameraStyle::Layout;
using FrameRenderer::Placement;

namespace {

// Most expected rectangles are written to two decimals at most, and the default tolerance absorbs
// that rounding.
void expectNear(const QRectF& a, const QRectF& b, const std::string& what, double tolerance = 0.01) {
    EXPECT_NEAR(a.x(), b.x(), tolerance) << what;
    EXPECT_NEAR(a.y(), b.y(), tolerance) << what;
    EXPECT_NEAR(a.width(), b.width(), tolerance) << what;
    EXPECT_NEAR(a.height(), b.height(), tolerance) << what;
}

const QSizeF wide(1920, 1080);
const QSizeF retina(3024, 1964);
// What contentRect gives for wide and retina with a padding of 0.08, handed to geometry
// ready-made.
const QRectF fitted(262, 87, 1397, 907);

}  // namespace

TEST(Placement, SidePanelBesideTheFittedRecording) {
    EditProject p = EditProject::make(10);
    p.camera.sideRatio = 0.3;
    p.canvas.cornerRadius = 0.05;
    p.canvas.padding = 0.08;
    Placement side = FrameRenderer::placement(Layout::side, *geometry(p, wide, retina, fitted), 1, 16.0 / 9);
    // The panel takes 0.3 * 1920 = 576 px, so the recording has the left 1344. The padding, 0.08 *
    // 1080 = 86.4, comes off both sides of the recording's part (1171.2 left) but only off the
    // panel's outer side (489.6 left), so a single padding separates the two. The radius is 0.05
    // of the panel's shorter side, 24.48.
    EXPECT_EQ(side.screenRect, QRectF(87, 160, 1171, 761));
    expectNear(side.cameraRect, QRectF(1344, 86.4, 489.6, 907.2), "side camera");
    EXPECT_NEAR(side.cameraRadius, 24.48, 1e-9);
    EXPECT_EQ(side.cameraAlpha, 1);
    EXPECT_FALSE(side.isBubble);

    p.canvas.padding = 0;  // the panel keeps a margin of 4 % of the short side
    // Neither a zoom of 3 nor a square camera reshapes the panel; the margin alone does: 576 -
    // 43.2 = 532.8 wide and 1080 - 86.4 = 993.6 high. The recording gets no such margin and fills
    // its 1344.
    side = FrameRenderer::placement(Layout::side, *geometry(p, wide, retina, fitted), 3, 1);
    expectNear(side.cameraRect, QRectF(1344, 43.2, 532.8, 993.6), "side camera without padding");
    EXPECT_EQ(side.screenRect.width(), 1344);

    p.camera.sideRatio = 0.3;
    const Placement empty = FrameRenderer::placement(Layout::side, *geometry(p, wide, {0, 0}, fitted), 1, 1);
    EXPECT_EQ(empty.screenRect, QRectF(0, 0, 1344, 1080)) << "an empty source gives the area itself";
}

TEST(Placement, FullCameraCoversTheCanvas) {
    const EditProject p = EditProject::make(10);
    const Placement full = FrameRenderer::placement(Layout::full, *geometry(p, wide, retina, fitted), 2, 1);
    EXPECT_EQ(full, (Placement{fitted, QRectF(0, 0, 1920, 1080), 1, 0, false}));
}

TEST(Placement, BubbleSitsAtItsFractionOfTheContentAndStaysOnTheCanvas) {
    EditProject p = EditProject::make(10);
    p.camera.size = 0.28;
    p.camera.shape = "circle";
    // x, y as stored (y from the top) and the expected rectangle (y up).
    const struct {
        // x and y place the bubble's centre within the content. Its side is 0.28 * 907 = 253.96,
        // so x 0.9 gives 262 + 0.9 * 1397 - 126.98 = 1392.32, and y 0.85 gives 87 + 0.15 * 907 -
        // 126.98 = 96.07. The bubble may leave the content but stays 10.8 px, 1 % of 1080, inside
        // the canvas.
        double x, y;
        QRectF expected;
    } rows[] = {
        {0.9, 0.85, {1392.32, 96.07, 253.96, 253.96}},
        {1, 1, {1532.02, 10.8, 253.96, 253.96}},       // bottom right: raised to the margin
        {0, 0, {135.02, 867.02, 253.96, 253.96 - 0}},  // top left of the content
        {0, 1, {135.02, 10.8, 253.96, 253.96}},        // bottom left
        {1, 0, {1532.02, 867.02, 253.96, 253.96}},     // top right
    };
    for (const auto& row : rows) {
        p.camera.x = row.x;
        p.camera.y = row.y;
        const Placement pip = FrameRenderer::placement(Layout::pip, *geometry(p, wide, retina, fitted), 1, 16.0 / 9);
        const std::string what = "x " + std::to_string(row.x) + " y " + std::to_string(row.y);
        // With y up, the rectangle's y is its lower edge, and moveTop shifts it without resizing.
        // In the upper corners 867.02 becomes 815.24; the other rows lie lower and keep their y.
        QRectF expected = row.expected;
        // The top row is lowered to stay a margin below the canvas's top edge.
        expected.moveTop(std::min(expected.y(), 1080 - 253.96 - 10.8));
        expectNear(pip.cameraRect, expected, what);
        EXPECT_EQ(pip.screenRect, fitted) << what;
        EXPECT_TRUE(pip.isBubble);
        EXPECT_EQ(pip.cameraAlpha, 1);
    }
    p.camera.x = 0.5;
    p.camera.y = 0.5;
    EXPECT_EQ(FrameRenderer::placement(Layout::hidden, *geometry(p, wide, retina, fitted), 1, 1).cameraAlpha, 0);
}

TEST(Placement, BubbleProportionsByShape) {
    EditProject p = EditProject::make(10);
    p.camera.size = 0.1;  // base 100 for a content 1000 high
    const QRectF content(0, 0, 1600, 1000);
    // Fixed shapes ignore the camera's aspect: "wide" is 178 x 100 even for a square camera. Only
    // "cutout" follows it, at 1.25 times the base height: 125 * 16 / 9 = 222.22. An unknown shape
    // falls back to the circle's square.
    const struct {
        const char* shape;
        double aspect;
        QSizeF size;
    } rows[] = {
        {"circle", 1, {100, 100}},        {"wide", 1, {178, 100}},
        {"portrait", 1, {79, 140}},       {"roundedRect", 1, {133, 100}},
        {"hexagon", 1, {90, 100}},        {"heart", 1, {100, 100}},
        {"no such shape", 1, {100, 100}}, {"cutout", 16.0 / 9, {222.2222, 125}},
    };
    for (const auto& row : rows) {
        p.camera.shape = row.shape;
        const Placement pip =
            FrameRenderer::placement(Layout::pip, *geometry(p, {1600, 1000}, {1600, 1000}, content), 1, row.aspect);
        EXPECT_NEAR(pip.cameraRect.width(), row.size.width(), 1e-3) << row.shape;
        EXPECT_NEAR(pip.cameraRect.height(), row.size.height(), 1e-3) << row.shape;
    }
}

TEST(Placement, ZoomShrinksOrFadesTheBubble) {
    EditProject p = EditProject::make(10);
    p.camera.size = 0.1;
    const QRectF content(0, 0, 1600, 1000);
    // Shrinking takes 35 % off per unit of zoom above 1, so 1.5 gives 82.5, and stops at 65
    // however far the zoom goes. Fading loses opacity at full rate and is gone at 2. A zoom below
    // 1 does not enlarge the bubble.
    const struct {
        CameraStyle::ZoomBehavior behavior;
        double zoom, height, alpha;
    } rows[] = {
        {CameraStyle::ZoomBehavior::shrink, 1.5, 82.5, 1}, {CameraStyle::ZoomBehavior::shrink, 3, 65, 1},
        {CameraStyle::ZoomBehavior::shrink, 0.5, 100, 1},  {CameraStyle::ZoomBehavior::fade, 1.5, 100, 0.5},
        {CameraStyle::ZoomBehavior::fade, 2, 100, 0},      {CameraStyle::ZoomBehavior::none, 2, 100, 1},
    };
    for (const auto& row : rows) {
        p.camera.zoomBehavior = row.behavior;
        const Placement pip =
            FrameRenderer::placement(Layout::pip, *geometry(p, {1600, 1000}, {1600, 1000}, content), row.zoom, 1);
        EXPECT_NEAR(pip.cameraRect.height(), row.height, 1e-9) << row.zoom;
        EXPECT_NEAR(pip.cameraAlpha, row.alpha, 1e-9) << row.zoom;
    }
}

TEST(Placement, LayoutChangesBlendOverSevenTenthsOfASecond) {
    EditProject p = EditProject::make(10);
    p.camera.layout = Layout::hidden;
    // A blend is centred on its boundary and reaches 0.35 s either way: the one at 2 s runs from
    // 1.65 to 2.35 and is half done at 2. Outside the segments the project's own layout holds,
    // here hidden.
    p.cameraSegments = {{"A", 2, 4, Layout::pip}, {"B", 4, 6, Layout::full}, {"C", 6, 8, Layout::full}};
    auto snap = geometry(p, wide, retina, fitted);
    const Placement pip = FrameRenderer::placement(Layout::pip, *snap, 1, 1);
    const Placement full = FrameRenderer::placement(Layout::full, *snap, 1, 1);

    // Hidden to pip: the bubble fades in where it will stand.
    const Placement fadeIn = FrameRenderer::placementAt(2.0, *snap, 1, 1);
    EXPECT_EQ(fadeIn.cameraRect, pip.cameraRect);
    EXPECT_NEAR(fadeIn.cameraAlpha, 0.5, 1e-9);
    EXPECT_EQ(FrameRenderer::placementAt(1.65, *snap, 1, 1).cameraAlpha, 0) << "0.35 s away: no blend";
    EXPECT_LT(FrameRenderer::placementAt(1.9, *snap, 1, 1).cameraAlpha, 0.5);

    // Pip to full: the rectangles move half way at the boundary, and the
    // panel's kind is already the new one.
    const Placement middle = FrameRenderer::placementAt(4.0, *snap, 1, 1);
    EXPECT_NEAR(middle.cameraRect.width(), (pip.cameraRect.width() + full.cameraRect.width()) / 2, 1e-9);
    EXPECT_FALSE(middle.isBubble);
    // The blend has been running since 3.65, but the kind switches only at the boundary.
    EXPECT_TRUE(FrameRenderer::placementAt(3.9, *snap, 1, 1).isBubble);

    // Two full segments that meet do not blend; the end of the last one does.
    EXPECT_EQ(FrameRenderer::placementAt(6.0, *snap, 1, 1), full);
    EXPECT_NEAR(FrameRenderer::placementAt(8.0, *snap, 1, 1).cameraAlpha, 0.5, 1e-9);
    EXPECT_EQ(FrameRenderer::placementAt(8.0, *snap, 1, 1).cameraRect, full.cameraRect)
        << "leaving for hidden: the panel fades where it stood";
}

TEST(Placement, ContentRectRoundsHalvesAwayFromZero) {
    // The recording fitted into the padded canvas (86.4 px each side).
    const QRectF r = FrameRenderer::contentRect(wide, retina, 0.08);
    EXPECT_EQ(r.width(), 1397);
    EXPECT_EQ(r.height(), 907);
    // One zero side is enough for the source to count as empty.
    EXPECT_EQ(FrameRenderer::contentRect(wide, {0, 100}, 0.1), QRectF(108, 108, 1704, 864));
    // The inset is not clamped: 648 px on each side leaves 1920 - 1296 = 624 but 1080 - 1296 =
    // -216, so callers can receive a negative height.
    EXPECT_EQ(FrameRenderer::contentRect(wide, retina, 0.6), QRectF(648, 648, 624, -216))
        << "a padding that leaves nothing returns the inset area";
}
