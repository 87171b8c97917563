#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "capture/CameraProcessor.h"
#include "capture/CameraTrackWriter.h"
#include "doubles/TempDir.h"
#include "doubles/Wait.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/Remuxer.h"
#include "platform/media/TrackReader.h"

using namespace kivo;

namespace {
// A synthetic camera frame: a bar that moves with the frame number.
VideoFrame cameraFrame(int index, double hostSeconds, bool transparent = false) {
    VideoFrame f = VideoFrame::allocate(320, 180);
    QImage image(f.pixels.get(), f.width, f.height, f.bytesPerRow, QImage::Format_ARGB32_Premultiplied);
    image.fill(transparent ? QColor(Qt::transparent) : QColor(40, 90, 160));
    for (int y = 0; y < 180; ++y) image.setPixel(((index % 80) + 80) % 80 * 4, y, qRgb(250, 250, 250));
    f.time = MediaTime::fromSeconds(hostSeconds);
    return f;
}

// A camera track in a fresh folder, for a take that started at host time 0.
struct CameraTake {
    explicit CameraTake(bool alpha) : writer(url, alpha) {
        RecordingTiming timing;
        timing.start = 0.0;
        writer.setTiming(timing);
    }
    test::TempDir dir;
    std::filesystem::path url = dir / "camera.mov";
    CameraTrackWriter writer;
};

// Frames 0 .. count-1 of a camera at 30 frames a second, from a take that
// started at host time 0, each given to the writer as the processor does.
void appendFrames(CameraTrackWriter& writer, int count, bool transparent, int pauseMilliseconds = 0) {
    for (int i = 0; i < count; ++i) {
        VideoFrame f = cameraFrame(i, i / 30.0, transparent);
        QImage image(f.pixels.get(), f.width, f.height, f.bytesPerRow, QImage::Format_ARGB32_Premultiplied);
        writer.append(image.copy(), i / 30.0);
        if (pauseMilliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMilliseconds));
    }
}
}  // namespace

TEST(CameraTrackWriterMovie, FramesLandInFileTimeWithNoGapAcrossAPause) {
    test::TempDir dir;
    auto url = dir / "camera.mov";
    auto writer = std::make_shared<CameraTrackWriter>(url, false);
    RecordingTiming timing;
    timing.start = 100.0;
    timing.gaps = {{101.0, 102.0}};
    writer->setTiming(timing);

    CameraProcessor processor([] { return std::unique_ptr<PersonSegmenter>(); });
    processor.setMirror(false);
    processor.setTrack(writer);
    // A camera at 30 frames a second from half a second before the take to
    // 103.5 s. A frame that finds the real-time encoder busy is dropped; on
    // a loaded machine that would be many, so each frame the take keeps is
    // offered again until it is taken, and the file must hold every one.
    auto kept = [](int i) { return (i >= 0 && i < 30) || i >= 60; };
    for (int i = -15; i < 105; ++i) {
        const double host = 100.0 + i / 30.0;
        if (!kept(i)) {
            ASSERT_TRUE(processor.deliver(cameraFrame(i, host)));
            processor.drain();
            continue;
        }
        const int before = writer->frames();
        ASSERT_TRUE(test::spinUntil([&] {
            processor.deliver(cameraFrame(i, host));
            processor.drain();
            return writer->frames() > before;
        })) << "frame "
            << i << " never taken";
    }
    processor.setTrack(nullptr);
    const int written = writer->frames();
    // 30 frames before the pause and 45 after it; none inside it.
    EXPECT_EQ(written, 75);
    auto result = QCoro::waitFor(writer->finish());
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, url);

    MediaAsset asset = MediaAsset::open(url);
    ASSERT_EQ(asset.tracks().size(), 1u);
    auto track = asset.firstTrack(MediaTrack::Kind::video);
    ASSERT_TRUE(track);
    EXPECT_EQ(track->codec, "h264");
    EXPECT_EQ(track->width, 320);
    EXPECT_EQ(track->height, 180);
    EXPECT_NEAR(asset.duration().seconds(), 2.5, 0.1);

    TrackReader reader = TrackReader::firstOfKind(url, MediaTrack::Kind::video);
    std::vector<double> times;
    while (auto frame = reader.nextVideoFrame()) times.push_back(frame->time.seconds());
    ASSERT_EQ(int(times.size()), written);
    EXPECT_NEAR(times.front(), 0.0, 1e-6);
    for (size_t i = 1; i < times.size(); ++i) {
        EXPECT_GT(times[i], times[i - 1]);
        EXPECT_LT(times[i] - times[i - 1], 0.25) << "gap at " << times[i - 1];
    }
}

TEST(CameraTrackWriterMovie, WithoutTransparencyAClearedBackgroundIsBlack) {
    CameraTake take(false);
    auto& url = take.url;
    auto& writer = take.writer;
    appendFrames(writer, 10, true);
    ASSERT_TRUE(QCoro::waitFor(writer.finish()));
    TrackReader reader = TrackReader::firstOfKind(url, MediaTrack::Kind::video);
    auto frame = reader.nextVideoFrame();
    ASSERT_TRUE(frame);
    const uint8_t* p = frame->row(90) + 200 * 4;
    EXPECT_LT(p[0] + p[1] + p[2], 30);
}

TEST(CameraTrackWriterMovie, TransparencyKeepsAnAlphaCodec) {
    CameraTake take(true);
    auto& url = take.url;
    auto& writer = take.writer;
    appendFrames(writer, 5, true);
    ASSERT_TRUE(QCoro::waitFor(writer.finish()));
    auto track = MediaAsset::open(url).firstTrack(MediaTrack::Kind::video);
    ASSERT_TRUE(track);
    EXPECT_EQ(track->codec, "prores");
}

TEST(CameraTrackWriterMovie, TimesRiseStrictlyInSixHundredthsOfASecond) {
    test::TempDir dir;
    auto url = dir / "camera.mov";
    CameraTrackWriter writer(url, false);
    RecordingTiming timing;
    timing.start = 50.0;
    writer.setTiming(timing);
    QImage picture(64, 36, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::green);
    writer.append(picture, 50.0);
    writer.append(picture, 50.0004);  // the same 1/600 s
    writer.append(picture, 49.99);    // before the take
    EXPECT_EQ(writer.frames(), 1);
    ASSERT_TRUE(QCoro::waitFor(writer.finish()));
    writer.append(picture, 51.0);  // after finishing
    EXPECT_EQ(writer.frames(), 1);
}

// The camera track of a take that is killed keeps every picture but the last
// two (one in the encoder, one waiting for the next to tell its length), as
// the screen's work movie does: the unfinished file, copied as a kill leaves
// it, holds them well before the first key frame interval ends.
TEST(CameraTrackWriterMovie, TheUnfinishedFileHoldsAllButTheLastPictures) {
    CameraTake take(false);
    auto& url = take.url;
    auto& writer = take.writer;
    appendFrames(writer, 30, false, 10);
    const int appended = writer.frames();
    ASSERT_GE(appended, 10);
    int held = 0;
    test::spinUntil(
        [&] {
            test::TempDir scratch;
            std::filesystem::copy_file(url, scratch / "copy.mov");
            try {
                Remuxer::remux(scratch / "copy.mov", scratch / "copy.mp4");
                TrackReader reader = TrackReader::firstOfKind(scratch / "copy.mp4", MediaTrack::Kind::video);
                held = 0;
                while (reader.nextVideoFrame()) ++held;
            } catch (const std::exception&) {
                held = 0;
            }
            return held >= appended - 2;
        },
        30000);
    EXPECT_GE(held, appended - 2);
    ASSERT_TRUE(QCoro::waitFor(writer.finish()));
}
