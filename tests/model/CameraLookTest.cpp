/*
 * Checks the size and outline of the camera picture and the text forms of its settings. CameraLook
 * picks the frame by shape and size in the normal case, uses one fixed frame when the background
 * is removed, and goes by framing when just the camera is shown; its outline is then laid into a
 * rectangle of that size. The colour tests go from text to RgbColor and back.
 */
#include <gtest/gtest.h>

#include "model/BubbleOutlineStyle.h"
#include "model/CameraLook.h"

using namespace kivo;

TEST(BubbleShape, FrameSizesPerShapeAndSize) {
    struct Row {
        BubbleShape shape;
        double height;
        QSizeF expected;
    };
    // Results are whole numbers: wide at 200 is 200 * 16 / 9 = 355.6, so 356. Portrait grows
    // beyond the given height, 200 * 1.4 = 280, and its width is 280 * 9 / 16 = 157.5, so 158.
    std::vector<Row> rows{
        {BubbleShape::circle, 200, {200, 200}},      {BubbleShape::square, 200, {200, 200}},
        {BubbleShape::squircle, 200, {200, 200}},    {BubbleShape::heart, 200, {200, 200}},
        {BubbleShape::roundedRect, 200, {267, 200}}, {BubbleShape::wide, 200, {356, 200}},
        {BubbleShape::portrait, 200, {158, 280}},    {BubbleShape::hexagon, 200, {180, 200}},
        {BubbleShape::portrait, 140, {110, 196}},    {BubbleShape::wide, 420, {747, 420}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(BubbleShapes::frameSize(row.shape, row.height), row.expected)
            << toString(row.shape) << " " << row.height;

    CameraLook look;
    look.size = BubbleSize::small;
    look.shape = BubbleShape::portrait;
    EXPECT_EQ(look.frameSize(), QSizeF(110, 196));
}

TEST(BubbleShape, RawValuesRoundTripAndUnknownTextMakesNothing) {
    for (auto shape : allBubbleShapes()) EXPECT_EQ(bubbleShapeFromString(toString(shape)), shape);
    // The loop above would miss a shape absent from the list; the count catches that.
    EXPECT_EQ(allBubbleShapes().size(), 8u);
    EXPECT_FALSE(bubbleShapeFromString("Circle"));
    EXPECT_EQ(cameraFramingFromString("social"), CameraFraming::social);
    EXPECT_FALSE(bubbleSizeFromString("huge"));
    EXPECT_EQ(toString(BubbleSize::extraLarge), "extraLarge");
}

TEST(BubbleShape, SquircleAndHexagonGeometry) {
    QRectF r(10, 20, 200, 100);
    auto squircle = BubbleShapes::path(BubbleShape::squircle, r).points();
    // 120 steps round the curve plus a last point back on the first, which is the middle of the
    // right side: 10 + 200, 20 + 50.
    ASSERT_EQ(squircle.size(), 121u);
    EXPECT_NEAR(squircle.front().x(), 210, 1e-9);
    EXPECT_NEAR(squircle.front().y(), 70, 1e-9);
    EXPECT_NEAR(squircle.back().x(), squircle.front().x(), 1e-3);
    EXPECT_NEAR(squircle.back().y(), squircle.front().y(), 1e-3);  // sin(2π) is not exactly 0

    auto hexagon = BubbleShapes::path(BubbleShape::hexagon, r);
    // The path starts halfway along an edge: between the top corner (110, 20) and (10, 45) lies
    // (60, 32.5).
    EXPECT_EQ(hexagon.elements.front().to, QPointF(10 + 50, 20 + 12.5));
    // Rounded corners: no point reaches the top corner itself, but the arc
    // comes within the radius of it.
    double nearest = 1e9;
    for (auto p : hexagon.points()) nearest = std::min(nearest, std::hypot(p.x() - 110, p.y() - 20));
    EXPECT_GT(nearest, 0.5);
    EXPECT_LT(nearest, 12);
}

TEST(CameraLook, CutOutAndCameraOnlyFrames) {
    CameraLook look;
    look.background = CameraBackground::remove;
    // With the background removed the shape no longer matters: one 16:9 frame, outlined as a plain
    // rectangle.
    for (auto shape : allBubbleShapes()) {
        look.shape = shape;
        EXPECT_EQ(look.frameSize(), QSizeF(444, 250));
    }
    auto outline = look.outlinePath(QRectF(0, 0, 444, 250)).points();
    EXPECT_EQ(outline, (std::vector<QPointF>{{0, 0}, {444, 0}, {444, 250}, {0, 250}}));

    CameraLook cam;
    cam.camOnly = true;
    cam.framing = CameraFraming::wide;
    EXPECT_EQ(cam.frameSize(QSizeF(1440, 875)), QSizeF(1152, 648));
    EXPECT_EQ(cam.frameSize(), QSizeF(1152, 648));
    cam.framing = CameraFraming::portrait;
    EXPECT_EQ(cam.frameSize(), QSizeF(405, 720));
}

TEST(CameraLook, OutlineIsFlippedSoTheHeartPointsDownInAYUpSpace) {
    CameraLook look;
    look.shape = BubbleShape::heart;
    auto path = look.outlinePath(QRectF(0, 0, 200, 200));
    EXPECT_EQ(path.elements.front().to, QPointF(100, 200 - 0.96 * 200));
    CameraLook other = look;
    other.cameraAspect = 4.0 / 3.0;
    EXPECT_NE(look, other);
}

TEST(BubbleOutlineStyle, ColourReadingTable) {
    struct Row {
        const char* text;
        std::optional<RgbColor> expected;
    };
    // Spaces and leading # signs are dropped, then exactly six hex digits must remain. A tab isn't
    // trimmed, and a plus sign is refused though number parsers often accept one.
    std::vector<Row> rows{
        {" #1d4ed8 ", RgbColor{29 / 255.0, 78 / 255.0, 216 / 255.0}},
        {"##FACC15", RgbColor{250 / 255.0, 204 / 255.0, 21 / 255.0}},
        {"#1D4ED", std::nullopt},
        {"#1D4ED8A", std::nullopt},
        {"none", std::nullopt},
        {"", std::nullopt},
        {"#12345G", std::nullopt},
        {"\t1D4ED8", std::nullopt},
        {"+12345", std::nullopt},
    };
    for (const auto& row : rows) EXPECT_EQ(BubbleOutlineStyle::nsColor(row.text), row.expected) << row.text;
}

TEST(BubbleOutlineStyle, HexFormatsClampedUpperCase) {
    EXPECT_EQ(BubbleOutlineStyle::hex({1, 1, 1}), "#FFFFFF");
    // Clamped to 0...1 first; 0.5 * 255 = 127.5 rounds up to 128, hex 80.
    EXPECT_EQ(BubbleOutlineStyle::hex({1.4, -0.2, 0.5}), "#FF0080");
    EXPECT_EQ(BubbleOutlineStyle::hex(*BubbleOutlineStyle::nsColor("#0b1f4d")), "#0B1F4D");
    EXPECT_EQ(BubbleOutlineStyle::presets(), (std::vector<std::string>{"#FACC15", "#1D4ED8", "#FFFFFF", "#0B1F4D"}));
}
