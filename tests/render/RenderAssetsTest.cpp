/*
 * Checks that pointer pictures are read from a take's folder and paired with the event log's
 * entries, and that the two blurs keep colour and opacity. The asset tests write files into a
 * temporary folder and load them through the recording's path. The blur tests draw small pictures
 * and check single pixels or sums, with no stored reference images.
 */
#include "render/RenderAssets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "doubles/TempDir.h"
#include "model/EventLog.h"
#include "render/Blur.h"
#include "render/RenderFixtures.h"

using namespace kivo;
using namespace kivo::test;

TEST(RenderAssets, LoadsTheTakesPointerPicturesWithTheLogsSizes) {
    TempDir dir;
    const auto recording = dir / "Take.mp4";
    // load gets only the recording's path, so this folder must sit beside it, named alike but with
    // .kivo as its extension.
    const auto cursors = dir / "Take.kivo" / "cursors";
    std::filesystem::create_directories(cursors);
    ASSERT_TRUE(solid(48, 48, Qt::red).save(QString::fromStdString((cursors / "c1.png").string())));
    ASSERT_TRUE(solid(20, 20, Qt::blue).save(QString::fromStdString((cursors / "c3.png").string())));
    {
        // The enclosing block closes the stream, so the text is on disk before load reads it.
        std::ofstream bad(cursors / "c4.png");
        bad << "not a picture";
    }
    EventLog log = plainLog(1, 100, 100);
    log.cursors = std::vector<EventLog::CursorShape>{
        {"c1", 24, 24, 4, 3}, {"c2", 10, 10, 0, 0},  // no file
        {"c3", 10, 10, 1, 1}, {"c3", 12, 14, 2, 2},  // the later entry wins
        {"c4", 10, 10, 0, 0},                        // not an image
        {"c1", 30, 30, 9, 9},                        // loads again: replaces the first
    };
    const RenderAssets assets = RenderAssets::load(recording, &log);
    ASSERT_EQ(assets.cursors.size(), 2u);
    const auto& c1 = assets.cursors.at("c1");
    EXPECT_EQ(c1.image.size(), QSize(48, 48)) << "pixels stay as saved";
    // Size and hotspot come from the log's last c1 entry, not from the 48 pixel picture.
    EXPECT_EQ(c1.size, QSizeF(30, 30));
    EXPECT_EQ(c1.hotspot, QPointF(9, 9));
    EXPECT_EQ(assets.cursors.at("c3").size, QSizeF(12, 14));
    ASSERT_TRUE(assets.arrow);
    EXPECT_FALSE(RenderAssets::empty().arrow);
    EXPECT_TRUE(RenderAssets::empty().cursors.empty());
}

TEST(RenderAssets, ArrowIsDrawnAtTwiceItsPointSize) {
    // The arrow does not depend on the take: a missing recording and a null log still give one.
    const RenderAssets assets = RenderAssets::load("/no/such/recording.mp4", nullptr);
    EXPECT_TRUE(assets.cursors.empty());
    ASSERT_TRUE(assets.arrow);
    const auto& arrow = *assets.arrow;
    EXPECT_GT(arrow.size.width(), 0);
    EXPECT_EQ(arrow.image.width(), int(2 * arrow.size.width()));
    EXPECT_EQ(arrow.image.height(), int(2 * arrow.size.height()));
    EXPECT_LT(arrow.hotspot.x(), arrow.size.width() / 2) << "the tip is at the top left";
    // The tip's pixel is opaque: the picture is a real arrow, not a blank.
    const QPoint tip((arrow.hotspot * 2).toPoint() + QPoint(2, 4));
    // The hotspot is in points, so it is doubled into picture pixels, then moved 2 right and 4
    // down to sample inside the arrow.
    EXPECT_GT(arrow.image.pixelColor(tip).alpha(), 128);
}

TEST(Blur, FlatPicturesStayFlatAndEdgesDoNotDarken) {
    for (double sigma : {1.5, 3.0, 30.0}) {
        const QImage blurred = Blur::gaussian(solid(200, 120, QColor(40, 90, 200)), sigma);
        ASSERT_EQ(blurred.size(), QSize(200, 120));
        // At the corners much of the kernel lies outside the picture; counting that part as black
        // or transparent would darken them.
        for (QPoint p : {QPoint(0, 0), QPoint(199, 119), QPoint(100, 60)})
            EXPECT_EQ(blurred.pixelColor(p), QColor(40, 90, 200)) << sigma << " at " << p.x() << "," << p.y();
    }
    // A step softens symmetrically around the edge.
    QImage step = solid(100, 10, Qt::black);
    for (int y = 0; y < 10; ++y)
        for (int x = 50; x < 100; ++x) step.setPixelColor(x, y, Qt::white);
    const QImage soft = Blur::gaussian(step, 3);
    // Columns 49 and 50 lie half a pixel either side of the edge, so a symmetric kernel gives them
    // values that add up to 255. Column 40 is 9.5 pixels away, beyond three sigmas.
    EXPECT_NEAR(soft.pixelColor(49, 5).red() + soft.pixelColor(50, 5).red(), 255, 4);
    EXPECT_LT(soft.pixelColor(40, 5).red(), 5);
}

TEST(Blur, MotionSpreadsAlongItsDirectionOnly) {
    QImage dot = solid(60, 60, Qt::transparent);
    for (int y = 28; y < 32; ++y)
        for (int x = 28; x < 32; ++x) dot.setPixelColor(x, y, Qt::white);
    const QImage streak = Blur::motion(dot, 10, {1, 0});
    // The dot covers columns 28 to 31, so columns 20 and 39 are both 8 pixels from it.
    EXPECT_GT(streak.pixelColor(20, 30).alpha(), 20) << "spread to the left";
    EXPECT_GT(streak.pixelColor(39, 30).alpha(), 20) << "and to the right";
    EXPECT_EQ(streak.pixelColor(30, 20).alpha(), 0) << "not upward";
    long before = 0, after = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x) before += qAlpha(dot.pixel(x, y)), after += qAlpha(streak.pixel(x, y));
    // The dot's 16 opaque pixels sum to 4080, so the total may drift by about 122.
    EXPECT_NEAR(double(after), double(before), before * 0.03) << "nothing is lost or made";
}
