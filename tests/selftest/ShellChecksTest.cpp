/*
 * Runs the render group in a child process whose environment isolated() prepares, once with a test
 * folder and once without. The first case checks the report and compares the light and dark
 * pictures; the second expects a refusal. Settings and pictures stay inside each case's temporary
 * folder.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>

#include "doubles/TempDir.h"

namespace {
// The binary with its own settings and test folders, drawing off screen.
QProcessEnvironment isolated(const kivo::test::TempDir& dir, bool testDir) {
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", QString::fromStdString((dir / "config").string()));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // The environment starts as a copy of this process's own, so the variable has to be removed
    // explicitly: one exported in the developer's shell would otherwise let the refusal case run.
    if (testDir)
        env.insert("KIVO_TEST_DIR", QString::fromStdString((dir / "test").string()));
    else
        env.remove("KIVO_TEST_DIR");
    return env;
}
}  // namespace

TEST(RenderCheck, DrawsBothLooksAt360PointsWide) {
    kivo::test::TempDir dir;
    const auto out = dir / "shots";
    QProcess kivo;
    kivo.setProcessEnvironment(isolated(dir, true));
    kivo.start(KIVO_BINARY, {"--selftest", "render", QString::fromStdString(out.string())});
    ASSERT_TRUE(kivo.waitForFinished(600000));
    const QString text = QString::fromUtf8(kivo.readAllStandardOutput());
    EXPECT_EQ(kivo.exitCode(), 0) << text.toStdString();
    const QStringList lines = text.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4) << text.toStdString();
    // Only the width is fixed; the text after × is left open.
    EXPECT_TRUE(lines[0].startsWith(QString::fromUtf8("panel light: 360×")));
    EXPECT_TRUE(lines[1].startsWith(QString::fromUtf8("panel dark: 360×")));
    EXPECT_EQ(lines[2], "  ok   panel stays 360 pt wide");
    EXPECT_EQ(lines[3], "PASS render");
    const QImage light(QString::fromStdString((out / "panel-light.png").string()));
    const QImage dark(QString::fromStdString((out / "panel-dark.png").string()));
    // 360 points at scale 2 make 720 pixels. A picture that didn't load has width 0 and stops the
    // case before its pixels are read.
    ASSERT_EQ(light.width(), 720) << "drawn at scale 2";
    ASSERT_EQ(dark.width(), 720);
    // Compares the two looks with each other, so a changed palette passes as long as dark stays
    // darker at this spot.
    EXPECT_LT(dark.pixelColor(4, 4).lightness(), light.pixelColor(4, 4).lightness());
}

TEST(RenderCheck, RefusesWithoutTheTestFolder) {
    kivo::test::TempDir dir;
    QProcess kivo;
    kivo.setProcessEnvironment(isolated(dir, false));
    kivo.start(KIVO_BINARY, {"--selftest", "render", QString::fromStdString((dir / "x").string())});
    ASSERT_TRUE(kivo.waitForFinished(600000));
    EXPECT_EQ(kivo.exitCode(), 1);
    // The message must be the whole output, with no verdict line after it.
    EXPECT_EQ(QString::fromUtf8(kivo.readAllStandardOutput()).trimmed(),
              "set KIVO_TEST_DIR: account tests must not touch your real sign-in or library");
}
