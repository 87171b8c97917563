// The control panel in its own window on the suite's X display, over the
// application's state with the desktop's real sources: takes started by the
// hot key while it is open, the window picker while windows come and go, and
// a Wayland session.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <memory>
#include <optional>

#include "../AppFakes.h"
#include "app/AppState.h"
#include "app/DesktopSources.h"
#include "doubles/FakeDesktop.h"
#include "doubles/LogText.h"
#include "doubles/SessionVariables.h"
#include "doubles/TakeFakes.h"
#include "doubles/TempDir.h"
#include "doubles/UnfinishedMovie.h"
#include "library/LibraryStore.h"
#include "panels/ControlPanel.h"
#include "platform/SettingsStore.h"
#include "platform/media/FrameGrabber.h"
#include "platform/media/MediaAsset.h"
#include "take/TakeController.h"

using namespace kivo;
namespace fs = std::filesystem;

namespace {

bool panelHasDisplay() {
    return QGuiApplication::platformName() == "xcb";
}

bool panelWindowShown(const QWidget& w) {
    return w.isVisible() && w.windowHandle() && w.windowHandle()->isExposed();
}

// The application's state over the desktop's sources, with its panel in a
// window as the application hosts it: closing the panel hides the window.
struct PanelApp {
    test::TempDir dir;
    test::FileQueueDrain drain;
    fs::path library = dir / "KIVO";
    SettingsStore settings{dir / "KIVO.conf"};
    DesktopSources sources;
    test::FakeBubble bubble;
    std::optional<int64_t> freeBytes = 50'000'000'000;
    std::unique_ptr<AppState> state;
    std::vector<fs::path> ready;
    QWidget window;
    FixedPanel* panel = nullptr;

    explicit PanelApp(QPoint at = QPoint(1200, 100)) {
        state = std::make_unique<AppState>(settings, sources, bubble, library);
        auto& take = state->take();
        take.setPrompts(std::make_unique<test::FakePrompts>());
        take.setDiskSpace(std::make_unique<test::FakeDiskSpace>(&freeBytes));
        take.cameraPresent = [] { return false; };
        take.onRecordingReady = [this](const fs::path& movie, bool) { ready.push_back(movie); };
        state->editChoices([&](PanelChoices& c) {
            c.mode = RecordMode::screen;
            c.countdown = false;
            c.useSystemAudio = false;
            c.useMicrophone = false;
            c.quality = Quality::hd1080;
        });
        PanelHost host;
        host.closePanel.action = [this] { window.hide(); };
        panel = new FixedPanel(*state, host);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(panel);
        window.setWindowTitle("KIVO");
        window.setGeometry(QRect(at, QSize(FixedPanel::width, FixedPanel::height)));
    }
    bool show() {
        window.show();
        return test::spinUntil([&] { return panelWindowShown(window); });
    }
    template <class T = QWidget>
    T* find(const char* name) {
        return panel->panel()->findChild<T*>(name);
    }
};

// An X client of another program: a window titled `title` until stopped.
class OtherWindow {
public:
    OtherWindow(const QString& title, QRect frame) : title_(title) {
        process_.start(
            "xmessage",
            {"-title", title, "-geometry",
             QStringLiteral("%1x%2+%3+%4").arg(frame.width()).arg(frame.height()).arg(frame.x()).arg(frame.y()),
             "A window opened later"});
    }
    ~OtherWindow() { stop(); }
    // It is on the screen as the window list reads it.
    bool mapped() const {
        for (const auto& w : ShareableContent::current(true).windows)
            if (QString::fromStdString(w.title) == title_) return true;
        return false;
    }
    void stop() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(10000)) process_.kill();
        process_.waitForFinished();
    }

private:
    QString title_;
    QProcess process_;
};

bool pickerLists(QComboBox* box, const QString& part) {
    for (int i = 0; box && i < box->count(); ++i)
        if (box->itemText(i).contains(part)) return true;
    return false;
}

bool sameColourRoughly(QColor a, QColor b, int tolerance = 40) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

}  // namespace

// A take started by the hot key while the panel is open closes the panel as
// its start button does, and a panel opened again during the take (from the
// tray, or by launching KIVO again) never shows in the movie.
TEST(PanelDuringATake, TheHotKeyClosesThePanelAndTheMovieNeverShowsIt) {
    if (!panelHasDisplay()) GTEST_SKIP() << "needs the X display";
    if (QStandardPaths::findExecutable("xdotool").isEmpty()) GTEST_SKIP() << "needs xdotool";
    // What lies under the panel, and something that moves so that the
    // capture has new pictures to write.
    test::SolidWindow under(QRect(1000, 0, 920, 1080), QColor(0, 200, 0), "Under");
    under.show();
    test::SolidWindow blinker(QRect(100, 100, 200, 200), Qt::red, "Blinker");
    blinker.show();
    QTimer blink;
    int n = 0;
    QObject::connect(&blink, &QTimer::timeout, [&] { blinker.setColour(++n % 2 ? Qt::blue : Qt::yellow); });
    blink.start(100);
    PanelApp app;
    ASSERT_TRUE(app.show());
    ASSERT_TRUE(test::spinUntil([&] { return panelWindowShown(under); }));

    ASSERT_EQ(test::runCommand("xdotool key alt+shift+l"), 0);
    ASSERT_TRUE(test::spinUntil([&] { return app.state->phase() == Phase::recording(); }));
    EXPECT_FALSE(app.window.isVisible()) << "the take's start closes the panel";
    const auto excluded = app.state->privateWindowIDs();
    EXPECT_NE(std::find(excluded.begin(), excluded.end(), uint32_t(app.window.winId())), excluded.end());

    // The panel comes back during the take; the movie goes on without it.
    const fs::path movie = app.state->take().recordingURL();
    const fs::path work = app.library / ("." + movie.stem().string() + ".recording.mov");
    ASSERT_TRUE(app.show());
    const double panelSince = test::UnfinishedMovie::read(work).seconds;
    ASSERT_TRUE(test::spinUntil([&] { return test::UnfinishedMovie::read(work).seconds >= panelSince + 1.0; }));
    ASSERT_TRUE(app.window.isVisible());
    const QRect panelFrame = app.window.geometry();
    app.state->stopRecording();
    ASSERT_TRUE(test::spinUntil([&] { return !app.ready.empty(); }, 120000));

    const double seconds = MediaAsset::open(app.ready.front()).duration().seconds();
    const QImage last = FrameGrabber::image(app.ready.front(), MediaTime::fromSeconds(seconds - 0.2), QSize());
    ASSERT_EQ(last.size(), QSize(1920, 1080));
    // Wherever the panel was, the movie shows the window under it.
    int panelPixels = 0;
    for (int y = panelFrame.top() + 10; y < panelFrame.bottom() - 10; y += 40)
        for (int x = panelFrame.left() + 10; x < panelFrame.right() - 10; x += 40)
            if (!sameColourRoughly(last.pixelColor(x, y), under.colour())) ++panelPixels;
    EXPECT_EQ(panelPixels, 0) << "the panel is in the movie";
}

// The window picker lists what is on screen when it opens, and keeps up
// while it stays open, without closing under the pointer.
TEST(PanelWindowPicker, ListsWindowsThatCameAfterThePanelOpened) {
    if (!panelHasDisplay()) GTEST_SKIP() << "needs the X display";
    if (QStandardPaths::findExecutable("xmessage").isEmpty()) GTEST_SKIP() << "needs xmessage";
    PanelApp app(QPoint(1400, 100));
    app.state->editChoices([](PanelChoices& c) { c.sourceKind = SourceKind::window; });
    ASSERT_TRUE(app.show());
    // The panel's first read of the windows is in.
    ASSERT_TRUE(test::spinUntil([&] { return !app.state->displays().empty(); }));

    OtherWindow first("Later window one", QRect(50, 50, 400, 200));
    ASSERT_TRUE(test::spinUntil([&] { return first.mapped(); }));
    auto* picker = app.find<QComboBox>("windowPicker");
    ASSERT_TRUE(picker);
    picker->showPopup();
    ASSERT_TRUE(
        test::spinUntil([&] { return pickerLists(app.find<QComboBox>("windowPicker"), "Later window one"); }, 20000))
        << "a window opened after the panel is missing from the picker";
    picker = app.find<QComboBox>("windowPicker");
    ASSERT_TRUE(picker->view()->isVisible());

    OtherWindow second("Later window two", QRect(50, 300, 400, 200));
    ASSERT_TRUE(test::spinUntil([&] { return pickerLists(picker, "Later window two"); }, 20000))
        << "a window mapped while the list is open";
    EXPECT_EQ(app.find<QComboBox>("windowPicker"), picker);
    EXPECT_TRUE(picker->view()->isVisible()) << "the list stays open while it is brought up to date";
    second.stop();
    ASSERT_TRUE(test::spinUntil([&] { return !pickerLists(picker, "Later window two"); }, 20000))
        << "a window closed while the list is open";
    EXPECT_TRUE(picker->view()->isVisible());

    // Closed, the panel rebuilds with the list it now knows.
    picker->hidePopup();
    ASSERT_TRUE(test::spinUntil([&] { return app.find<QComboBox>("windowPicker") != picker; }));
    EXPECT_TRUE(pickerLists(app.find<QComboBox>("windowPicker"), "Later window one"));
}

// In a Wayland session the panel says why nothing records and how to get a
// session that does; neither its button nor the hot key starts a take.
TEST(PanelInAWaylandSession, SaysWhyAndStartsNoTake) {
    if (!panelHasDisplay()) GTEST_SKIP() << "needs the X display";
    if (QStandardPaths::findExecutable("xdotool").isEmpty()) GTEST_SKIP() << "needs xdotool";
    const auto session = test::SessionVariables::wayland();
    PanelApp app;
    ASSERT_TRUE(app.show());
    ASSERT_TRUE(test::spinUntil([&] { return !app.state->displays().empty(); }));
    QApplication::processEvents();
    auto* banner = app.find("waylandBanner");
    ASSERT_TRUE(banner);
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->visibleRegion().boundingRect(), banner->rect()) << "the banner shows whole";
    auto* hint = app.find<QLabel>("waylandBannerHint");
    ASSERT_TRUE(hint);
    EXPECT_TRUE(hint->text().contains(QString::fromUtf8("“GNOME on Xorg”")));
    EXPECT_TRUE(hint->text().contains(QString::fromUtf8("“Plasma (X11)”")));
    auto* start = app.find<QAbstractButton>("startButton");
    ASSERT_TRUE(start);
    EXPECT_FALSE(start->isEnabled());

    const size_t logged = test::logText().size();
    ASSERT_EQ(test::runCommand("xdotool key alt+shift+l"), 0);
    ASSERT_TRUE(test::spinUntil(
        [&] { return test::logText().find("take not started: a Wayland session", logged) != std::string::npos; }));
    ASSERT_TRUE(test::settle());
    EXPECT_EQ(app.state->phase(), Phase::idle());
    EXPECT_FALSE(app.state->take().startRunning());
    EXPECT_TRUE(app.window.isVisible());
    std::error_code ec;
    EXPECT_TRUE(!fs::exists(app.library, ec) || fs::is_empty(app.library, ec));
}
