/*
 * Cuts a real take on disk and checks that its movie, camera movie, event log and edit move to the
 * cut together, and that a trim that fails leaves the take as it was. The fixture has ffmpeg make
 * the movies and writes the rest of the take into a temporary folder before a test starts. A test
 * then opens a LibraryStore on that folder and drives its coroutines to the end with
 * QCoro::waitFor. The trim tests must reload the store first, because they take the item to cut
 * from its list.
 */
#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>
#include <QStringList>

#include <cstdlib>
#include <fstream>

#include "doubles/Ffmpeg.h"
#include "doubles/TempDir.h"
#include "library/LibraryStore.h"
#include "model/EditProject.h"
#include "model/EventLog.h"
#include "model/ProjectFiles.h"
#include "platform/Uuid.h"
#include "platform/media/FrameGrabber.h"
#include "platform/media/MediaAsset.h"

using namespace kivo;
namespace fs = std::filesystem;

namespace {
// An 8-second test picture at 30 fps with a key frame every 2 s; its hue
// turns with every frame, so neighbouring frames look clearly different.
void makeMovie(const fs::path& path, bool audio) {
    // The hue turns 37 degrees a frame; 37 and 360 share no factor, so none of the 240 frames
    // repeats the hue of another.
    QStringList args{"-f", "lavfi", "-i", "testsrc=size=320x240:rate=30,hue=h=n*37"};
    if (audio)
        args << "-f"
             << "lavfi"
             << "-i"
             << "sine=frequency=440:sample_rate=48000";
    // Both key frame options are 60 frames, 2 s at 30 fps, and a scene threshold of 0 keeps the
    // encoder from adding key frames where the picture jumps. One at 2.5 s would make the exact
    // cut too easy.
    args << "-t"
         << "8"
         << "-c:v"
         << "libx264"
         << "-preset"
         << "ultrafast"
         << "-g"
         << "60"
         << "-keyint_min"
         << "60"
         << "-sc_threshold"
         << "0"
         << "-pix_fmt"
         << "yuv420p";
    if (audio)
        args << "-c:a"
             << "aac";
    args << QString::fromStdString(path.string());
    ASSERT_EQ(test::runFfmpeg(args), "");
}

// Mean absolute difference of two pictures, 0...255.
double difference(const QImage& a, const QImage& b) {
    // Sizes that differ count as the greatest difference, so a closeness check fails and pixel()
    // isn't asked for a point outside b.
    if (a.size() != b.size()) return 255;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * a.width() * a.height());
}

// Turns a LibraryError into its text so that a test can look at it; success gives nullopt, and
// another exception still passes through to the caller.
QCoro::Task<std::optional<std::string>> errorOf(QCoro::Task<void> task) {
    try {
        co_await task;
    } catch (const LibraryError& e) {
        co_return std::string(e.what());
    }
    co_return std::nullopt;
}
}  // namespace

class LibraryTrim : public ::testing::Test {
protected:
    void SetUp() override {
        makeMovie(movie, true);
        fs::create_directories(project);
        makeMovie(project / ProjectFiles::cameraFile, false);
        EventLog log;
        log.duration = 8;
        log.captureRects = {{0, 0, 0, 320, 240}};
        // Chosen around the cut from 2.5 to 4.5 s: one event on either end, one inside, one before
        // and one after.
        for (double t : {1.0, 2.5, 3.0, 4.5, 6.0}) {
            EventLog::Event e;
            e.t = t;
            e.x = 10;
            e.y = 10;
            log.events.push_back(e);
        }
        log.save(project / ProjectFiles::eventsFile);
        std::ofstream(project / ProjectFiles::speechFile) << "[]";
        std::ofstream(project / "voice-enhanced.m4a") << "x";
        EditProject edit = EditProject::make(8);
        edit.zooms.push_back({Uuid::make(), 3, 4, 2, {{3, 0.5, 0.5}}, false, false});
        edit.zooms.push_back({Uuid::make(), 6, 7, 2, {{6, 0.5, 0.5}}, false, false});
        edit.save(movie);
    }

    // Declared before the two paths, since members are initialised in this order and both are
    // built from it.
    test::TempDir dir;
    fs::path movie = dir / "Take.mp4";
    fs::path project = dir / "Take.kivo";
};

TEST_F(LibraryTrim, CutBetweenKeyFramesIsExactAndTakesCameraAndLogAlong) {
    LibraryStore store(dir.path());
    QCoro::waitFor(store.reload());
    QImage before = FrameGrabber::image(movie, MediaTime(5, 2), {});
    // The check below can tell frames apart: the key frame before differs.
    ASSERT_GT(difference(FrameGrabber::image(movie, MediaTime(2, 1), {}), before), 5.0);
    // 76/30 s is the frame right after 2.5 s (frame 75), so a cut one frame late would show as
    // well.
    ASSERT_GT(difference(FrameGrabber::image(movie, MediaTime(76, 30), {}), before), 5.0);
    QImage cameraBefore = FrameGrabber::image(project / ProjectFiles::cameraFile, MediaTime(5, 2), {});
    std::vector<fs::path> trimmed;
    store.onTrimmed = [&](const fs::path& p) { trimmed.push_back(p); };

    // 2.5 s lies between the key frames at 2 s and 4 s.
    QCoro::waitFor(store.trim(store.items().front(), TimeRange(MediaTime(5, 2), MediaTime(2, 1))));

    // The range is a start and a length: 2.5 s plus 2 s ends at 4.5 s.
    MediaAsset asset = MediaAsset::open(movie);
    EXPECT_NEAR(asset.duration().seconds(), 2.0, 1.0 / 30);
    EXPECT_LT(difference(FrameGrabber::image(movie, MediaTime::zero(), {}), before), 0.5);
    MediaAsset camera = MediaAsset::open(project / ProjectFiles::cameraFile);
    EXPECT_NEAR(camera.duration().seconds(), 2.0, 1.0 / 30);
    EXPECT_LT(difference(FrameGrabber::image(project / ProjectFiles::cameraFile, MediaTime::zero(), {}), cameraBefore),
              0.5);

    auto log = EventLog::load(project / ProjectFiles::eventsFile);
    ASSERT_TRUE(log);
    ASSERT_EQ(log->events.size(), 3u);  // 2.5, 3 and 4.5: both ends included
    EXPECT_DOUBLE_EQ(log->events.front().t, 0);
    EXPECT_DOUBLE_EQ(log->duration, 2);
    EXPECT_FALSE(fs::exists(project / ProjectFiles::speechFile));
    EXPECT_FALSE(fs::exists(project / "voice-enhanced.m4a"));
    // The edit follows the cut: a zoom inside moves by the cut's start, one
    // wholly after the new end is gone.
    auto edit = EditProject::load(movie);
    ASSERT_TRUE(edit);
    ASSERT_EQ(edit->zooms.size(), 1u);
    EXPECT_DOUBLE_EQ(edit->zooms[0].start, 0.5);
    EXPECT_DOUBLE_EQ(edit->zooms[0].end, 1.5);
    ASSERT_FALSE(edit->segments.empty());
    EXPECT_DOUBLE_EQ(edit->segments.back().end, 2);

    EXPECT_EQ(store.revision(), 1);
    EXPECT_EQ(trimmed, (std::vector<fs::path>{movie}));
    EXPECT_EQ(store.items().size(), 1u);  // no leftover work file in the list
    // The list might not show a hidden file; directory_iterator returns those too, so this count
    // catches work files in the folder itself.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 2);  // Take.mp4 and Take.kivo
}

TEST_F(LibraryTrim, FailedTrimChangesNothing) {
    LibraryStore store(dir.path());
    QCoro::waitFor(store.reload());
    // The movie stays readable and just the camera file is spoiled, after the reload. The trim has
    // to find that out before it replaces the movie, or the take would be left half cut.
    std::ofstream(project / ProjectFiles::cameraFile, std::ios::trunc) << "not a movie";
    auto sizeBefore = fs::file_size(movie);
    auto eventsBefore = EventLog::load(project / ProjectFiles::eventsFile);
    auto error =
        QCoro::waitFor(errorOf(store.trim(store.items().front(), TimeRange(MediaTime(1, 1), MediaTime(2, 1)))));
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("Take.mp4"), std::string::npos) << *error;
    EXPECT_EQ(fs::file_size(movie), sizeBefore);
    EXPECT_EQ(EventLog::load(project / ProjectFiles::eventsFile), eventsBefore);
    EXPECT_TRUE(fs::exists(project / ProjectFiles::speechFile));
    EXPECT_EQ(store.revision(), 0);
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 2);
}

TEST_F(LibraryTrim, ThumbnailAndDuration) {
    LibraryStore store(dir.path());
    auto image = QCoro::waitFor(store.thumbnail(movie));
    ASSERT_TRUE(image);
    EXPECT_LE(image->width(), 320);
    EXPECT_LE(image->height(), 200);
    // A 4:3 picture within 320 x 200 is limited by its height: 266.7 x 200. The tolerance covers
    // the width rounded to whole pixels.
    EXPECT_NEAR(double(image->width()) / image->height(), 320.0 / 240, 0.02);
    EXPECT_NEAR(QCoro::waitFor(store.duration(movie)).value_or(0), 8.0, 0.05);

    std::ofstream(dir / "broken.mp4") << "nothing";
    EXPECT_FALSE(QCoro::waitFor(store.thumbnail(dir / "broken.mp4")));
    EXPECT_FALSE(QCoro::waitFor(store.duration(dir / "missing.mp4")));
}
