/*
 * Checks the size, file handling and frame filter of the camera track writer. The tests hand it
 * pictures with host times and a RecordingTiming, then look at the frame count, the result of
 * finish() and whether the file exists. Frames count only once a timing with a start is set.
 */
#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include <fstream>

#include "capture/CameraTrackWriter.h"
#include "doubles/TempDir.h"

using namespace kivo;

TEST(CameraTrackWriter, TrackSizeKeepsTheLongSideWithin1920AndEvenSides) {
    struct Case {
        QSize in, out;
    };
    // Halving 3840x2160 gives 1920x1080. An odd side goes up to the next even number, 563 to 564
    // and 1 to 2, and a side of 0 gives an invalid size.
    for (auto c : {Case{{3840, 2160}, {1920, 1080}}, Case{{1280, 720}, {1280, 720}}, Case{{1080, 1920}, {1080, 1920}},
                   Case{{1000, 563}, {1000, 564}}, Case{{0, 720}, {}}, Case{{1, 1}, {2, 2}}})
        EXPECT_EQ(CameraTrackWriter::trackSize(c.in), c.out) << c.in.width() << "x" << c.in.height();
}

TEST(CameraTrackWriter, StartsByDeletingAnOldFile) {
    test::TempDir dir;
    auto url = dir / "camera.mov";
    std::ofstream(url) << "old take";
    CameraTrackWriter writer(url, false);
    EXPECT_FALSE(std::filesystem::exists(url));
}

TEST(CameraTrackWriter, FramesOutsideFileTimeNeverMakeAMovie) {
    test::TempDir dir;
    auto url = dir / "camera.mov";
    CameraTrackWriter writer(url, false);
    QImage picture(64, 36, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::red);
    writer.append(picture, 5.0);  // no start yet
    RecordingTiming timing;
    timing.start = 10.0;
    // The pause is still open, so anything from 12.0 on has no place in the file.
    timing.pause(12.0);
    writer.setTiming(timing);
    writer.append(picture, 9.9);   // before the first screen frame
    writer.append(picture, 12.5);  // in the pause in progress
    EXPECT_EQ(writer.frames(), 0);
    EXPECT_FALSE(std::filesystem::exists(url));
    auto result = QCoro::waitFor(writer.finish());
    EXPECT_FALSE(result);
    EXPECT_FALSE(std::filesystem::exists(url));
}

TEST(CameraTrackWriter, CancelDeletesTheFileAndIgnoresLaterFrames) {
    test::TempDir dir;
    auto url = dir / "camera.mov";
    CameraTrackWriter writer(url, false);
    RecordingTiming timing;
    timing.start = 0.0;
    writer.setTiming(timing);
    QImage picture(64, 36, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::blue);
    writer.append(picture, 0.0);
    writer.cancel();
    EXPECT_FALSE(std::filesystem::exists(url));
    // Read after the cancel, so the test holds whether or not the first frame was counted.
    int before = writer.frames();
    writer.append(picture, 1.0);
    EXPECT_EQ(writer.frames(), before);
    EXPECT_FALSE(QCoro::waitFor(writer.finish()));
}
