// Runs on the suite's X display. Everything that moves the pointer or shows
// full-screen windows is one test, so that its steps never run in parallel
// with each other.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <functional>

#include <qcoro/qcorotimer.h>

#include "../AppFakes.h"
#include "app/AppState.h"
#include "app/AreaBorder.h"
#include "app/AreaSelector.h"
#include "app/PresenterOverlay.h"
#include "app/RecordingHUD.h"
#include "doubles/TempDir.h"
#include "doubles/Wait.h"
#include "platform/Compositing.h"
#include "platform/SettingsStore.h"
#include "platform/UserText.h"
#include "ui/Brand.h"

using namespace kivo;
using namespace std::chrono_literals;

namespace {

bool haveDisplay() {
    return QGuiApplication::platformName() == "xcb";
}

void pumpFor(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The window is mapped and the X server has shown it (its first expose came).
bool onScreen(const QWidget* w) {
    return w && w->isVisible() && w->window()->windowHandle() && w->window()->windowHandle()->isExposed();
}

// ... and it has the keyboard.
bool focused(const QWidget* w) {
    return onScreen(w) && QGuiApplication::focusWindow() == w->window()->windowHandle();
}

// Runs xdotool with the given arguments once `ready` holds (checked while the
// event loop runs, so also while a coroutine is awaited) and a short pause has
// passed for the X server to route input to what has just appeared; returns
// the process so that the caller can wait for it.
std::unique_ptr<QProcess> xdotoolWhen(std::function<bool()> ready, std::function<QStringList()> args,
                                      int settleMs = 150) {
    auto p = std::make_unique<QProcess>();
    QProcess* raw = p.get();
    auto* poll = new QTimer(raw);
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, raw, [raw, poll, ready = std::move(ready), args, settleMs] {
        if (!ready()) return;
        poll->stop();
        QTimer::singleShot(settleMs, raw, [raw, args] { raw->start("xdotool", args()); });
    });
    poll->start();
    return p;
}

std::unique_ptr<QProcess> xdotoolWhen(std::function<bool()> ready, QStringList args, int settleMs = 150) {
    return xdotoolWhen(
        std::move(ready), [args] { return args; }, settleMs);
}

// A click on the middle of the widget `find` gives when the click is sent:
// a panel that rebuilds itself replaces its widgets, so none is kept.
std::unique_ptr<QProcess> clickWhenShown(std::function<QWidget*()> find) {
    return xdotoolWhen(
        [find] { return onScreen(find()); },
        [find] {
            QWidget* w = find();
            if (!w) return QStringList{"sleep", "0"};  // gone again: the check after it fails
            const QPoint at = w->mapToGlobal(w->rect().center());
            return QStringList{"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"};
        });
}

// Waits for xdotool to have started and finished.
void finish(QProcess& p) {
    test::spinUntil([&] { return p.state() != QProcess::NotRunning; }, 20000);
    if (p.state() != QProcess::NotRunning && !p.waitForFinished(20000)) p.kill();
}

// The dimmed selector window, once one is open.
AreaSelectView* openSelector() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* view = qobject_cast<AreaSelectView*>(w); view && view->isVisible()) return view;
    return nullptr;
}

bool nearColour(const QColor& a, const QColor& b, int tolerance = 12) {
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
    auto drag =
        xdotoolWhen([] { return focused(openSelector()); }, {"mousemove", "300", "300", "mousedown", "1", "mousemove",
                                                             "500", "450", "mousemove", "700", "600", "mouseup", "1"});
    auto chosen = QCoro::waitFor(AreaSelector::select([](const QScreen*) { return std::optional<uint32_t>(9); }));
    finish(*drag);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, (AreaSelection{9, 300, 300, 400, 300}));

    auto escape = xdotoolWhen([] { return focused(openSelector()); }, {"key", "Escape"});
    auto cancelled = QCoro::waitFor(AreaSelector::select([](const QScreen*) { return std::optional<uint32_t>(9); }));
    finish(*escape);
    EXPECT_FALSE(cancelled);
}

void drawingStep(AppState& state) {
    SCOPED_TRACE("drawing overlay");
    state.editChoices([&](PanelChoices& c) { c.mode = RecordMode::screen; });
    state.setPhase(Phase::recording());
    state.overlay().show(QGuiApplication::primaryScreen(), false);
    state.setDrawing(true);
    PresenterView* view = state.overlay().view();
    ASSERT_TRUE(view);
    auto drag = xdotoolWhen([&] { return onScreen(view); },
                            {"mousemove", "200", "200", "mousedown", "1", "mousemove", "260", "260", "mousemove", "320",
                             "320", "mouseup", "1"},
                            400);
    finish(*drag);
    test::spinUntil([&] { return !view->strokes.empty() && view->strokes.back().finished; });
    ASSERT_EQ(view->strokes.size(), 1u);
    EXPECT_GE(view->strokes[0].points.size(), 2u);
    EXPECT_TRUE(view->strokes[0].finished);
    const QImage drawn = view->grab(QRect(250, 250, 20, 20)).toImage();
    EXPECT_TRUE(nearColour(drawn.pixelColor(drawn.width() / 2, drawn.height() / 2), Brand::nsBlue()))
        << "the pen stroke is on the overlay";
    state.overlay().clear();
    EXPECT_TRUE(view->strokes.empty());

    auto escape = xdotoolWhen([&] { return focused(view); }, {"key", "Escape"});
    finish(*escape);
    EXPECT_TRUE(test::spinUntil([&] { return !state.isDrawing(); })) << "Escape in the overlay ends drawing";
    state.overlay().hide();

    // Click highlights: a click anywhere on the covered screen leaves a ripple.
    state.overlay().show(QGuiApplication::primaryScreen(), true);
    auto click = xdotoolWhen([&] { return onScreen(view); }, {"mousemove", "640", "480", "click", "1"}, 300);
    finish(*click);
    EXPECT_TRUE(test::spinUntil([&] { return !view->ripples.empty(); }));
    state.overlay().hide();
    state.setPhase(Phase::idle());
}

QAbstractButton* barButton(RecordingHUD& hud, const QString& help) {
    for (auto* b : hud.panel()->findChildren<QAbstractButton*>())
        if (b->toolTip() == help && b->isVisible()) return b;
    return nullptr;
}

// What a user sees: the whole screen as the X server shows it.
QImage screenShot() {
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

// The see-through tools over a red window, with or without a compositing
// manager: the screen must stay visible under each of them, the drawing tools
// and the bar must take clicks while drawing is on.
void seeThroughStep(AppState& state, bool composited) {
    SCOPED_TRACE(composited ? "with a compositing manager" : "without a compositing manager");
    ASSERT_EQ(Compositing::active(), composited);
    QWidget red;
    red.setWindowFlags(Qt::FramelessWindowHint);
    red.setAutoFillBackground(true);
    red.setPalette(QPalette(QColor(220, 30, 30)));
    red.setGeometry(100, 100, 700, 500);
    QWidget under;  // red under the bar's left end too
    under.setWindowFlags(Qt::FramelessWindowHint);
    under.setAutoFillBackground(true);
    under.setPalette(QPalette(QColor(220, 30, 30)));
    const QRect barFrame(HUDLayout::barOrigin(QGuiApplication::primaryScreen()->availableGeometry()),
                         QSize(HUDLayout::barWidth, HUDLayout::barHeight));
    under.setGeometry(barFrame.adjusted(0, 0, -HUDLayout::barWidth / 2, 0));
    under.show();
    red.show();
    ASSERT_TRUE(test::spinUntil([&] {
        return onScreen(&red) && onScreen(&under) && nearColour(screenShot().pixelColor(400, 300), QColor(220, 30, 30));
    }));

    // The border of an area take: the area inside it shows the screen (not
    // black), only the dashes are drawn.
    const QRect area(200, 150, 300, 200);
    state.border().show(area);
    const QPoint dash = AreaBorder::frameFor(area).topLeft() + QPoint(4, 1);
    QImage framed;
    ASSERT_TRUE(test::spinUntil([&] { return onScreen(state.border().panel()); }));
    test::spinUntil([&] {
        framed = screenShot();
        return nearColour(framed.pixelColor(area.center()), QColor(220, 30, 30)) &&
               nearColour(framed.pixelColor(dash), Brand::nsYellow(), 30);
    });
    if (const char* out = std::getenv("KIVO_SNAPSHOT_DIR"))
        framed.save(QString(out) + (composited ? "/border-composited.png" : "/border-plain.png"));
    for (const QPoint inside : {area.center(), area.topLeft() + QPoint(6, 6), area.bottomRight() - QPoint(6, 6)})
        EXPECT_TRUE(nearColour(framed.pixelColor(inside), QColor(220, 30, 30)))
            << "the screen inside the border at " << inside.x() << "," << inside.y() << ", got "
            << framed.pixelColor(inside).name().toStdString();
    EXPECT_TRUE(nearColour(framed.pixelColor(dash), Brand::nsYellow(), 30))
        << "the dashed frame, got " << framed.pixelColor(dash).name().toStdString();
    // Along the frame's top line: dashes, and the screen in the gaps.
    int blackInLine = 0;
    for (int x = dash.x(); x < AreaBorder::frameFor(area).right() - 4; ++x)
        if (nearColour(framed.pixelColor(x, dash.y()), Qt::black, 30)) ++blackInLine;
    EXPECT_EQ(blackInLine, 0) << "black in the gaps of the dashed line";
    state.border().hide();

    // The area selector dims what is on the screen instead of blanking it.
    // The picture is taken once the selector is up and has drawn (or after
    // the limit, to fail below), then Escape closes it.
    const QColor dimmed(143, 20, 20);
    QImage selecting;
    QElapsedTimer sinceOpen;
    auto escape = xdotoolWhen(
        [&] {
            if (!focused(openSelector())) return false;
            if (!sinceOpen.isValid()) sinceOpen.start();
            selecting = screenShot();
            return nearColour(selecting.pixelColor(400, 300), dimmed, 16) || sinceOpen.elapsed() > 20000;
        },
        {"key", "Escape"});
    QCoro::waitFor(AreaSelector::select([](const QScreen*) { return std::optional<uint32_t>(9); }));
    finish(*escape);
    ASSERT_FALSE(selecting.isNull());
    if (const char* out = std::getenv("KIVO_SNAPSHOT_DIR"))
        selecting.save(QString(out) + (composited ? "/selector-composited.png" : "/selector-plain.png"));
    EXPECT_TRUE(nearColour(selecting.pixelColor(400, 300), dimmed, 16))
        << "dimmed red, got " << selecting.pixelColor(400, 300).name().toStdString();

    // The countdown: the screen stays visible around the circle.
    state.setPhase(Phase::countdown(3));
    state.hud().show(QGuiApplication::primaryScreen());
    const QColor aroundCircle = composited ? QColor(172, 23, 23) : QColor(220, 30, 30);
    QColor duringCountdown;
    ASSERT_TRUE(test::spinUntil([&] { return onScreen(state.hud().countdownPanel()); }));
    test::spinUntil([&] {
        duringCountdown = screenShot().pixelColor(150, 150);
        return nearColour(duringCountdown, aroundCircle, 16);
    });
    EXPECT_TRUE(nearColour(duringCountdown, aroundCircle, 16)) << duringCountdown.name().toStdString();
    state.hud().countdownPanel()->hide();

    // Drawing: the screen shows under and around the stroke, the bar and the
    // tools stay above the overlay and take clicks.
    state.editChoices([&](PanelChoices& c) { c.mode = RecordMode::screen; });
    state.setPhase(Phase::recording());
    state.setDrawTool(DrawTool::pen);
    state.hud().show(QGuiApplication::primaryScreen());
    state.overlay().show(QGuiApplication::primaryScreen(), false);
    state.setDrawing(true);
    PresenterView* view = state.overlay().view();
    ASSERT_TRUE(view);
    auto drag = xdotoolWhen([&] { return onScreen(view) && onScreen(state.hud().panel()); },
                            {"mousemove", "200", "200", "mousedown", "1", "mousemove", "300", "200", "mousemove", "400",
                             "200", "mouseup", "1"},
                            400);
    finish(*drag);
    test::spinUntil([&] { return !view->strokes.empty() && view->strokes.back().finished; });
    // The compositing manager shows the stroke a moment after it is drawn.
    QImage drawn;
    test::spinUntil([&] {
        drawn = screenShot();
        return nearColour(drawn.pixelColor(300, 200), Brand::nsBlue(), 30);
    });
    if (const char* out = std::getenv("KIVO_SNAPSHOT_DIR"))
        drawn.save(QString(out) + (composited ? "/drawing-composited.png" : "/drawing-plain.png"));
    ASSERT_EQ(view->strokes.size(), 1u) << "the drag made one stroke";
    EXPECT_TRUE(nearColour(drawn.pixelColor(300, 200), Brand::nsBlue(), 30)) << "the stroke";
    EXPECT_TRUE(nearColour(drawn.pixelColor(400, 300), QColor(220, 30, 30))) << "the screen beside the stroke";
    EXPECT_TRUE(nearColour(drawn.pixelColor(barFrame.topLeft() + QPoint(4, 4)), QColor(220, 30, 30)))
        << "the bar covers only its capsules";
    auto click = clickWhenShown([&] { return barButton(state.hud(), "Highlighter"); });
    finish(*click);
    test::spinUntil([&] { return state.drawTool() == DrawTool::highlighter; });
    EXPECT_EQ(state.drawTool(), DrawTool::highlighter) << "the tools take clicks while drawing";
    EXPECT_TRUE(state.isDrawing());
    auto toggle = clickWhenShown([&] { return barButton(state.hud(), QString::fromUtf8(UserText::barDraw.data())); });
    finish(*toggle);
    EXPECT_TRUE(test::spinUntil([&] { return !state.isDrawing(); }))
        << "the bar's drawing button takes clicks while drawing";
    state.overlay().hide();
    state.hud().panel()->hide();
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
            for (int x = panel.left(); x < panel.right(); ++x)
                run += nearColour(image.pixelColor(x, y), Brand::blue(), 20);
            if (run > 250) ++rows;
        }
        return rows;
    };
    // The device lists arrive after the panel opens and may lay it out
    // again: the picture is taken once the button has settled there.
    QImage shot;
    bool found = false;
    int blueRows = 0;
    QElapsedTimer sinceStart;
    sinceStart.start();
    while (!(found && blueRows >= 30) && sinceStart.elapsed() < 60000) {
        pumpFor(100);
        shot = screen->grabWindow(0).toImage();
        found = nearColour(shot.pixelColor(panel.topLeft() + QPoint(16 + 2, 16 + 13)), Brand::blue());
        blueRows = found ? blueRowsOf(shot) : 0;
    }
    EXPECT_TRUE(found) << "the logo mark at the panel's top left";
    EXPECT_TRUE(nearColour(shot.pixelColor(panel.topLeft() + QPoint(16 + 13, 16 + 13)), Brand::yellow()));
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
    test::FileQueueDrain drain;
    SettingsStore settings(dir / "KIVO.conf");
    test::FakeSourceCatalog sources;
    test::FakeBubble bubble;
    AppState state(settings, sources, bubble, dir / "KIVO");

    // A step's failed assertion ends only that step: stop the test there too.
    ASSERT_NO_FATAL_FAILURE(areaSelectionStep());
    ASSERT_NO_FATAL_FAILURE(drawingStep(state));
    ASSERT_NO_FATAL_FAILURE(toastStep(state));
    ASSERT_NO_FATAL_FAILURE(runningAppStep());

    ASSERT_NO_FATAL_FAILURE(seeThroughStep(state, false));
    if (QStandardPaths::findExecutable("xcompmgr").isEmpty()) GTEST_SKIP() << "needs xcompmgr for the composited half";
    QProcess compositor;
    compositor.start("xcompmgr", {});
    ASSERT_TRUE(compositor.waitForStarted(5000));
    test::spinUntil([] { return Compositing::active(); }, 30000);
    EXPECT_NO_FATAL_FAILURE(seeThroughStep(state, true));
    compositor.terminate();  // this process only, by its own handle
    if (!compositor.waitForFinished(3000)) compositor.kill();
}
