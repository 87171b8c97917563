/*
 * Writes small movies of known size, length and colour, then checks the facts and the thumbnail
 * read from them. Both the asynchronous calls, waited for with QCoro, and their direct
 * counterparts are used. Rotated movies check that sizes are given as displayed, not as stored.
 */
#include "platform/media/VideoInfo.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QImage>

#include "MediaFixtures.h"
#include "doubles/TempDir.h"
#include "platform/media/AudioMixdown.h"
#include "platform/media/MediaAsset.h"

namespace kivo {
namespace {

void writeMovie(const std::filesystem::path& url, int width, int height, int frames, int rotation = 0) {
    MovieWriter::Settings settings;
    settings.url = url;
    settings.width = width;
    settings.height = height;
    settings.rotationDegrees = rotation;
    settings.realTime = false;
    MovieWriter writer(settings);
    writer.start();
    writer.startSession(MediaTime::zero());
    // The colour changes every six frames, so frames 36 to 41 share index 6 and frame 35 still has
    // index 5.
    for (int i = 0; i < frames; ++i)
        writer.appendVideo(test::codedFrame(width, height, test::frameColour(i / 6), MediaTime{i, 60}));
    // Waits until the file is complete; before that it can't be read back.
    writer.finish().get();
}

TEST(VideoInfo, LoadsDurationDisplayedSizeAndBytes) {
    test::TempDir dir;
    writeMovie(dir / "wide.mov", 640, 360, 120);
    writeMovie(dir / "turned.mov", 640, 360, 30, 90);
    struct Case {
        const char* file;
        double duration;
        int width, height;
    };
    // A quarter turn swaps the sides: stored as 640 by 360, shown as 360 by 640.
    for (Case c : {Case{"wide.mov", 2.0, 640, 360}, Case{"turned.mov", 0.5, 360, 640}}) {
        SCOPED_TRACE(c.file);
        VideoInfo info = QCoro::waitFor(VideoInfo::load(dir / c.file));
        EXPECT_NEAR(info.duration, c.duration, 0.001);
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        EXPECT_EQ(info.bytes, int64_t(std::filesystem::file_size(dir / c.file)));
    }
}

TEST(VideoInfo, AudioOnlyFileHasNoSizeAndAMissingFileThrows) {
    test::TempDir dir;
    test::FixtureShape shape;
    shape.audioTracks = {"system"};
    test::writeFixture(dir / "take.mov", shape);
    AudioMixdown::mixAudioBlocking(dir / "take.mov", dir / "sound.m4a");
    VideoInfo info = VideoInfo::read(dir / "sound.m4a");
    EXPECT_EQ(info.width, 0);
    EXPECT_EQ(info.height, 0);
    // The tolerance is wider than for pictures because encoded sound comes in whole packets.
    EXPECT_NEAR(info.duration, 2.0, 0.03);
    EXPECT_GT(info.bytes, 0);
    EXPECT_TRUE(test::isError<MediaError>(test::errorOf(VideoInfo::load(dir / "missing.mov"))));
}

TEST(VideoInfo, ThumbnailIsAJpegOfTheEarlyFrameFittedInto1280) {
    test::TempDir dir;
    // 1.2 s: the thumbnail frame is at 0.6 s, frame 36, colour index 6.
    writeMovie(dir / "short.mov", 640, 480, 72);
    writeMovie(dir / "big.mov", 3840, 2160, 6);
    writeMovie(dir / "portrait.mov", 1920, 1080, 6, 90);
    struct Case {
        const char* file;
        // The longer displayed side is brought down to 1280: 3840 by 2160 shrinks to a third, and
        // the turned 1080 by 1920 to two thirds. 640 by 480 already fits and isn't enlarged.
        QSize size;
    };
    for (Case c : {Case{"short.mov", {640, 480}}, Case{"big.mov", {1280, 720}}, Case{"portrait.mov", {720, 1280}}}) {
        SCOPED_TRACE(c.file);
        auto jpeg = QCoro::waitFor(VideoInfo::thumbnailJPEG(dir / c.file));
        ASSERT_TRUE(jpeg);
        EXPECT_TRUE(jpeg->startsWith("\xFF\xD8"));
        QImage image = QImage::fromData(*jpeg, "JPEG");
        EXPECT_EQ(image.size(), c.size);
    }
    QImage image = QImage::fromData(*VideoInfo::makeThumbnailJPEG(dir / "short.mov"), "JPEG");
    QRgb p = image.pixel(160, 120);
    // The wide tolerance allows for two lossy steps, the video and the JPEG.
    EXPECT_TRUE(test::near({qRed(p), qGreen(p), qBlue(p)}, test::frameColour(6), 24));
    // A missing file gives an empty result here, while load reports an error.
    EXPECT_FALSE(QCoro::waitFor(VideoInfo::thumbnailJPEG(dir / "missing.mov")));
}

}  // namespace
}  // namespace kivo
