// On a desk whose primary monitor is not at the root origin, the pointer, the
// camera bubble and the recorded display are logged in one space: a pointer
// resting on the bubble lies inside the bubble's logged frame.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include <cstdio>
#include <string>

#include <qcoro/qcorotask.h>

#include "app/CameraBubbleWindow.h"
#include "capture/CameraBubble.h"
#include "capture/EventRecorder.h"
#include "doubles/ChildProcess.h"
#include "doubles/FakeCameraSource.h"
#include "doubles/FakeDesktop.h"
#include "doubles/TempDir.h"
#include "doubles/TwoMonitorDisplay.h"

using namespace kivo;
using Kind = EventLog::Event::Kind;

namespace {

// Puts the reason on stderr and hands back 1, so that a check in the child can end it with a
// single return. The parent test accepts an exit status of 0 and nothing else.
int fail(const std::string& why) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 1;
}

// For messages only: the casts cut towards zero, so a side of 10.7 prints as 10.
std::string text(const QRectF& r) {
    return std::to_string(int(r.x())) + "," + std::to_string(int(r.y())) + " " + std::to_string(int(r.width())) + "x" +
           std::to_string(int(r.height()));
}

}  // namespace

// Runs on the two-monitor display, in a program of its own (one X display per
// application object). `argument` is a folder for the take's files.
KIVO_TEST_CHILD(PointerOnTheBubble) {
    const std::filesystem::path folder = argument;
    const QRect primary = QGuiApplication::primaryScreen()->geometry();
    // With the primary monitor at the root origin, root and screen coordinates would be the same
    // numbers, and the checks below would pass without proving anything.
    if (primary != test::TwoMonitorDisplay::primary())
        return fail("the primary screen is at " + text(primary) + ", not right of the other");

    CameraBubble bubble(test::FakeCameraSource::opener({}, std::make_shared<test::FakeCameraSource::Record>()));
    bubble.setViewFactory(&CameraBubbleWindow::make);
    if (!QCoro::waitFor(bubble.show(CameraLook{}, std::nullopt))) return fail("the bubble did not show");
    const QRect frame = bubble.window()->frame();
    if (!primary.contains(frame)) return fail("the bubble opened at " + text(frame) + ", off the primary screen");

    EventRecorder recorder(folder / "Take.kivo");
    // The lambda holds the bubble by reference. The bubble is declared before the recorder and so
    // outlives it.
    recorder.bubbleFrame = [&bubble]() -> std::optional<QRectF> {
        if (auto f = bubble.frameTopLeft()) return QRectF(*f);
        return std::nullopt;
    };
    recorder.start(QRectF(primary));
    // A whole pixel, which xdotool can hit exactly and the search below can compare with ==.
    const QPoint centre = frame.center();
    if (test::runCommand("xdotool mousemove " + std::to_string(centre.x()) + " " + std::to_string(centre.y())) != 0)
        return fail("xdotool failed");
    // An event without a position never matches, because an empty optional is unequal to any
    // number.
    auto pointerOnCentre = [&] {
        for (const auto& e : recorder.all())
            if (e.type == Kind::move && e.x == centre.x() && e.y == centre.y()) return true;
        return false;
    };
    const bool seen = test::spinUntil(pointerOnCentre, 10000);
    recorder.stop();
    if (!seen) return fail("the pointer move to the bubble's centre was never logged");

    std::optional<QRectF> logged;
    // Later events overwrite earlier ones, which leaves the last logged frame, the one in force
    // while the pointer rested.
    for (const auto& e : recorder.all())
        if (e.type == Kind::bubble) logged = QRectF(*e.x, *e.y, *e.w, *e.h);
    if (!logged) return fail("no bubble frame logged");
    if (!logged->contains(QPointF(centre)))
        return fail("the pointer at " + std::to_string(centre.x()) + "," + std::to_string(centre.y()) +
                    " lies outside the logged bubble frame " + text(*logged));
    // The first rectangle is the one given to start(), the recorded display.
    const auto& rect = recorder.rects().front();
    if (!QRectF(rect.x, rect.y, rect.width, rect.height).contains(*logged))
        return fail("the logged bubble frame " + text(*logged) + " lies outside the recorded display");
    bubble.hide();
    return 0;
}

TEST(TwoMonitors, PointerOnTheBubbleLiesInsideItsLoggedFrame) {
    // Declared first and so destroyed last: the child needs this display until it has been waited
    // for.
    test::TwoMonitorDisplay display;
    ASSERT_EQ(display.error(), "");
    test::TempDir dir;
    pid_t child = test::startChild("PointerOnTheBubble", dir.path().string(),
                                   {{"DISPLAY", display.name()}, {"QT_QPA_PLATFORM", "xcb"}});
    ASSERT_GT(child, 0);
    EXPECT_EQ(test::waitForChild(child, 60), 0) << "the child's reason is in the output above";
}
