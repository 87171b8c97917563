#include <gtest/gtest.h>

#include <QProcess>

#include "doubles/TempDir.h"

namespace {

class ExportCheckTest : public ::testing::Test {
protected:
    // A movie of `seconds` (picture and a tone, or picture only) made by the ffmpeg command line.
    std::string makeSource(const char* name, bool withAudio, int seconds) {
        const QString length = QString::number(seconds);
        QStringList args{"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30:duration=" + length};
        if (withAudio)
            args << "-f"
                 << "lavfi"
                 << "-i"
                 << "sine=frequency=440:sample_rate=48000:duration=" + length;
        args << "-c:v"
             << "libx264"
             << "-preset"
             << "ultrafast"
             << "-pix_fmt"
             << "yuv420p";
        if (withAudio)
            args << "-c:a"
                 << "aac"
                 << "-shortest";
        std::string path = (dir / name).string();
        args << QString::fromStdString(path);
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", args);
        EXPECT_TRUE(ffmpeg.waitForFinished(600000));
        EXPECT_EQ(ffmpeg.exitCode(), 0);
        return path;
    }

    // Runs a self-test group; its exit code and what it printed.
    std::pair<int, QString> selftest(QStringList arguments) {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", QString::fromStdString((dir / "config").string()));
        env.insert("KIVO_TEST_DIR", QString::fromStdString((dir / "test").string()));
        QProcess kivo;
        kivo.setProcessEnvironment(env);
        kivo.start(KIVO_BINARY, QStringList{"--selftest"} + arguments);
        EXPECT_TRUE(kivo.waitForFinished(600000));
        return {kivo.exitCode(), QString::fromUtf8(kivo.readAllStandardOutput())};
    }

    kivo::test::TempDir dir;
};

TEST_F(ExportCheckTest, ExportRendersTheEditAndPassesItsChecks) {
    // Long enough for the edit's cut, splits and sped-up part and every event
    // of its log (the last at 16 s); the export renders all of it at 1080p.
    std::string source = makeSource("source.mp4", true, 17);
    auto [code, text] =
        selftest({"export", QString::fromStdString(source), QString::fromStdString((dir / "out.mp4").string())});
    EXPECT_EQ(code, 0) << text.toStdString();
    EXPECT_TRUE(text.startsWith("  export 0%\n  export 25%\n  export 50%\n  export 75%\n  export 100%\n"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("out.mp4: 1920×1080, 13.0")) << text.toStdString();
    EXPECT_TRUE(
        text.endsWith("  ok   1920×1080 canvas\n  ok   duration matches the edit (cut and 2× applied)\n"
                      "  ok   60 fps\n  ok   has audio\nPASS export\n"))
        << text.toStdString();
}

TEST_F(ExportCheckTest, MixAudioWritesTheMixAndFailsWithoutSound) {
    // Just over the group's 2.5 s floor for a mix.
    std::string source = makeSource("source.mp4", true, 3);
    auto [code, text] =
        selftest({"mixaudio", QString::fromStdString(source), QString::fromStdString((dir / "mix.m4a").string())});
    EXPECT_EQ(code, 0);
    EXPECT_EQ(text, "  ok   mixed audio written (3.00 s)\nPASS mixaudio\n");

    std::string silent = makeSource("silent.mp4", false, 3);
    auto [failed, failure] =
        selftest({"mixaudio", QString::fromStdString(silent), QString::fromStdString((dir / "none.m4a").string())});
    EXPECT_EQ(failed, 1);
    EXPECT_TRUE(failure.contains("FAIL mixaudio")) << failure.toStdString();
}

}  // namespace
