#include <unistd.h>
#include <atomic>
#include <mutex>

#include <gtest/gtest.h>

#include "doubles/FakeDesktop.h"
#include "platform/CaptureError.h"
#include "platform/CaptureStream.h"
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
};

// Moves the window, waits until the X server reports it at its new place and
// the stream has delivered a frame taken after that, and returns the last
// complete picture: what the stream shows of the moved window, never a
// frame from before the move.
VideoFrame frameAfterMove(Sink& sink, QWidget& window, QPoint to) {
    window.move(to);
    window.raise();
    const bool moved = test::waitUntil([&] {
        auto content = ShareableContent::current();
        const WindowInfo* info = content.window(uint32_t(window.winId()));
        return info && info->frame.topLeft() == QPointF(to);
    });
    if (!moved) ADD_FAILURE() << "the window never reached " << to.x() << "," << to.y();
    const MediaTime after(HostClock::nowNanoseconds(), MediaTime::kDefaultTimescale);
    if (!test::waitUntil([&] {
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
    return test::waitUntil([&] {
        VideoFrame f = sink.frame();
        return f.isValid() && near(pixel(f, x, y), c);
    });
}

bool listed(uint32_t id) {
    auto content = ShareableContent::current();
    return content.window(id) != nullptr;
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
    ASSERT_TRUE(test::waitUntil([&] { return listed(window.windowID()); }));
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
    ASSERT_TRUE(test::waitUntil([&] { return !listed(window.windowID()); }));
}

TEST_F(CaptureStreamTest, ExcludedWindowNeverAppearsAndIncludedOnesDo) {
    const QColor under(20, 40, 220), secret(230, 20, 20);
    SolidWindow base(QRect(40, 60, 400, 300), under, "Base");
    SolidWindow hidden(QRect(140, 160, 160, 100), secret, "Secret panel");
    base.show();
    hidden.show();
    ASSERT_TRUE(test::waitUntil([&] { return listed(base.windowID()) && listed(hidden.windowID()); }));
    test::pump(0.3);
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
    test::pump(0.2);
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
    ASSERT_TRUE(test::waitUntil([&] { return listed(target.windowID()); }));
    test::pump(0.2);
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
    ASSERT_TRUE(test::waitUntil([&] { return listed(lid.windowID()); }));
    target.setColour(yellow);
    ASSERT_TRUE(waitForPixel(sink, 150, 100, yellow));
    EXPECT_EQ(countNear(sink.frame(), cover), 0);

    // A wider window is named again and scaled into the same output size.
    target.resize(600, 200);
    ASSERT_TRUE(test::waitUntil([&] {
        VideoFrame f = sink.frame();
        return f.isValid() && near(pixel(f, 150, 10), Qt::black) && near(pixel(f, 150, 100), yellow);
    }));
    EXPECT_EQ(sink.frame().width, 300);
    EXPECT_EQ(sink.frame().height, 200);

    // Closing the window ends the stream by itself, with a reason.
    target.hide();
    ASSERT_TRUE(test::waitUntil([&] {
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
    ASSERT_TRUE(test::waitUntil([&] { return listed(a.windowID()) && listed(b.windowID()); }));
    test::pump(0.3);
    auto content = ShareableContent::current();
    Sink sink;
    auto stream = CaptureStream::create();
    stream->start(ContentFilter::displayExcluding(content.displays.front(), {}),
                  CaptureConfiguration{100, 100, QRectF(150, 550, 100, 100), false, 60}, sink.frames(), sink.stops());
    ASSERT_TRUE(waitForPixel(sink, 50, 50, left));
    ASSERT_TRUE(test::waitUntil([&] {
        std::lock_guard lock(sink.mutex);
        return sink.idle > 5;
    }));
    stream->updateSourceRect(QRectF(350, 550, 100, 100));
    ASSERT_TRUE(waitForPixel(sink, 50, 50, right));
    stream->stop();
    stream->stop();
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
    ASSERT_TRUE(test::waitUntil([&] { return listed(white.windowID()); }));
    ASSERT_EQ(test::runCommand("xdotool mousemove 1400 200"), 0);
    test::pump(0.3);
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
