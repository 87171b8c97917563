#include <unistd.h>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <QCursor>
#include <QPainter>
#include <QProcess>
#include <QRegion>
#include <QStandardPaths>
#include <QTimer>

#include "doubles/FakeDesktop.h"
#include "platform/CaptureError.h"
#include "platform/CaptureStream.h"
#include "platform/Compositing.h"
#include "platform/HostClock.h"
#include "platform/ShareableContent.h"

using namespace kivo;
using kivo::test::SolidWindow;

namespace {

// Collects what a stream delivers on its thread.
struct Sink {
    std::mutex mutex;  // guards everything below
    VideoFrame last;
    int complete = 0;
    int idle = 0;
    std::string stopReason;
    MediaTime lastTime;  // of any frame, complete or idle
    bool timesIncrease = true;

    CaptureStream::FrameHandler frames() {
        return [this](const CaptureFrame& f) {
            std::lock_guard lock(mutex);
            if (lastTime.isValid() && !(f.frame.time > lastTime)) timesIncrease = false;
            lastTime = f.frame.time;
            if (f.status == CaptureFrame::Status::complete) {
                ++complete;
                // Keep a private copy: the pool may hand the buffer out again.
                last = VideoFrame::allocate(f.frame.width, f.frame.height);
                for (int y = 0; y < f.frame.height; ++y) memcpy(last.row(y), f.frame.row(y), size_t(f.frame.width) * 4);
                last.time = f.frame.time;
            } else {
                ++idle;
            }
        };
    }
    CaptureStream::StopHandler stops() {
        return [this](const std::string& reason) {
            std::lock_guard lock(mutex);
            stopReason = reason;
        };
    }
    VideoFrame frame() {
        std::lock_guard lock(mutex);
        return last;
    }
    int completeCount() {
        std::lock_guard lock(mutex);
        return complete;
    }
    MediaTime latest() {
        std::lock_guard lock(mutex);
        return lastTime;
    }
    int ticks() {
        std::lock_guard lock(mutex);
        return complete + idle;
    }
};

// A window that redraws itself on every turn of the event loop's timer, like
// the control bar's animations; counts its paints.
class AnimatedWindow : public SolidWindow {
public:
    AnimatedWindow(QRect frame, const QString& title) : SolidWindow(frame, Qt::yellow, title) {
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            ++step_;
            setColour(step_ % 2 ? QColor(250, 200, 0) : QColor(0, 200, 250));
        });
        timer_.start(10);
    }
    int paints() const { return paints_; }

protected:
    void paintEvent(QPaintEvent* e) override {
        ++paints_;
        SolidWindow::paintEvent(e);
    }

private:
    QTimer timer_;
    int step_ = 0;
    int paints_ = 0;
};

// Moves the window, waits until the X server reports it at its new place and
// the stream has delivered a frame taken after that, and returns the last
// complete picture: what the stream shows of the moved window, never a
// frame from before the move.
VideoFrame frameAfterMove(Sink& sink, QWidget& window, QPoint to) {
    window.move(to);
    window.raise();
    const bool moved = test::spinUntil([&] {
        auto content = ShareableContent::current();
        const WindowInfo* info = content.window(uint32_t(window.winId()));
        return info && info->frame.topLeft() == QPointF(to);
    });
    if (!moved) ADD_FAILURE() << "the window never reached " << to.x() << "," << to.y();
    const MediaTime after(HostClock::nowNanoseconds(), MediaTime::kDefaultTimescale);
    if (!test::spinUntil([&] {
            MediaTime t = sink.latest();
            return t.isValid() && t > after;
        }))
        ADD_FAILURE() << "no frame after the move";
    return sink.frame();
}

QColor pixel(const VideoFrame& f, int x, int y) {
    const uint8_t* p = f.row(y) + x * 4;
    return QColor(p[2], p[1], p[0]);
}

bool near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) < 12 && std::abs(a.green() - b.green()) < 12 &&
           std::abs(a.blue() - b.blue()) < 12;
}

int countNear(const VideoFrame& f, QColor c) {
    int n = 0;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x)
            if (near(pixel(f, x, y), c)) ++n;
    return n;
}

// The frame delivered once the given pixel shows the colour.
bool waitForPixel(Sink& sink, int x, int y, QColor c) {
    return test::spinUntil([&] {
        VideoFrame f = sink.frame();
        return f.isValid() && near(pixel(f, x, y), c);
    });
}

bool listed(uint32_t id) {
    auto content = ShareableContent::current();
    return content.window(id) != nullptr;
}

// Until the windows are on the display and have drawn what they were shown
// with.
bool drawn(std::initializer_list<QWidget*> windows) {
    for (QWidget* window : windows)
        if (!test::waitShown(*window)) return false;
    return test::settle();
}

// xcompmgr for the composited half of a test, unless a compositing manager
// already runs; stops only the one it started, by its own handle.
class CompositingManager {
public:
    ~CompositingManager() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(3000)) process_.kill();
    }
    bool start() {
        if (Compositing::active()) return true;
        if (QStandardPaths::findExecutable("xcompmgr").isEmpty()) return false;
        process_.start("xcompmgr", {});
        return process_.waitForStarted(5000) && test::spinUntil([] { return Compositing::active(); });
    }

private:
    QProcess process_;
};

// ffplay playing a test picture that changes every frame: a real SDL client
// drawing through its OpenGL renderer.
class Player {
public:
    explicit Player(QRect frame) : frame_(frame) {
        process_.start("ffplay", {"-loglevel", "error", "-noborder", "-an", "-left", QString::number(frame.x()), "-top",
                                  QString::number(frame.y()), "-f", "lavfi", "-i",
                                  QString("testsrc=size=%1x%2:rate=30").arg(frame.width()).arg(frame.height())});
    }
    ~Player() {
        process_.terminate();
        if (!process_.waitForFinished(3000)) process_.kill();
        // The player takes the keyboard focus to revert to none: without a
        // window manager its exit leaves the display deaf to keys (and the
        // hot key tests after this one with it). Give it back to the pointer.
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        if (!xcb_connection_has_error(c)) {
            xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_CURRENT_TIME);
            free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        }
        xcb_disconnect(c);
    }
    // Waits until its window is on screen where it was asked to be.
    bool shown() {
        if (!process_.waitForStarted(5000)) return false;
        return test::spinUntil([&] {
            for (const WindowInfo& w : ShareableContent::current().windows) {
                if (w.pid == process_.processId() && w.frame == QRectF(frame_)) return true;
            }
            return false;
        });
    }

private:
    QRect frame_;
    QProcess process_;
};

// A window drawn by the server alone (background and border pixels), with a
// border, which toolkits' windows rarely have.
class BorderedWindow {
public:
    // inner: the window's inside in root coordinates; the border lies around it.
    BorderedWindow(QRect inner, int border, uint32_t background, uint32_t borderPixel) : inner_(inner) {
        c_ = xcb_connect(nullptr, nullptr);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        id_ = xcb_generate_id(c_);
        const uint32_t values[] = {background, borderPixel, 1};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, id_, screen->root, int16_t(inner.x() - border),
                          int16_t(inner.y() - border), uint16_t(inner.width()), uint16_t(inner.height()),
                          uint16_t(border), XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(c_, id_);
        free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));  // a round trip: mapped
    }
    ~BorderedWindow() { xcb_disconnect(c_); }
    WindowInfo info() const {
        WindowInfo w;
        w.id = id_;
        w.frame = QRectF(inner_);
        w.onScreen = true;
        return w;
    }

private:
    QRect inner_;
    xcb_connection_t* c_ = nullptr;
    xcb_window_t id_ = 0;
};

// The picture as of a tick after the call: the last complete frame once any
// later tick came (an idle tick means nothing changed since).
VideoFrame nextFrame(Sink& sink) {
    const MediaTime after(HostClock::nowNanoseconds(), MediaTime::kDefaultTimescale);
    test::spinUntil([&] {
        MediaTime t = sink.latest();
        return t.isValid() && t > after && sink.frame().isValid();
    });
    return sink.frame();
}

bool sameBlock(const VideoFrame& a, const VideoFrame& b, QRect r) {
    for (int y = r.top(); y <= r.bottom(); ++y) {
        if (memcmp(a.row(y) + r.x() * 4, b.row(y) + r.x() * 4, size_t(r.width()) * 4) != 0) return false;
    }
    return true;
}

class CaptureStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::haveDisplay()) GTEST_SKIP() << "needs an X display";
    }
};

}  // namespace

TEST_F(CaptureStreamTest, ListsDisplaysAndOurWindowWithItsFacts) {
    SolidWindow window(QRect(1210, 610, 321, 181), Qt::darkCyan, "Listing probe");
    window.show();
    ASSERT_TRUE(test::spinUntil([&] { return listed(window.windowID()); }));
    auto content = ShareableContent::current();
    ASSERT_FALSE(content.displays.empty());
    EXPECT_EQ(content.displays.front().frame.topLeft(), QPointF(0, 0));
    EXPECT_GT(content.displays.front().pixelSize.width(), 0);
    const WindowInfo* info = content.window(window.windowID());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->title, "Listing probe");
    EXPECT_EQ(info->pid, getpid());
    EXPECT_TRUE(info->onScreen);
    EXPECT_EQ(info->layer, 0);
    EXPECT_EQ(info->frame.size(), QSizeF(321, 181));
    EXPECT_FALSE(info->appName.empty());

    window.hide();
    ASSERT_TRUE(test::spinUntil([&] { return !listed(window.windowID()); }));
}

// Windows whose only title is WM_NAME, in each text type a client may write
// it in: older toolkits write Latin-1 STRING, and xmessage COMPOUND_TEXT for
// a title Latin-1 can't hold (its parts in Latin-2, or in UTF-8). Each is
// listed with its title as UTF-8.
TEST_F(CaptureStreamTest, ATitleInWmNameAloneIsReadInEachTextType) {
    struct Case {
        const char* name;
        const char* format;  // xprop's: s STRING as given, t the text as ICCCM text, u UTF8_STRING
        std::string written;
        std::string type;
        std::string title;
    };
    const Case cases[] = {
        {"Latin-1 STRING", "8s", "Caf\xe9 r\xe9sum\xe9 Z\xfcrich", "STRING", "Café résumé Zürich"},
        {"COMPOUND_TEXT in Latin-2", "8t", "Łódź i Kraków", "COMPOUND_TEXT", "Łódź i Kraków"},
        {"COMPOUND_TEXT with a UTF-8 part", "8t", "Notes – draft", "COMPOUND_TEXT", "Notes – draft"},
        {"UTF8_STRING", "8u", "Ñandú 🦜", "UTF8_STRING", "Ñandú 🦜"},
    };
    int screenNumber = 0;
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> x(xcb_connect(nullptr, &screenNumber), xcb_disconnect);
    xcb_connection_t* c = x.get();
    ASSERT_FALSE(xcb_connection_has_error(c));
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&screens);
    const xcb_window_t root = screens.data->root;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // A bare window: no _NET_WM_NAME, no WM_CLASS; only its title lists it.
        const xcb_window_t window = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, root, 40, 40, 200, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_map_window(c, window);
        xcb_flush(c);
        ASSERT_EQ(test::runCommand("LC_ALL=C.UTF-8 xprop -id " + std::to_string(window) + " -f WM_NAME " + row.format +
                                   " -set WM_NAME '" + row.written + "'"),
                  0);
        // The row writes the type it is about.
        xcb_get_property_reply_t* written = xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr);
        ASSERT_NE(written, nullptr);
        xcb_get_atom_name_reply_t* typeName = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, written->type), nullptr);
        std::free(written);
        ASSERT_NE(typeName, nullptr);
        EXPECT_EQ(std::string(xcb_get_atom_name_name(typeName), size_t(xcb_get_atom_name_name_length(typeName))),
                  row.type);
        std::free(typeName);

        std::string title = "(not listed)";
        test::spinUntil(
            [&] {
                const auto content = ShareableContent::current();
                const WindowInfo* info = content.window(window);
                if (info) title = info->title;
                return info && title == row.title;
            },
            30000);
        EXPECT_EQ(title, row.title);
        xcb_destroy_window(c, window);
        xcb_flush(c);
    }
}

TEST_F(CaptureStreamTest, ExcludedWindowNeverAppearsAndIncludedOnesDo) {
    const QColor under(20, 40, 220), secret(230, 20, 20);
    SolidWindow base(QRect(40, 60, 400, 300), under, "Base");
    SolidWindow hidden(QRect(140, 160, 160, 100), secret, "Secret panel");
    base.show();
    hidden.show();
    ASSERT_TRUE(test::spinUntil([&] { return listed(base.windowID()) && listed(hidden.windowID()); }));
    ASSERT_TRUE(drawn({&base, &hidden}));
    auto content = ShareableContent::current();
    const DisplayInfo& display = content.displays.front();

    // Plain capture of the area sees the panel...
    {
        Sink sink;
        auto stream = CaptureStream::create();
        CaptureConfiguration config{400, 300, QRectF(40, 60, 400, 300), false, 60};
        stream->start(ContentFilter::displayExcluding(display, {}), config, sink.frames(), sink.stops());
        ASSERT_TRUE(waitForPixel(sink, 200, 150, secret));
        stream->stop();
    }
    // ...the filter leaves it out, and keeps it out while it moves about.
    Sink sink;
    auto stream = CaptureStream::create();
    CaptureConfiguration config{400, 300, QRectF(40, 60, 400, 300), false, 60};
    stream->start(ContentFilter::displayExcluding(display, {hidden.windowID()}), config, sink.frames(), sink.stops());
    ASSERT_TRUE(waitForPixel(sink, 200, 150, under));
    for (int step = 0; step < 5; ++step) {
        VideoFrame f = frameAfterMove(sink, hidden, QPoint(100 + step * 30, 120 + step * 20));
        EXPECT_EQ(countNear(f, secret), 0) << "step " << step;
    }
    // A filter that includes only the panel shows the panel and nothing of the base.
    hidden.move(140, 160);
    ASSERT_TRUE(test::spinUntil([&] {
        auto now = ShareableContent::current();
        const WindowInfo* info = now.window(hidden.windowID());
        return info && info->frame.topLeft() == QPointF(140, 160);
    }));
    stream->updateFilter(ContentFilter::displayIncluding(display, {hidden.windowID()}));
    ASSERT_TRUE(waitForPixel(sink, 150, 150, secret));
    EXPECT_EQ(countNear(sink.frame(), under), 0);
    stream->stop();
    std::lock_guard lock(sink.mutex);
    EXPECT_TRUE(sink.timesIncrease);
    EXPECT_TRUE(sink.stopReason.empty());
}

TEST_F(CaptureStreamTest, CoveredWindowKeepsDeliveringItsOwnContent) {
    const QColor green(30, 200, 60), yellow(240, 220, 20), cover(200, 0, 200);
    SolidWindow target(QRect(700, 100, 300, 200), green, "Target");
    target.show();
    ASSERT_TRUE(test::spinUntil([&] { return listed(target.windowID()); }));
    ASSERT_TRUE(drawn({&target}));
    auto content = ShareableContent::current();
    const WindowInfo* info = content.window(target.windowID());
    ASSERT_NE(info, nullptr);

    Sink sink;
    auto stream = CaptureStream::create();
    stream->start(ContentFilter::desktopIndependentWindow(*info), CaptureConfiguration{300, 200, {}, false, 60},
                  sink.frames(), sink.stops());
    ASSERT_TRUE(waitForPixel(sink, 150, 100, green));

    SolidWindow lid(QRect(650, 50, 400, 300), cover, "Cover");
    lid.show();
    ASSERT_TRUE(test::spinUntil([&] { return listed(lid.windowID()); }));
    target.setColour(yellow);
    ASSERT_TRUE(waitForPixel(sink, 150, 100, yellow));
    EXPECT_EQ(countNear(sink.frame(), cover), 0);

    // A wider window is named again and scaled into the same output size.
    target.resize(600, 200);
    ASSERT_TRUE(test::spinUntil([&] {
        VideoFrame f = sink.frame();
        return f.isValid() && near(pixel(f, 150, 10), Qt::black) && near(pixel(f, 150, 100), yellow);
    }));
    EXPECT_EQ(sink.frame().width, 300);
    EXPECT_EQ(sink.frame().height, 200);

    // Closing the window ends the stream by itself, with a reason.
    target.hide();
    ASSERT_TRUE(test::spinUntil([&] {
        std::lock_guard lock(sink.mutex);
        return !sink.stopReason.empty();
    }));
    stream->stop();
}

TEST_F(CaptureStreamTest, QuietScreenGivesIdleTicksAndSourceRectMoves) {
    const QColor left(250, 130, 0), right(0, 130, 250);
    SolidWindow a(QRect(100, 500, 200, 200), left, "Left");
    SolidWindow b(QRect(300, 500, 200, 200), right, "Right");
    a.show();
    b.show();
    ASSERT_TRUE(test::spinUntil([&] { return listed(a.windowID()) && listed(b.windowID()); }));
    ASSERT_TRUE(drawn({&a, &b}));
    auto content = ShareableContent::current();
    Sink sink;
    auto stream = CaptureStream::create();
    stream->start(ContentFilter::displayExcluding(content.displays.front(), {}),
                  CaptureConfiguration{100, 100, QRectF(150, 550, 100, 100), false, 60}, sink.frames(), sink.stops());
    ASSERT_TRUE(waitForPixel(sink, 50, 50, left));
    ASSERT_TRUE(test::spinUntil([&] {
        std::lock_guard lock(sink.mutex);
        return sink.idle > 5;
    }));
    stream->updateSourceRect(QRectF(350, 550, 100, 100));
    ASSERT_TRUE(waitForPixel(sink, 50, 50, right));
    stream->stop();
    stream->stop();
}

// A screen that changes now and then costs a frame per change, however busy
// the windows the frames can't show: one left out of the capture over the
// area, or one outside the captured area.
TEST_F(CaptureStreamTest, OnlyDamageTheFramesShowMakesFrames) {
    const QRect area(1500, 760, 300, 200);
    struct Case {
        const char* name;
        QRect animated;
        bool leftOut;
    };
    const Case cases[] = {
        {"left-out window over the area", QRect(1600, 820, 260, 60), true},
        {"window beside the area", QRect(1500, 700, 300, 50), false},
    };
    const QColor colours[] = {QColor(200, 30, 30), QColor(30, 200, 30), QColor(30, 30, 200), QColor(200, 200, 200),
                              QColor(120, 30, 160)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SolidWindow screen(area, Qt::black, "Slow ticker");
        AnimatedWindow bar(c.animated, "Busy bar");
        screen.show();
        bar.show();
        ASSERT_TRUE(test::spinUntil([&] { return listed(screen.windowID()) && listed(bar.windowID()); }));
        auto content = ShareableContent::current();
        std::vector<uint32_t> excluded;
        if (c.leftOut) excluded.push_back(bar.windowID());
        Sink sink;
        auto stream = CaptureStream::create();
        stream->start(ContentFilter::displayExcluding(content.displays.front(), excluded),
                      CaptureConfiguration{area.width(), area.height(), QRectF(area), false, 30}, sink.frames(),
                      sink.stops());
        ASSERT_TRUE(waitForPixel(sink, 20, 150, Qt::black));
        const int completeBefore = sink.completeCount();
        int ticksBetween = 0;
        for (QColor colour : colours) {
            screen.setColour(colour);
            ASSERT_TRUE(waitForPixel(sink, 20, 150, colour));
            // A stretch of ticks with the bar busy and the screen still.
            const int ticks = sink.ticks(), paints = bar.paints();
            ASSERT_TRUE(test::spinUntil([&] { return sink.ticks() >= ticks + 20 && bar.paints() >= paints + 10; }));
            ticksBetween += sink.ticks() - ticks;
        }
        stream->stop();
        const int written = sink.completeCount() - completeBefore;
        const int changes = int(std::size(colours));
        EXPECT_LE(written, 3 * changes) << written << " frames written over " << ticksBetween << " ticks for "
                                        << changes << " changes";
        EXPECT_GE(written, changes);
        if (c.leftOut) {
            VideoFrame f = sink.frame();
            EXPECT_EQ(countNear(f, QColor(250, 200, 0)) + countNear(f, QColor(0, 200, 250)), 0);
        }
    }
}

// A receiver that holds the capture thread up costs the ticks due meanwhile:
// the stream goes on with the next one due and counts those it never made.
TEST_F(CaptureStreamTest, TicksMissedWhileTheReceiverStallsAreCounted) {
    auto content = ShareableContent::current();
    std::atomic<int> ticks{0};
    auto stream = CaptureStream::create();
    stream->start(ContentFilter::displayExcluding(content.displays.front(), {}),
                  CaptureConfiguration{64, 64, QRectF(0, 0, 64, 64), false, 60},
                  [&ticks](const CaptureFrame&) {
                      if (ticks++ != 1) return;
                      // Until ten and a half tick periods after this tick was
                      // due at the latest: ticks 2 to 11 can't be made.
                      const int64_t until = HostClock::nowNanoseconds() + 10'500'000'000 / 60;
                      while (HostClock::nowNanoseconds() < until)
                          std::this_thread::sleep_for(std::chrono::milliseconds(1));
                  },
                  {});
    ASSERT_TRUE(test::spinUntil([&] { return ticks.load() >= 5; }));
    stream->stop();
    EXPECT_GE(stream->missedTicks(), 10);
}

TEST_F(CaptureStreamTest, MissingWindowOrDisplayIsRefusedWithASentence) {
    auto stream = CaptureStream::create();
    WindowInfo ghost;
    ghost.id = 0x7ffffff0;
    ghost.frame = QRectF(0, 0, 10, 10);
    EXPECT_THROW(stream->start(ContentFilter::desktopIndependentWindow(ghost),
                               CaptureConfiguration{10, 10, {}, false, 60}, {}, {}),
                 CaptureError);
    DisplayInfo gone;
    gone.id = 0x7ffffff0;
    gone.frame = QRectF(0, 0, 10, 10);
    EXPECT_THROW(
        stream->start(ContentFilter::displayExcluding(gone, {}), CaptureConfiguration{10, 10, {}, false, 60}, {}, {}),
        CaptureError);
}

TEST_F(CaptureStreamTest, PointerIsDrawnOnlyWhenAskedFor) {
    test::InputLock lock;
    SolidWindow white(QRect(1300, 100, 200, 200), Qt::white, "White");
    white.show();
    ASSERT_TRUE(test::spinUntil([&] { return listed(white.windowID()); }));
    ASSERT_EQ(test::runCommand("xdotool mousemove 1400 200"), 0);
    ASSERT_TRUE(drawn({&white}));
    ASSERT_TRUE(test::spinUntil([] { return QCursor::pos() == QPoint(1400, 200); }));
    auto content = ShareableContent::current();
    for (bool shows : {false, true}) {
        Sink sink;
        auto stream = CaptureStream::create();
        stream->start(ContentFilter::displayExcluding(content.displays.front(), {}),
                      CaptureConfiguration{200, 200, QRectF(1300, 100, 200, 200), shows, 60}, sink.frames(),
                      sink.stops());
        ASSERT_TRUE(waitForPixel(sink, 10, 10, Qt::white));
        VideoFrame f = sink.frame();
        stream->stop();
        int marked = 0;
        for (int y = 90; y < 130; ++y)
            for (int x = 90; x < 130; ++x)
                if (!near(pixel(f, x, y), Qt::white)) ++marked;
        if (shows)
            EXPECT_GT(marked, 10);
        else
            EXPECT_EQ(marked, 0);
    }
}

// Frames are composed from window pixmaps whenever a window is left out. Each
// half runs once without and once under a compositing manager.
TEST_F(CaptureStreamTest, RedrawsUnderALeftOutWindowAndAShapedOneReachTheFrames) {
    if (QStandardPaths::findExecutable("ffplay").isEmpty()) GTEST_SKIP() << "needs ffplay";
    const QRect area(1560, 330, 350, 360);
    const QRect playerFrame(1620, 420, 240, 180);
    const QRect inPlayer = playerFrame.translated(-area.topLeft());  // in frame coordinates
    const QColor stale(140, 90, 40);
    Player player(playerFrame);
    ASSERT_TRUE(player.shown()) << "ffplay never showed its window";
    CompositingManager compositor;
    for (bool composited : {false, true}) {
        SCOPED_TRACE(composited ? "composited" : "no compositing manager");
        if (composited && !compositor.start()) GTEST_SKIP() << "needs xcompmgr for the composited half";
        // Covers the player whole: the screen itself never changes.
        SolidWindow leftOut(playerFrame.adjusted(-20, -20, 20, 20), Qt::gray, "Left out");
        leftOut.show();
        ASSERT_TRUE(test::spinUntil([&] { return listed(leftOut.windowID()); }));
        auto content = ShareableContent::current();
        Sink sink;
        auto stream = CaptureStream::create();
        stream->start(ContentFilter::displayExcluding(content.displays.front(), {leftOut.windowID()}),
                      CaptureConfiguration{area.width(), area.height(), QRectF(area), false, 30}, sink.frames(),
                      sink.stops());
        // Until the frames show the player through the left-out window: a
        // first picture from before (the left-out window itself, or the black
        // the composing starts from) would differ from the next for that alone.
        const auto showsThePlayer = [&](const VideoFrame& f) {
            if (!f.isValid()) return false;
            int grey = 0, black = 0;
            for (int y = inPlayer.top(); y <= inPlayer.bottom(); ++y)
                for (int x = inPlayer.left(); x <= inPlayer.right(); ++x) {
                    const QColor c = pixel(f, x, y);
                    grey += near(c, Qt::gray);
                    black += near(c, Qt::black);
                }
            const int half = inPlayer.width() * inPlayer.height() / 2;
            return grey < half && black < half;
        };
        ASSERT_TRUE(test::spinUntil([&] { return showsThePlayer(sink.frame()); }))
            << "the frames never showed the player under the left-out window";
        VideoFrame first = nextFrame(sink);
        ASSERT_TRUE(first.isValid());
        EXPECT_TRUE(test::spinUntil([&] { return !sameBlock(first, sink.frame(), inPlayer); }, 5000))
            << "the player's redraws under the left-out window never reached the frames";

        // A window whose pixmap keeps an old picture outside the shape it
        // takes: only the shape may show, over the live player.
        SolidWindow shaped(area, stale, "Shaped");
        shaped.show();
        ASSERT_TRUE(waitForPixel(sink, inPlayer.center().x(), inPlayer.center().y(), stale));
        shaped.setMask(QRegion(0, 0, 30, 30));
        shaped.update();  // the toolkit sets the shape with the next paint
        EXPECT_TRUE(test::spinUntil([&] {
            VideoFrame f = sink.frame();
            return !near(pixel(f, inPlayer.center().x(), inPlayer.center().y()), stale) &&
                   near(pixel(f, 10, 10), stale);
        })) << "the shaped window's old picture covers the frames";
        VideoFrame before = nextFrame(sink);
        EXPECT_TRUE(test::spinUntil([&] { return !sameBlock(before, sink.frame(), inPlayer); }, 5000))
            << "the player stays still under the shaped window";
        int staleOutside = 0;
        VideoFrame f = sink.frame();
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x)
                if ((x >= 30 || y >= 30) && !inPlayer.contains(x, y) && near(pixel(f, x, y), stale)) ++staleOutside;
        EXPECT_EQ(staleOutside, 0);
        stream->stop();
        std::lock_guard lock(sink.mutex);
        EXPECT_TRUE(sink.stopReason.empty()) << sink.stopReason;
    }
}

// A frame composed from window pixmaps shows what the screen shows: borders
// in place, shaped windows cut to their shape. A window captured alone shows
// its inside, and nothing outside its shape.
TEST_F(CaptureStreamTest, ComposedFramesMatchTheScreen) {
    const QRect area(1620, 720, 290, 340);
    const QColor stale(140, 90, 40), orange(250, 140, 0), green(0, 160, 0);
    const QRect shapedFrame(1700, 860, 160, 160);
    const QRegion shape = QRegion(0, 0, 160, 60) + QRegion(0, 100, 160, 60);
    const QRect leftOutFrame(1850, 1010, 40, 40);
    const QRect bordered(1650, 750, 120, 80);
    CompositingManager compositor;
    for (bool composited : {false, true}) {
        SCOPED_TRACE(composited ? "composited" : "no compositing manager");
        if (composited && !compositor.start()) GTEST_SKIP() << "needs xcompmgr for the composited half";
        SolidWindow base(area, QColor(30, 30, 120), "Base");
        base.show();
        BorderedWindow frame(bordered, 8, 0x00A000, 0xC80000);
        SolidWindow leftOut(leftOutFrame, Qt::yellow, "Left out");
        leftOut.show();
        ASSERT_TRUE(test::spinUntil([&] { return listed(base.windowID()) && listed(leftOut.windowID()); }));
        auto content = ShareableContent::current();
        const DisplayInfo& display = content.displays.front();
        Sink sink;
        auto stream = CaptureStream::create();
        stream->start(ContentFilter::displayExcluding(display, {leftOut.windowID()}),
                      CaptureConfiguration{area.width(), area.height(), QRectF(area), false, 30}, sink.frames(),
                      sink.stops());
        SolidWindow shaped(shapedFrame, stale, "Shaped");
        shaped.show();
        const QPoint gap = QPoint(80, 80) + shapedFrame.topLeft() - area.topLeft();  // outside the shape
        ASSERT_TRUE(waitForPixel(sink, gap.x(), gap.y(), stale));
        shaped.setMask(shape);
        shaped.setColour(orange);  // the repaint sets the shape too
        const QPoint inside = QPoint(80, 20) + shapedFrame.topLeft() - area.topLeft();
        ASSERT_TRUE(test::spinUntil([&] {
            VideoFrame f = sink.frame();
            return near(pixel(f, inside.x(), inside.y()), orange) && !near(pixel(f, gap.x(), gap.y()), stale);
        }));
        const VideoFrame composed = nextFrame(sink);

        // The same area straight from the screen, the left-out window shown.
        stream->updateFilter(ContentFilter::displayExcluding(display, {}));
        const QPoint leftOutCentre = leftOutFrame.center() - area.topLeft();
        ASSERT_TRUE(waitForPixel(sink, leftOutCentre.x(), leftOutCentre.y(), Qt::yellow));
        const VideoFrame screen = nextFrame(sink);
        stream->stop();
        int differing = 0;
        const QRect skipped = leftOutFrame.translated(-area.topLeft());
        for (int y = 0; y < screen.height; ++y)
            for (int x = 0; x < screen.width; ++x)
                if (!skipped.contains(x, y) && pixel(composed, x, y) != pixel(screen, x, y)) ++differing;
        EXPECT_EQ(differing, 0);

        // Alone: the bordered window's inside, and the shaped window's shape.
        struct Alone {
            const char* name;
            WindowInfo window;
            QColor inside;  // expected where the window shows
            QRegion shown;  // window coordinates
        };
        const Alone cases[] = {
            {"bordered", frame.info(), green, QRegion(0, 0, bordered.width(), bordered.height())},
            {"shaped", *ShareableContent::current().window(shaped.windowID()), orange, shape},
        };
        for (const Alone& c : cases) {
            SCOPED_TRACE(c.name);
            const QSize size = c.window.frame.size().toSize();
            Sink alone;
            auto windowStream = CaptureStream::create();
            windowStream->start(ContentFilter::desktopIndependentWindow(c.window),
                                CaptureConfiguration{size.width(), size.height(), {}, false, 30}, alone.frames(),
                                alone.stops());
            VideoFrame f = nextFrame(alone);
            windowStream->stop();
            ASSERT_TRUE(f.isValid());
            ASSERT_EQ(QSize(f.width, f.height), size);
            int wrong = 0;
            for (int y = 0; y < f.height; ++y)
                for (int x = 0; x < f.width; ++x)
                    if (!near(pixel(f, x, y), c.shown.contains(QPoint(x, y)) ? c.inside : QColor(Qt::black))) ++wrong;
            EXPECT_EQ(wrong, 0);
        }
    }
}

namespace {

// A window of one colour with a block of another that can be moved about.
class BlockWindow : public SolidWindow {
public:
    BlockWindow(QRect frame, QColor background, QColor block)
        : SolidWindow(frame, background, "Block canvas"), block_(block) {}
    void moveBlock(QRect to) {
        update(place_);
        place_ = to;
        update(place_);
    }

protected:
    void paintEvent(QPaintEvent* e) override {
        SolidWindow::paintEvent(e);
        QPainter p(this);
        p.fillRect(place_, block_);
    }

private:
    QColor block_;
    QRect place_;
};

}  // namespace

// Only what changed is grabbed again, into buffers that keep their last
// picture: every frame must still show the whole screen as it is, wherever
// the change was, whichever buffer the frame came in, and however the frame
// is made (the screen as it is, composed from windows, one window alone,
// scaled).
TEST_F(CaptureStreamTest, FramesShowEachChangeWholeAfterPartialGrabs) {
    const QRect area(60, 560, 320, 200);
    const QColor background(20, 110, 60), block(240, 240, 240);
    BlockWindow canvas(area, background, block);
    const QRect leftOutFrame(300, 700, 120, 120);
    SolidWindow leftOut(leftOutFrame, Qt::magenta, "Left out over the corner");
    canvas.show();
    leftOut.show();
    ASSERT_TRUE(test::spinUntil([&] { return listed(canvas.windowID()) && listed(leftOut.windowID()); }));
    ASSERT_TRUE(drawn({&canvas, &leftOut}));
    auto content = ShareableContent::current();
    const DisplayInfo& display = content.displays.front();
    struct Case {
        const char* name;
        ContentFilter filter;
        QSize output;
        std::optional<QRectF> source;
        bool showsLeftOut;
    };
    const Case cases[] = {
        {"the screen as it is", ContentFilter::displayExcluding(display, {}), area.size(), QRectF(area), true},
        {"composed, a window left out", ContentFilter::displayExcluding(display, {leftOut.windowID()}), area.size(),
         QRectF(area), false},
        {"one window alone", ContentFilter::desktopIndependentWindow(*content.window(canvas.windowID())), area.size(),
         std::nullopt, false},
        {"scaled to half", ContentFilter::displayExcluding(display, {leftOut.windowID()}), area.size() / 2,
         QRectF(area), false},
    };
    // Each block overlaps or borders the one before; the last lies on the
    // area's edge.
    const QRect places[] = {QRect(10, 10, 60, 40),   QRect(40, 30, 60, 40),  QRect(200, 120, 30, 30),
                            QRect(230, 120, 50, 70), QRect(0, 150, 320, 20), QRect(290, 0, 30, 200)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        canvas.moveBlock(QRect());
        Sink sink;
        auto stream = CaptureStream::create();
        stream->start(c.filter, CaptureConfiguration{c.output.width(), c.output.height(), c.source, false, 60},
                      sink.frames(), sink.stops());
        const double scale = double(c.output.width()) / area.width();
        // Pixels off the block's edges by less than two output pixels blend
        // when scaled: left alone.
        const int margin = scale < 1 ? 2 : 0;
        const QRect covered = c.showsLeftOut ? leftOutFrame.translated(-area.topLeft()) : QRect();
        auto wrongPixels = [&](QRect place) {
            VideoFrame f = sink.frame();
            if (!f.isValid()) return -1;
            const QRect scaled(QPoint(int(place.x() * scale), int(place.y() * scale)), place.size() * scale);
            int wrong = 0;
            for (int y = 0; y < f.height; ++y)
                for (int x = 0; x < f.width; ++x) {
                    if (margin && scaled.adjusted(-margin, -margin, margin, margin).contains(x, y) &&
                        !scaled.adjusted(margin, margin, -margin, -margin).contains(x, y))
                        continue;
                    const QColor expected = covered.contains(x, y)  ? QColor(Qt::magenta)
                                            : scaled.contains(x, y) ? block
                                                                    : background;
                    if (!near(pixel(f, x, y), expected)) ++wrong;
                }
            return wrong;
        };
        ASSERT_TRUE(test::spinUntil([&] { return wrongPixels(QRect()) == 0; })) << wrongPixels(QRect());
        for (const QRect& place : places) {
            canvas.moveBlock(place);
            EXPECT_TRUE(test::spinUntil([&] { return wrongPixels(place) == 0; }))
                << wrongPixels(place) << " pixels wrong with the block at " << place.x() << "," << place.y();
        }
        stream->stop();
    }
}
