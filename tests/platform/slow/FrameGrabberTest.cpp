#include "platform/media/FrameGrabber.h"

#include <gtest/gtest.h>

#include "MediaFixtures.h"
#include "doubles/TempDir.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/MovieEndedEarly.h"
#include "platform/media/TrackReader.h"

namespace kivo {
namespace {

test::Rgb pixel(const QImage& image, int x, int y) {
    QRgb p = image.pixel(x, y);
    return {qRed(p), qGreen(p), qBlue(p)};
}

TEST(FrameGrabber, GrabbedFrameShowsTheContentAtThatTime) {
    test::TempDir dir;
    test::FixtureShape shape;
    shape.frames = 180;
    test::writeFixture(dir / "m.mov", shape);
    struct Case {
        MediaTime time;
        int frame;
    };
    for (Case c : {Case{{0, 1}, 0}, Case{{1, 120}, 0}, Case{{1, 60}, 1}, Case{{1, 1}, 60}, Case{{2001, 1000}, 120},
                   Case{{299, 100}, 179}}) {
        SCOPED_TRACE(c.time.description());
        QImage image = FrameGrabber::image(dir / "m.mov", c.time, QSize());
        ASSERT_EQ(image.size(), QSize(320, 240));
        EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
        EXPECT_TRUE(test::near(pixel(image, 80, 60), test::frameColour(c.frame)));
        EXPECT_TRUE(test::near(pixel(image, 240, 180), {128, 128, 128}));
    }
    // Past the end: the last frame within the tolerance, else an error.
    EXPECT_TRUE(
        test::near(pixel(FrameGrabber::image(dir / "m.mov", {4, 1}, QSize(), {2, 1}), 80, 60), test::frameColour(179)));
    EXPECT_THROW(FrameGrabber::image(dir / "m.mov", {10, 1}, QSize(), {1, 10}), MediaError);
}

TEST(FrameGrabber, TurnsUprightAndFitsTheMaximumSize) {
    test::TempDir dir;
    test::writePortrait(dir / "portrait.mov");

    QImage full = FrameGrabber::image(dir / "portrait.mov", {1, 10}, QSize(1000, 1000));
    ASSERT_EQ(full.size(), QSize(180, 320));  // never enlarged
    // The stored top-left block is at the top right once turned clockwise.
    EXPECT_TRUE(test::near(pixel(full, 135, 80), test::frameColour(2)));
    EXPECT_TRUE(test::near(pixel(full, 45, 240), {128, 128, 128}));
    QImage small = FrameGrabber::image(dir / "portrait.mov", {1, 10}, QSize(100, 100));
    EXPECT_EQ(small.size(), QSize(56, 100));
}

// A movie cut short: pictures before the cut come as they are; past it the
// grabber fails saying so, rather than passing off the last picture it could
// read as the one asked for.
TEST(FrameGrabber, AMovieCutShortFailsPastTheCut) {
    test::TempDir dir;
    test::FixtureShape shape;
    shape.frames = 180;
    shape.layout = MovieWriter::Layout::fastStart;
    test::writeFixture(dir / "whole.mp4", shape);
    test::copyCutShort(dir / "whole.mp4", dir / "short.mp4", 0.5);
    auto reader = TrackReader::firstOfKind(dir / "short.mp4", MediaTrack::Kind::video);
    while (reader.nextVideoFrame()) {
    }
    ASSERT_TRUE(reader.endedEarly());
    const double cut = reader.endedEarly()->seconds();
    ASSERT_GT(cut, 0.5);
    ASSERT_LT(cut, 2.4);

    // Exact, and with a tolerance (any picture of the window will do).
    for (double tolerance : {0.0, 0.1}) {
        SCOPED_TRACE(tolerance);
        FrameGrabber grabber(dir / "short.mp4", QSize(), MediaTime::fromSeconds(tolerance, 600));
        const int before = int((cut - 0.4) * 60);
        const QImage early = grabber.grab(MediaTime{before, 60});
        if (tolerance == 0) {
            EXPECT_TRUE(test::near(pixel(early, 80, 60), test::frameColour(before)));
        }
        EXPECT_THROW(grabber.grab(MediaTime::fromSeconds(cut + 0.5, 600)), MovieEndedEarly);
        // Back before the cut, the grabber still serves.
        const QImage first = grabber.grab(MediaTime{15, 60});
        if (tolerance == 0) {
            EXPECT_TRUE(test::near(pixel(first, 80, 60), test::frameColour(15)));
        }
    }
}

}  // namespace
}  // namespace kivo
