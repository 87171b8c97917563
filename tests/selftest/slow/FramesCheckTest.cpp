/*
 * Runs the kivo binary's frames group as a child process on a movie made by the ffmpeg command
 * line, and calls the grey-movie writer directly in this process. The group is judged by its exit
 * code, its standard output and the pictures in its output folder. Both ffmpeg and the program at
 * KIVO_BINARY must be there to start, and each test works in a temporary folder of its own.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>

#include "doubles/TempDir.h"
#include "platform/RecorderError.h"
#include "platform/media/VideoInfo.h"
#include "selftest/FramesCheck.h"

using namespace kivo;
namespace fs = std::filesystem;

TEST(FramesCheck, FourStyledFramesOfARealRecording) {
    test::TempDir dir;
    const fs::path movie = dir / "take.mp4";
    // The size of the group's own event log; the quickest encoding, as the
    // frames are read back, never judged for their coding.
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg",
                 {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=3024x1964:rate=30:duration=1", "-c:v",
                  "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", QString::fromStdString(movie.string())});
    ASSERT_TRUE(ffmpeg.waitForFinished(600000));  // a guard against a hang
    ASSERT_EQ(ffmpeg.exitCode(), 0);

    // Twice into the same folder: the files are replaced, the verdict the same.
    for (int run = 0; run < 2; ++run) {
        QProcess kivo;
        kivo.start(KIVO_BINARY, {"--selftest", "frames", QString::fromStdString(movie.string()),
                                 QString::fromStdString((dir / "out").string())});
        ASSERT_TRUE(kivo.waitForFinished(600000));
        EXPECT_EQ(kivo.exitCode(), 0);
        // The whole output is compared at once, so a changed label, zoom, order or extra line
        // fails here. The × and the sizes are UTF-8 text, hence fromUtf8 on the raw bytes.
        EXPECT_EQ(QString::fromUtf8(kivo.readAllStandardOutput()),
                  "  16x9-wallpaper-unzoomed: 1280×720, zoom 1.00×\n"
                  "  16x9-wallpaper-zoomed-click: 1280×720, zoom 2.00×\n"
                  "  9x16-gradient-zoomed: 720×1280, zoom 2.00×\n"
                  "  1x1-sunrise-panning: 720×720, zoom 2.00×\n"
                  "  ok   rendered 4 frames\n"
                  "PASS frames\n");
    }
    const struct {
        const char* name;
        QSize size;
    } files[] = {{"16x9-wallpaper-unzoomed", {1280, 720}},
                 {"16x9-wallpaper-zoomed-click", {1280, 720}},
                 {"9x16-gradient-zoomed", {720, 1280}},
                 {"1x1-sunrise-panning", {720, 720}}};
    for (const auto& f : files) {
        // A picture that is missing or can't be read loads as a null QImage of size 0×0, so this
        // comparison catches that too.
        const QImage png(QString::fromStdString((dir / "out" / (std::string(f.name) + ".png")).string()));
        EXPECT_EQ(png.size(), f.size) << f.name;
    }
    // Four entries after two runs: the second run added no file under another name, and nothing
    // but the pictures is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator{}), 4);
}

TEST(FramesCheck, MissingRecordingEndsTheGroupWithAnError) {
    test::TempDir dir;
    QProcess kivo;
    kivo.start(KIVO_BINARY, {"--selftest", "frames", QString::fromStdString((dir / "none.mp4").string()),
                             QString::fromStdString((dir / "out").string())});
    ASSERT_TRUE(kivo.waitForFinished(600000));
    EXPECT_EQ(kivo.exitCode(), 1);
    const QString text = QString::fromUtf8(kivo.readAllStandardOutput());
    // Only standard output is read, so the error has to be printed there, and the verdict line
    // must still follow it.
    EXPECT_TRUE(text.startsWith("ERROR: ")) << text.toStdString();
    EXPECT_TRUE(text.endsWith("FAIL frames\n")) << text.toStdString();
}

TEST(GreyMovie, WritesEveryFrameOrFails) {
    test::TempDir dir;
    const struct {
        double seconds;
        double duration;
    } rows[] = {{0.5, 0.5}, {2, 2}};
    for (const auto& row : rows) {
        const fs::path movie = dir / "grey.mp4";
        // Both rows write to the same path, so the 2 s movie has to replace the 0.5 s one. The
        // fractional size comes out as the whole pixels below it: 320.7 gives 320, where rounding
        // would give 321.
        SelfTest::writeSolidVideoNow(movie, {320.7, 200.2}, row.seconds, 0.5);
        const VideoInfo info = VideoInfo::read(movie);
        EXPECT_EQ(info.width, 320);
        EXPECT_EQ(info.height, 200);
        EXPECT_NEAR(info.duration, row.duration, 0.04) << row.seconds;
    }
    // A writer that cannot finish is an error, never a movie reported as made.
    EXPECT_THROW(SelfTest::writeSolidVideoNow(dir / "no" / "such" / "folder" / "grey.mp4", {64, 64}, 1, 0.5),
                 RecorderError);
    // The folder exists here, which leaves the odd size of 63×63 as the cause of the error; the
    // case before has an even size and a missing folder.
    EXPECT_THROW(SelfTest::writeSolidVideoNow(dir / "odd.mp4", {63, 63}, 1, 0.5), RecorderError);
}
