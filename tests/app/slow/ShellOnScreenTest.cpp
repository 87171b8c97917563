// Runs on the suite's X display. Everything that moves the pointer or shows
// full-screen windows is one test, so that its steps never run in parallel
// with each other.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>

#include <chrono>

#include <qcoro/qcorotimer.h>

#include "../AppFakes.h"
#include "app/AppState.h"
#include "app/AreaSelector.h"
#include "app/PresenterOverlay.h"
#include "app/RecordingHUD.h"
#include "doubles/TempDir.h"
#include "panels/Brand.h"
#include "platform/SettingsStore.h"

using namespace kivo;
using namespace std::chrono_literals;

namespace {

bool haveDisplay() {
    return QGuiApplication::platformName() == "xcb";
}

void pump(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Runs xdotool with the given arguments after a pause, without blocking the
// event loop; returns the process so that the caller can wait for it.
std::unique_ptr<QProcess> xdotoolLater(QStringList args, int delayMs) {
    auto p = std::make_unique<QProcess>();
    QProcess* raw = p.get();
    QTimer::singleShot(delayMs, raw, [raw, args] { raw->start("xdotool", args); });
    return p;
}

void finish(QProcess& p) {
    if (p.state() != QProcess::NotRunning && !p.waitForFinished(5000)) p.kill();
}

bool near(const QColor& a, const QColor& b, int tolerance = 12) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

QCoro::Task<bool> waitUntilHidden(QWidget* w, std::chrono::milliseconds limit) {
    QElapsedTimer t;
    t.start();
    while (w->isVisible() && t.elapsed() < limit.count()) co_await QCoro::sleepFor(50ms);
    co_return !w->isVisible();
}

void areaSelectionStep() {
    SCOPED_TRACE("area selection");
    auto drag = xdotoolLater({"mousemove", "300", "300", "mousedown", "1", "mousemove", "500", "450", "mousemove",
                              "700", "600", "mouseup", "1"},
                             600);
    auto chosen = QCoro::waitFor(AreaSelector::select([](const QScreen*) { return std::optional<uint32_t>(9); }));
    finish(*drag);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, (AreaSelection{9, 300, 300, 400, 300}));

    auto escape = xdotoolLater({"key", "Escape"}, 600);
    auto cancelled = QCoro::waitFor(AreaSelector::select([](const QScreen*) { return std::optional<uint32_t>(9); }));
    finish(*escape);
    EXPECT_FALSE(cancelled);
}

void drawingStep(AppState& state) {
    SCOPED_TRACE("drawing overlay");
    state.setMode(RecordMode::screen);
    state.setPhase(Phase::recording());
    state.overlay().show(QGuiApplication::primaryScreen(), false);
    state.setDrawing(true);
    pump(400);
    auto drag = xdotoolLater({"mousemove", "200", "200", "mousedown", "1", "mousemove", "260", "260", "mousemove",
                              "320", "320", "mouseup", "1"},
                             100);
    pump(1200);
    finish(*drag);
    PresenterView* view = state.overlay().view();
    ASSERT_TRUE(view);
    ASSERT_EQ(view->strokes.size(), 1u);
    EXPECT_GE(view->strokes[0].points.size(), 2u);
    EXPECT_TRUE(view->strokes[0].finished);
    const QImage drawn = view->grab(QRect(250, 250, 20, 20)).toImage();
    EXPECT_TRUE(near(drawn.pixelColor(drawn.width() / 2, drawn.height() / 2), Brand::nsBlue()))
        << "the pen stroke is on the overlay";
    state.overlay().clear();
    EXPECT_TRUE(view->strokes.empty());

    auto escape = xdotoolLater({"key", "Escape"}, 100);
    pump(800);
    finish(*escape);
    EXPECT_FALSE(state.isDrawing()) << "Escape in the overlay ends drawing";
    state.overlay().hide();

    // Click highlights: a click anywhere on the covered screen leaves a ripple.
    state.overlay().show(QGuiApplication::primaryScreen(), true);
    pump(300);
    auto click = xdotoolLater({"mousemove", "640", "480", "click", "1"}, 100);
    bool rippled = false;
    for (int i = 0; i < 40 && !rippled; ++i) {
        pump(25);
        rippled = !view->ripples.empty();
    }
    finish(*click);
    EXPECT_TRUE(rippled);
    state.overlay().hide();
    state.setPhase(Phase::idle());
}

void toastStep(AppState& state) {
    SCOPED_TRACE("toasts");
    RecordingHUD& hud = state.hud();
    hud.toast("First");
    QWidget* panel = hud.toastPanel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isVisible());
    QCoro::waitFor(QCoro::sleepFor(1s));
    hud.toast("Second, a longer text");
    QElapsedTimer sinceSecond;
    sinceSecond.start();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_GT(panel->width(), 100);
    const bool hidden = QCoro::waitFor(waitUntilHidden(panel, 10s));
    EXPECT_TRUE(hidden);
    // A timer never fires early: the second toast had its full 3.5 s.
    EXPECT_GE(sinceSecond.elapsed(), 3500);
    EXPECT_EQ(hud.toastText(), "Second, a longer text");
}

void runningAppStep() {
    SCOPED_TRACE("kivo on screen");
    test::TempDir dir;
    std::unique_ptr<QProcess> tray;
    if (!QStandardPaths::findExecutable("trayer").isEmpty()) {
        tray = std::make_unique<QProcess>();
        tray->start("trayer", {});
    }
    QProcess app;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", QString::fromStdString((dir / "config").string()));
    env.insert("KIVO_TEST_DIR", QString::fromStdString((dir / "test").string()));
    app.setProcessEnvironment(env);
    app.start(KIVO_BINARY, {});
    ASSERT_TRUE(app.waitForStarted(5000));

    // Without a window manager the 360 x 660 window opens centred.
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect panel(screen->geometry().center() - QPoint(180, 330), QSize(360, 660));
    // The start button: a wide blue capsule low in the panel.
    auto blueRowsOf = [&](const QImage& image) {
        int rows = 0;
        for (int y = panel.top() + 500; y < panel.bottom(); ++y) {
            int run = 0;
            for (int x = panel.left(); x < panel.right(); ++x) run += near(image.pixelColor(x, y), Brand::blue(), 20);
            if (run > 250) ++rows;
        }
        return rows;
    };
    // The device lists arrive after the panel opens and may lay it out
    // again: the picture is taken once the button has settled there.
    QImage shot;
    bool found = false;
    int blueRows = 0;
    for (int i = 0; i < 60 && !(found && blueRows >= 30); ++i) {
        pump(100);
        shot = screen->grabWindow(0).toImage();
        found = near(shot.pixelColor(panel.topLeft() + QPoint(16 + 2, 16 + 13)), Brand::blue());
        blueRows = found ? blueRowsOf(shot) : 0;
    }
    EXPECT_TRUE(found) << "the logo mark at the panel's top left";
    EXPECT_TRUE(near(shot.pixelColor(panel.topLeft() + QPoint(16 + 13, 16 + 13)), Brand::yellow()));
    EXPECT_GE(blueRows, 30) << "Start Recording, 38 high";
    // Mode switch and cards are drawn in faint tints that differ from the panel background.
    const QColor background = shot.pixelColor(panel.left() + 4, panel.top() + 200);
    int tinted = 0;
    for (int y = panel.top() + 60; y < panel.top() + 300; y += 4)
        tinted += shot.pixelColor(panel.left() + 24, y) != background;
    EXPECT_GT(tinted, 20);
    shot.copy(panel).save(QString::fromStdString((dir / "panel.png").string()));

    app.terminate();
    if (!app.waitForFinished(5000)) app.kill();
    if (tray) {
        tray->terminate();
        if (!tray->waitForFinished(3000)) tray->kill();
    }
}

}  // namespace

TEST(ShellOnScreen, SelectsAnAreaDrawsShowsToastsAndTheRunningPanel) {
    if (!haveDisplay()) GTEST_SKIP() << "needs the suite's X display";
    if (QStandardPaths::findExecutable("xdotool").isEmpty()) GTEST_SKIP() << "needs xdotool";
    test::TempDir dir;
    SettingsStore settings(dir / "KIVO.conf");
    test::FakeSourceCatalog sources;
    test::FakeBubble bubble;
    AppState state(settings, sources, bubble);

    // A step's failed assertion ends only that step: stop the test there too.
    ASSERT_NO_FATAL_FAILURE(areaSelectionStep());
    ASSERT_NO_FATAL_FAILURE(drawingStep(state));
    ASSERT_NO_FATAL_FAILURE(toastStep(state));
    ASSERT_NO_FATAL_FAILURE(runningAppStep());
}
