// The two editor self-test groups through the real binary and the real
// render pipeline, on the suite's X display and sound server.
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>

#include <fstream>
#include <sstream>

#include "doubles/TempDir.h"

namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class EditorChecksTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs the X display";
    }

    // A movie with a tone, made by the ffmpeg command line: 1080p, as recordings
    // are, where the real pipeline plays it; smaller where only its length
    // counts.
    fs::path makeMovie(const std::string& name, int seconds, const QString& size = "1920x1080") {
        fs::path path = dir / name;
        const QString length = QString::number(seconds);
        QStringList args{"-v",
                         "error",
                         "-y",
                         "-f",
                         "lavfi",
                         "-i",
                         "testsrc2=size=" + size + ":rate=30:duration=" + length,
                         "-f",
                         "lavfi",
                         "-i",
                         "sine=frequency=440:duration=" + length,
                         "-c:v",
                         "libx264",
                         "-preset",
                         "ultrafast",
                         "-pix_fmt",
                         "yuv420p",
                         "-c:a",
                         "aac",
                         "-shortest",
                         QString::fromStdString(path.string())};
        EXPECT_EQ(QProcess::execute("ffmpeg", args), 0);
        return path;
    }

    // Runs a self-test group; its exit code and what it printed.
    std::pair<int, std::string> selftest(QStringList arguments) {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", QString::fromStdString((dir / "config").string()));
        env.insert("XDG_DATA_HOME", QString::fromStdString((dir / "data").string()));
        QProcess kivo;
        kivo.setProcessEnvironment(env);
        kivo.start(KIVO_BINARY, QStringList{"--selftest"} + arguments);
        EXPECT_TRUE(kivo.waitForFinished(600000));
        return {kivo.exitCode(), kivo.readAllStandardOutput().toStdString()};
    }

    kivo::test::TempDir dir;
};

TEST_F(EditorChecksTest, EditorUIFillsTheFilmstripAndLeavesTheRecordingAlone) {
    // The filmstrip's images are as many whatever the picture's size.
    const fs::path movie = makeMovie("Take.mp4", 20, "640x360");
    // A saved edit beside the movie: the check works on a copy, so it stays.
    fs::create_directories(dir / "Take.kivo");
    const std::string saved = R"({"autoZoom": false})";
    std::ofstream(dir / "Take.kivo" / "project.json") << saved;
    const fs::path png = dir / "editor.png";

    auto [code, text] =
        selftest({"editor-ui", QString::fromStdString(movie.string()), QString::fromStdString(png.string())});
    EXPECT_EQ(code, 0) << text;
    EXPECT_EQ(text, "  ok   filmstrip has 13 thumbnails\nPASS editor-ui\n");
    QImage image(QString::fromStdString(png.string()));
    EXPECT_EQ(image.size(), QSize(1320, 840));
    EXPECT_EQ(contents(dir / "Take.kivo" / "project.json"), saved);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "Take.kivo"), fs::directory_iterator()), 1);
}

TEST_F(EditorChecksTest, EditorUIOnAShortMovieSaysWhyItFails) {
    // One filmstrip image per 1.5 s: 6 s give 4, below the check's threshold.
    const fs::path movie = makeMovie("Short.mp4", 6, "640x360");
    auto [code, text] = selftest(
        {"editor-ui", QString::fromStdString(movie.string()), QString::fromStdString((dir / "short.png").string())});
    EXPECT_EQ(code, 1);
    EXPECT_EQ(text,
              "  a 6.0 s movie makes only 4 filmstrip images; this check needs a movie of at least 16.5 s\n"
              "  FAIL filmstrip has 4 thumbnails\nFAIL editor-ui\n");
    EXPECT_FALSE(fs::exists(dir / "Short.kivo"));
}

TEST_F(EditorChecksTest, EditorWindowStaysOpenOnTheRealPipeline) {
    const fs::path movie = makeMovie("Window take.mp4", 8);
    auto [code, text] = selftest({"editor-window", QString::fromStdString(movie.string())});
    EXPECT_EQ(code, 0) << text;
    EXPECT_EQ(text, "  ok   editor window stayed open for 6 s without crashing\nPASS editor-window\n");

    auto [missing, refusal] = selftest({"editor-window", QString::fromStdString((dir / "none.mp4").string())});
    EXPECT_EQ(missing, 1);
    EXPECT_NE(refusal.find("can't be opened in the editor"), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("FAIL editor-window"), std::string::npos) << refusal;
}

}  // namespace
