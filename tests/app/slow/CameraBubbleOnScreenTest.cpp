// The camera bubble on the suite's X display, fed by a fake camera:
// what the screen shows inside and outside its shape, and where clicks go.
// One test, so that its pointer moves never interleave.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>

#include <qcoro/qcorotask.h>

#include "app/CameraBubbleWindow.h"
#include "capture/CameraBubble.h"
#include "doubles/FakeCameraSource.h"
#include "doubles/Wait.h"

using namespace kivo;

namespace {

// Runs xdotool to its end while the event loop keeps running.
bool xdotool(const QStringList& args) {
    QProcess p;
    p.start("xdotool", args);
    const bool done = test::spinUntil([&] { return p.state() == QProcess::NotRunning; });
    if (!done) {
        p.kill();
        p.waitForFinished(600000);
    }
    return done && p.exitCode() == 0;
}

// A plain magenta window behind the bubble that counts the clicks it gets.
class Backdrop : public QWidget {
public:
    int presses = 0;
    Backdrop() { setWindowFlags(Qt::FramelessWindowHint | Qt::Tool); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(255, 0, 255)); }
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

QColor screenPixel(const QPoint& global) {
    return QColor(QGuiApplication::primaryScreen()->grabWindow(0, global.x(), global.y(), 1, 1).toImage().pixel(0, 0));
}

bool near(const QColor& a, const QColor& b, int tolerance = 24) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

}  // namespace

TEST(CameraBubbleOnScreen, ShapeShowsTheCameraAndLetsClicksThroughOutside) {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs the X display";
    if (QStandardPaths::findExecutable("xdotool").isEmpty()) GTEST_SKIP() << "needs xdotool";

    // Green on the camera's left, red on its right.
    CameraBubble bubble(test::FakeCameraSource::opener({}, std::make_shared<test::FakeCameraSource::Record>()));
    bubble.setViewFactory(&CameraBubbleWindow::make);
    auto window = [&] { return static_cast<CameraBubbleWindow*>(bubble.window()); };
    CameraLook look;  // medium circle with the yellow ring
    look.mirror = false;
    ASSERT_TRUE(QCoro::waitFor(bubble.show(look, std::nullopt)));
    const QRect frame = window()->geometry();
    ASSERT_EQ(frame.size(), QSize(200, 200));

    Backdrop backdrop;
    backdrop.setGeometry(frame.adjusted(-50, -50, 50, 50));
    backdrop.show();
    // The bubble floats above the ordinary window that just appeared.
    window()->raise();
    ASSERT_TRUE(test::spinUntil([&] { return !window()->picture().isNull(); }));
    ASSERT_TRUE(test::spinUntil([&] {
        return near(screenPixel(frame.topLeft() + QPoint(50, 100)), QColor(32, 192, 64));
    })) << "the camera's left half fills the left of the shape";

    const QPoint o = frame.topLeft();
    EXPECT_TRUE(near(screenPixel(o + QPoint(150, 100)), QColor(224, 48, 48))) << "the camera's right half";
    EXPECT_TRUE(near(screenPixel(o + QPoint(100, 1)), QColor(250, 204, 21))) << "the ring inside the edge";
    EXPECT_TRUE(near(screenPixel(o + QPoint(3, 3)), QColor(255, 0, 255))) << "outside the circle: what lies behind";
    EXPECT_TRUE(near(screenPixel(o + QPoint(196, 196)), QColor(255, 0, 255)));

    // A click in the corner reaches the window behind; the bubble stays put.
    const QPoint corner = o + QPoint(4, 4);
    ASSERT_TRUE(xdotool({"mousemove", QString::number(corner.x()), QString::number(corner.y()), "click", "1"}));
    EXPECT_TRUE(test::spinUntil([&] { return backdrop.presses == 1; }));
    EXPECT_EQ(window()->geometry(), frame);

    // A drag inside the circle moves the bubble.
    const QPoint c = frame.center();
    ASSERT_TRUE(xdotool({"mousemove", QString::number(c.x()), QString::number(c.y()), "mousedown", "1", "mousemove",
                         QString::number(c.x() + 30), QString::number(c.y() + 20), "mousemove",
                         QString::number(c.x() + 60), QString::number(c.y() + 40), "mouseup", "1"}));
    EXPECT_TRUE(test::spinUntil([&] { return window()->geometry().topLeft() == o + QPoint(60, 40); }))
        << "at " << window()->x() << "," << window()->y();
    EXPECT_EQ(backdrop.presses, 1);
    EXPECT_EQ(bubble.frameTopLeft()->size(), QSize(200, 200));
    // Logged in the pointer's space, X root coordinates, whichever screen is first.
    EXPECT_EQ(bubble.frameTopLeft(), window()->geometry());

    bubble.hide();
    EXPECT_TRUE(test::spinUntil([&] { return !bubble.frameTopLeft(); }));
}
