/*
 * Runs the program's cutout group in a child process and judges it from outside, by its exit
 * status, its exact output lines and the pictures it leaves. Each case hands cutout() an image and
 * a fresh temporary folder, and gets back a CutoutRun to compare. One case covers a person found,
 * the other two a missing model and a missing image.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>

#include "doubles/TempDir.h"
#include "platform/PersonSegmenter.h"

using namespace kivo;

namespace {
struct CutoutRun {
    int status;
    QStringList lines;
};

CutoutRun cutout(const QString& image, const std::filesystem::path& out, const QString& model = {}) {
    QProcess kivo;
    // With no model given, the child inherits this process's environment unchanged. A path
    // replaces the variable for that child only, so other cases are unaffected.
    if (!model.isEmpty()) {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("KIVO_SEGMENTATION_MODEL", model);
        kivo.setProcessEnvironment(env);
    }
    kivo.start(KIVO_BINARY, {"--selftest", "cutout", image, QString::fromStdString(out.string())});
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and this
    // function returns one.
    EXPECT_TRUE(kivo.waitForFinished(600000));
    return {kivo.exitCode(), QString::fromUtf8(kivo.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)};
}
}  // namespace

TEST(CutoutCheck, CutsThePersonOutOfThePortrait) {
    if (!PersonSegmenter::modelPath()) GTEST_SKIP() << "model not installed (deps/install.sh)";
    test::TempDir dir;
    CutoutRun run = cutout(KIVO_TEST_DATA_DIR "/astronaut.png", dir.path());
    EXPECT_EQ(run.status, 0) << run.lines.join('\n').toStdString();
    EXPECT_EQ(run.lines, (QStringList{"  ok   background removed (corner alpha 0)", "PASS cutout"}));
    QImage blur(QString::fromStdString((dir / "camera-blur.png").string()));
    QImage removed(QString::fromStdString((dir / "camera-remove.png").string()));
    QImage source(KIVO_TEST_DATA_DIR "/astronaut.png");
    // An image that failed to load has size 0×0, so these assertions end the case before any pixel
    // is read from it.
    ASSERT_EQ(blur.size(), source.size());
    ASSERT_EQ(removed.size(), source.size());
    // Mirrored: the flag's corner is now at the top right, blurred or yellow.
    EXPECT_EQ(removed.pixel(source.width() - 3, 3), QColor::fromRgbF(0.98f, 0.8f, 0.08f).rgb());
    EXPECT_NE(blur.pixel(source.width() - 3, 3), source.pixel(2, 3));
    // The face stays sharp in both.
    QPoint face(source.width() * 0.48, source.height() * 0.35);
    // Mirroring takes column x to width - 1 - x: in a picture 100 wide, 48 becomes 51. The corner
    // above follows the same rule, source column 2 landing on width - 3.
    QPoint mirroredFace(source.width() - 1 - face.x(), face.y());
    EXPECT_EQ(blur.pixel(mirroredFace), source.pixel(face));
    EXPECT_EQ(removed.pixel(mirroredFace), source.pixel(face));
}

TEST(CutoutCheck, NoModelMeansNoPersonAndNoFiles) {
    test::TempDir dir;
    CutoutRun run =
        cutout(KIVO_TEST_DATA_DIR "/astronaut.png", dir.path(), QString::fromStdString((dir / "none.tflite").string()));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.lines, (QStringList{"  FAIL person found", "FAIL cutout"}));
    EXPECT_FALSE(std::filesystem::exists(dir / "camera-blur.png"));
}

TEST(CutoutCheck, UnreadableImageFails) {
    test::TempDir dir;
    // Needs no skip for a missing model: the output ends at the failed load, before any line about
    // a person.
    CutoutRun run = cutout(QString::fromStdString((dir / "missing.png").string()), dir.path());
    EXPECT_EQ(run.lines, (QStringList{"  FAIL image loads", "FAIL cutout"}));
}
