// A new user's first take, end to end through the real binary on the suite's
// X display and sound server: the hot key records, the editor opens on the
// take, keys edit it, and the export sheet writes a movie that decodes.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>

#include "doubles/TempDir.h"
#include "model/EditProject.h"

namespace kivo {
namespace {

namespace fs = std::filesystem;

QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return p.exitCode() == 0 ? QString::fromUtf8(p.readAllStandardOutput()) : QString();
}

void xdotool(const QStringList& args) {
    run("xdotool", args);
}

template <class Pred>
bool waitFor(Pred pred, int seconds) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > seconds * 1000) return false;
        QThread::msleep(200);
    }
    return true;
}

TEST(TakeToEditor, HotKeyTakeOpensTheEditorWhichEditsAndExports) {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs the suite's X display";
    if (QStandardPaths::findExecutable("xdotool").isEmpty()) GTEST_SKIP() << "needs xdotool";
    test::TempDir dir;
    const fs::path takes = dir / "test" / "KIVO";
    QProcess app;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", QString::fromStdString((dir / "config").string()));
    env.insert("KIVO_TEST_DIR", QString::fromStdString((dir / "test").string()));
    app.setProcessEnvironment(env);
    app.start(KIVO_BINARY, {});
    ASSERT_TRUE(app.waitForStarted(5000));
    struct Stop {
        QProcess& p;
        ~Stop() {
            p.terminate();
            if (!p.waitForFinished(10000)) p.kill();
        }
    } stop{app};

    // Ready once its panel is on screen.
    ASSERT_TRUE(waitFor([] { return !run("xdotool", {"search", "--name", "^KIVO$"}).isEmpty(); }, 20));
    QThread::msleep(1000);
    xdotool({"key", "alt+shift+l"});
    QThread::msleep(7000);  // the countdown, then a few seconds of recording
    xdotool({"key", "alt+shift+l"});

    // The editor window is titled with the take's name.
    QString window;
    ASSERT_TRUE(waitFor(
        [&] {
            window = run("xdotool", {"search", "--onlyvisible", "--name", "^KIVO [0-9]{4}-"}).trimmed();
            return !window.isEmpty();
        },
        60));
    window = window.split('\n').first();
    fs::path movie;
    for (const auto& entry : fs::directory_iterator(takes))
        if (entry.path().extension() == ".mp4") movie = entry.path();
    ASSERT_FALSE(movie.empty());
    EXPECT_EQ(window, run("xdotool", {"search", "--name", QString::fromStdString(movie.stem().string())})
                          .trimmed()
                          .split('\n')
                          .first());

    int x = 0, y = 0, width = 0;
    for (const QString& line : run("xdotool", {"getwindowgeometry", "--shell", window}).split('\n')) {
        if (line.startsWith("X=")) x = line.mid(2).toInt();
        if (line.startsWith("Y=")) y = line.mid(2).toInt();
        if (line.startsWith("WIDTH=")) width = line.mid(6).toInt();
    }
    ASSERT_GT(width, 900);
    QThread::msleep(2000);  // the preview's first build

    // Keys go to the window under the pointer (no window manager): the top
    // bar's empty middle.
    xdotool({"mousemove", QString::number(x + width / 2), QString::number(y + 20), "click", "1"});
    QThread::msleep(300);
    xdotool({"key", "space"});
    QThread::msleep(1500);
    xdotool({"key", "space"});
    QThread::msleep(300);
    xdotool({"key", "s"});
    QThread::msleep(300);
    xdotool({"key", "z"});
    QThread::msleep(300);
    xdotool({"key", "ctrl+z"});

    // Autosaved 0.8 s after the last edit: split, and the added zoom undone.
    std::optional<EditProject> saved;
    EXPECT_TRUE(waitFor(
        [&] {
            saved = EditProject::load(movie);
            return saved && saved->segments.size() == 2;
        },
        15));
    if (saved) {
        EXPECT_EQ(std::count_if(saved->zooms.begin(), saved->zooms.end(), [](auto& z) { return !z.isAuto; }), 0);
    }

    // Export: the top bar's Export button, then Return in the sheet.
    xdotool({"mousemove", QString::number(x + width - 445), QString::number(y + 21), "click", "1"});
    QThread::msleep(1500);
    xdotool({"key", "Return"});
    const fs::path exported = takes / "Exports" / (movie.stem().string() + " (edited).mp4");
    ASSERT_TRUE(waitFor([&] { return fs::exists(exported); }, 120)) << exported;
    const QString exportedPath = QString::fromStdString(exported.string());
    const QString facts = run(
        "ffprobe", {"-v", "error", "-show_entries", "stream=codec_type,width,height", "-of", "csv=p=0", exportedPath});
    EXPECT_TRUE(facts.contains("video,1920,1080")) << facts.toStdString();
    EXPECT_TRUE(facts.contains("audio")) << facts.toStdString();
    QProcess decode;
    decode.start("ffmpeg", {"-v", "error", "-i", exportedPath, "-f", "null", "-"});
    ASSERT_TRUE(decode.waitForFinished(60000));
    EXPECT_EQ(decode.exitCode(), 0);
    EXPECT_EQ(decode.readAllStandardError(), QByteArray());
}

}  // namespace
}  // namespace kivo
