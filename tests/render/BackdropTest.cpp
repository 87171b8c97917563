/*
 * Draws backdrops and gradients on small canvases and checks their sizes, single pixels or whole
 * pictures against values worked out by hand or a second drawing. Each test takes a CanvasStyle
 * from style() or fills one itself, changes the few fields it is about and hands it to
 * FrameRenderer::backdrop; the gradient test calls gradient and gradientLine directly. The tests
 * share no state. Pixel rows count down from the top, while gradientLine answers with y counting
 * up.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "model/Wallpaper.h"
#include "render/FrameRenderer.h"
#include "render/RenderFixtures.h"

using namespace kivo;
using namespace kivo::test;
using BackdropKind = CanvasStyle::BackdropKind;

namespace {

// Channel distance: gradients are dithered by nothing, but allow rounding.
bool near(QColor a, QColor b, int tolerance = 3) {
    // Alpha is not compared, so a transparent pixel passes if its colour channels agree.
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

CanvasStyle style(BackdropKind kind) {
    CanvasStyle s;
    s.backdrop = kind;
    return s;
}

}  // namespace

TEST(Backdrop, EveryKindFillsExactlyTheCanvas) {
    CanvasStyle solidRed = style(BackdropKind::solid);
    solidRed.solid = "#FF0000";
    CanvasStyle badSolid = style(BackdropKind::solid);
    // Qt itself would accept the name "red"; the black expected for this row shows that the name
    // is turned down and not drawn as red.
    badSolid.solid = "red";
    CanvasStyle noImage = style(BackdropKind::image);
    CanvasStyle missingImage = style(BackdropKind::image);
    missingImage.imagePath = "/no/such/picture.png";
    const struct {
        const char* what;
        CanvasStyle style;
        QColor corner;  // top-left pixel, where it is one colour
    } rows[] = {
        {"solid", solidRed, QColor(255, 0, 0)},
        {"rejected colour is black", badSolid, QColor(0, 0, 0)},
        {"none is black", style(BackdropKind::none), QColor(0, 0, 0)},
        {"image without a path", noImage, QColor(0x0B, 0x1F, 0x4D)},
        {"missing image", missingImage, QColor(0x0B, 0x1F, 0x4D)},
    };
    for (const auto& row : rows) {
        const QImage image = FrameRenderer::backdrop(row.style, {320, 180});
        EXPECT_EQ(image.size(), QSize(320, 180)) << row.what;
        EXPECT_EQ(image.pixelColor(0, 0), row.corner) << row.what;
        // The first and the last pixel together catch a fill that stops a row or column short: 319
        // and 179 are the highest positions of a 320 x 180 picture.
        EXPECT_EQ(image.pixelColor(319, 179), row.corner) << row.what;
    }
    // These two kinds have no single corner colour, so only the size is checked; the odd 321 x 181
    // would show up any rounding to even numbers.
    for (BackdropKind kind : {BackdropKind::wallpaper, BackdropKind::gradient})
        EXPECT_EQ(FrameRenderer::backdrop(style(kind), {321, 181}).size(), QSize(321, 181));
}

TEST(Backdrop, GradientRunsAlongItsAngle) {
    // Angle 0 runs from the bottom edge (first colour) to the top; 90 from
    // left to right; 180 from top to bottom.
    const struct {
        double angle;
        QPoint from, to;  // Qt pixels of a 200 x 100 canvas
    } rows[] = {{0, {100, 99}, {100, 0}}, {90, {0, 50}, {199, 50}}, {180, {100, 0}, {100, 99}}};
    for (const auto& row : rows) {
        const QImage g = FrameRenderer::gradient("#FF0000", "#0000FF", row.angle, {200, 100});
        // A pixel's centre lies half a pixel inside the line: on 100 rows that is 0.005 of the
        // way, or about 1 of 255 levels, well within the tolerance of 8.
        EXPECT_TRUE(near(g.pixelColor(row.from), QColor(255, 0, 0), 8)) << row.angle;
        EXPECT_TRUE(near(g.pixelColor(row.to), QColor(0, 0, 255), 8)) << row.angle;
    }
    // The line runs through the centre (960, 540), and half its length is (1920 + 1080) x 0.7071 /
    // 2 = 1060.7, which is 750 along each axis. So it starts at 960 - 750 = 210 and 540 - 750 =
    // -210, outside the canvas, and the pure end colours fall on the corners.
    auto [start, end] = FrameRenderer::gradientLine(45, {1920, 1080});
    EXPECT_NEAR(start.x(), 210, 1e-9);
    EXPECT_NEAR(start.y(), -210, 1e-9);
    EXPECT_NEAR(end.x(), 1710, 1e-9);
    EXPECT_NEAR(end.y(), 1290, 1e-9);
}

TEST(Backdrop, UnknownWallpaperDrawsTheFirstWithItsGlow) {
    CanvasStyle unknown = style(BackdropKind::wallpaper);
    unknown.wallpaper = "no-such-wallpaper";
    const QImage a = FrameRenderer::backdrop(unknown, {400, 300});
    const QImage b = FrameRenderer::backdrop(style(BackdropKind::wallpaper), {400, 300});  // "kivo-blue"
    EXPECT_EQ(a, b);
    // The glow (0.8, 0.2 from the top) brightens the top right over the bottom left's gradient.
    CanvasStyle plain = style(BackdropKind::gradient);
    const Wallpaper& first = Wallpaper::all().front();
    plain.gradientFrom = first.from;
    plain.gradientTo = first.to;
    plain.gradientAngle = first.angle;
    const QImage noGlow = FrameRenderer::backdrop(plain, {400, 300});
    EXPECT_GT(b.pixelColor(320, 60).lightness(), noGlow.pixelColor(320, 60).lightness() + 10);
}

TEST(Backdrop, PictureCoversTheCanvasCentred) {
    QTemporaryDir dir;
    // At 1.92x the picture is 1920 high and its top and bottom 420 canvas
    // rows (218.75 picture rows) are cut off: red rows up to 230 and blue
    // rows from 770 leave about 22 canvas rows at either edge.
    QImage picture(1000, 1000, QImage::Format_RGB32);
    picture.fill(Qt::green);
    for (int y = 0; y < 1000; ++y)
        for (int x = 0; x < 1000; ++x)
            if (y < 230)
                picture.setPixelColor(x, y, Qt::red);
            else if (y >= 770)
                picture.setPixelColor(x, y, Qt::blue);
    const QString path = dir.filePath("square.png");
    ASSERT_TRUE(picture.save(path));
    CanvasStyle s = style(BackdropKind::image);
    s.imagePath = path.toStdString();
    const QImage image = FrameRenderer::backdrop(s, {1920, 1080});
    // The red band ends at (230 - 218.75) x 1.92 = 21.6, between rows 18 and 26, and the blue one
    // starts at 770 x 1.92 - 420 = 1058.4, between 1053 and 1062. A crop five rows off centre
    // fails here.
    EXPECT_EQ(image.pixelColor(960, 18).red(), 255);
    EXPECT_EQ(image.pixelColor(960, 26).green(), 255);
    EXPECT_EQ(image.pixelColor(960, 540).green(), 255);
    EXPECT_EQ(image.pixelColor(960, 1053).green(), 255);
    EXPECT_EQ(image.pixelColor(960, 1062).blue(), 255);
    EXPECT_EQ(image.pixelColor(0, 540).green(), 255) << "the width is covered edge to edge";
}

TEST(Backdrop, BlurKeepsTheEdgesBright) {
    CanvasStyle s = style(BackdropKind::solid);
    s.solid = "#FFFFFF";
    s.backdropBlur = 20;
    const QImage image = FrameRenderer::backdrop(s, {400, 200});
    EXPECT_EQ(image.size(), QSize(400, 200));
    // A blur that mixed in empty pixels from beyond the canvas would darken the two corners but
    // not the middle.
    for (QPoint p : {QPoint(0, 0), QPoint(399, 199), QPoint(200, 100)})
        EXPECT_TRUE(near(image.pixelColor(p), Qt::white, 2)) << p.x() << "," << p.y();
    s.backdropBlur = -5;  // no blur
    EXPECT_EQ(FrameRenderer::backdrop(s, {40, 20}).pixelColor(0, 0), QColor(Qt::white));
}
