// A new user's first take, end to end through the real binary on the suite's
// X display and sound server: the hot key records, the editor opens on the
// take, keys edit it, and the export sheet writes a movie that decodes.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <optional>

#include "capture/ScreenRecorder.h"
#include "doubles/LogText.h"
#include "doubles/TempDir.h"
#include "doubles/UnfinishedMovie.h"
#include "doubles/Wait.h"
#include "model/EditProject.h"

namespace kivo {
namespace {

namespace fs = std::filesystem;

QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(600000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return p.exitCode() == 0 ? QString::fromUtf8(p.readAllStandardOutput()) : QString();
}

void xdotool(const QStringList& args) {
    run("xdotool", args);
}

// Lines of the shared log (the application inherits the test's log folder)
// written after `from` characters.
bool loggedSince(size_t from, const std::string& line) {
    return test::logText().find(line, from) != std::string::npos;
}

QImage picture(const QRect& area) {
    return QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
}

// The Export button is the first thing right of the top bar's empty middle
// (before an export no status shows there): found on screen, so the layout
// may change without this test.
std::optional<QPoint> exportButton(const QRect& topBar) {
    const QImage bar = picture(topBar);
    const int middle = bar.height() / 2;
    int col = bar.width() / 2;
    const QRgb background = bar.pixel(col, middle);
    while (col < bar.width() - 16 && bar.pixel(col, middle) == background) ++col;
    if (col >= bar.width() - 16) return std::nullopt;
    return topBar.topLeft() + QPoint(col + 12, middle);
}

TEST(TakeToEditor, HotKeyTakeOpensTheEditorWhichEditsAndExports) {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs the suite's X display";
    if (QStandardPaths::findExecutable("xdotool").isEmpty()) GTEST_SKIP() << "needs xdotool";
    test::TempDir dir;
    const fs::path takes = dir / "test" / "KIVO";
    const size_t logStart = test::logText().size();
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

    // Ready once it has launched (its hot keys are held then) and its panel
    // is on screen.
    ASSERT_TRUE(test::spinUntil([&] { return loggedSince(logStart, "launched"); }, 60000, 200));
    ASSERT_TRUE(test::spinUntil([] { return !run("xdotool", {"search", "--name", "^KIVO$"}).isEmpty(); }, 60000, 200));
    xdotool({"key", "alt+shift+l"});
    // The countdown, then the recorder starts; the take runs until its work
    // movie holds half a second with sound, so it has length.
    ASSERT_TRUE(test::spinUntil([&] { return loggedSince(logStart, " area="); }, 60000, 200))
        << "no take started; the log since launch:\n"
        << test::logText().substr(logStart);
    fs::path work;
    ASSERT_TRUE(test::spinUntil(
        [&] {
            for (const auto& entry : fs::directory_iterator(takes))
                if (entry.path().filename().string().ends_with(".recording.mov")) work = entry.path();
            return !work.empty();
        },
        60000, 200));
    ASSERT_TRUE(test::spinUntil(
        [&] {
            const test::UnfinishedMovie held = test::UnfinishedMovie::read(work);
            return held.seconds >= 0.5 && held.audioTracks >= 1;
        },
        60000, 200));
    xdotool({"key", "alt+shift+l"});

    // The editor window is titled with the take's name. A window of the same
    // name stands in while the take opens: the editor is the one left once
    // the log says it is open.
    ASSERT_TRUE(test::spinUntil([&] { return loggedSince(logStart, " is open in the editor"); }, 60000, 200))
        << "the editor never opened; the log since launch:\n"
        << test::logText().substr(logStart);
    fs::path movie;
    for (const auto& entry : fs::directory_iterator(takes))
        if (entry.path().extension() == ".mp4") movie = entry.path();
    ASSERT_FALSE(movie.empty());
    EXPECT_TRUE(loggedSince(logStart, movie.filename().string() + " is open in the editor"));
    QString window;
    int x = 0, y = 0, width = 0, height = 0;
    ASSERT_TRUE(test::spinUntil(
        [&] {
            const QStringList found =
                run("xdotool", {"search", "--onlyvisible", "--name", "^KIVO [0-9]{4}-"}).trimmed().split('\n');
            // The same single window twice in a row: the stand-in is gone.
            if (found.size() != 1 || found.first().isEmpty() || found.first() != window) {
                if (found.size() == 1) window = found.first();
                return false;
            }
            width = 0;
            for (const QString& line : run("xdotool", {"getwindowgeometry", "--shell", window}).split('\n')) {
                if (line.startsWith("X=")) x = line.mid(2).toInt();
                if (line.startsWith("Y=")) y = line.mid(2).toInt();
                if (line.startsWith("WIDTH=")) width = line.mid(6).toInt();
                if (line.startsWith("HEIGHT=")) height = line.mid(7).toInt();
            }
            return width > 0;
        },
        60000, 200));
    EXPECT_EQ(window,
              run("xdotool", {"search", "--onlyvisible", "--name", QString::fromStdString(movie.stem().string())})
                  .trimmed()
                  .split('\n')
                  .first());
    ASSERT_GT(width, 900);
    const QRect frame(x, y, width, height);

    // The window has drawn its preview and filmstrip once its picture holds
    // still.
    QImage last = picture(frame);
    ASSERT_TRUE(test::spinUntil(
        [&] {
            QImage now = picture(frame);
            const bool still = now == last;
            last = std::move(now);
            return still;
        },
        60000, 200));

    // Keys go to the window under the pointer (no window manager): the top
    // bar's empty middle. X delivers the keys in order, so each is handled
    // after the one before.
    xdotool({"mousemove", QString::number(x + width / 2), QString::number(y + 20), "click", "1"});
    // Playing turns the play button and moves the playhead: the picture
    // changes. A split needs the playhead 0.1 s into the take, which shows
    // nowhere outside the window: the pause comes half a second after the
    // playback showed (a length of play, not a wait). On a starved machine
    // the playhead may not have moved by then: the edit is saved with one
    // clip, and the take plays on and is split again.
    std::optional<EditProject> saved;
    bool split = false;
    for (int attempt = 0; attempt < 5 && !split; ++attempt) {
        last = picture(frame);
        xdotool({"key", "space"});
        ASSERT_TRUE(test::spinUntil([&] { return picture(frame) != last; }, 60000, 200));
        QThread::msleep(500);
        xdotool({"key", "space"});
        xdotool({"key", "s"});
        // Autosaved 0.8 s after the last edit.
        split = test::spinUntil(
            [&] {
                saved = EditProject::load(movie);
                return saved && saved->segments.size() == 2;
            },
            10000, 200);
    }
    ASSERT_TRUE(split) << "no split saved after five tries";
    xdotool({"key", "z"});
    xdotool({"key", "ctrl+z"});

    // Split, and the added zoom undone.
    EXPECT_TRUE(test::spinUntil(
        [&] {
            saved = EditProject::load(movie);
            return saved && saved->segments.size() == 2;
        },
        15000, 200));
    if (saved) {
        EXPECT_EQ(std::count_if(saved->zooms.begin(), saved->zooms.end(), [](auto& z) { return !z.isAuto; }), 0);
    }

    // Export: the top bar's Export button, then Return in the sheet once it
    // is on screen.
    const auto button = exportButton(QRect(x, y, width, 44));
    ASSERT_TRUE(button) << "no Export button found in the top bar";
    xdotool({"mousemove", QString::number(button->x()), QString::number(button->y()), "click", "1"});
    QString sheet;
    ASSERT_TRUE(test::spinUntil(
        [&] {
            sheet = run("xdotool", {"search", "--onlyvisible", "--name", "^Export video$"}).trimmed();
            return !sheet.isEmpty();
        },
        60000, 200));
    // Keys go where the pointer is, or to the sheet once it holds the focus:
    // over the sheet, both are the sheet.
    xdotool({"mousemove", "--window", sheet.split('\n').first(), "40", "40"});
    xdotool({"key", "Return"});
    const fs::path exported = takes / "Exports" / (movie.stem().string() + " (edited).mp4");
    ASSERT_TRUE(test::spinUntil([&] { return fs::exists(exported); }, 120000, 200)) << exported;
    const QString exportedPath = QString::fromStdString(exported.string());
    const QString facts = run(
        "ffprobe", {"-v", "error", "-show_entries", "stream=codec_type,width,height", "-of", "csv=p=0", exportedPath});
    EXPECT_TRUE(facts.contains("video,1920,1080")) << facts.toStdString();
    EXPECT_TRUE(facts.contains("audio")) << facts.toStdString();
    QProcess decode;
    decode.start("ffmpeg", {"-v", "error", "-i", exportedPath, "-f", "null", "-"});
    ASSERT_TRUE(decode.waitForFinished(600000));
    EXPECT_EQ(decode.exitCode(), 0);
    EXPECT_EQ(decode.readAllStandardError(), QByteArray());
}

}  // namespace
}  // namespace kivo
