// The editor's preview of a recording. "open" measures the time from opening
// the recording in an editor session (its facts, its edit, the pointer
// images, the first composition) to its first preview picture on screen;
// "play" plays the styled 1080p60 preview (backdrop, padding, rounded
// corners, shadow, drawn by the compositor on the reader's workers) with its
// sound on the sound server for some seconds into the editor's preview
// widget (offscreen, at the size the editor gives it in its default window),
// and reports pictures shown against pictures due and the process's CPU use;
// play starts once the preview draws at its picture's size. A picture is
// shown when the preview paints it (each picture once); pictures are due at
// 60 a second by the wall clock from the first one shown after play until
// the end of the window, so a player whose clock fell behind shows fewer
// than are due (the player's own clock and counts are printed beside them). bench-preview.sh runs
// ffmpeg on the same movie beside it. "seek" times exact seeks to spread
// times of the recording, from the call to the new picture in the player,
// then a drag: seeks 16 ms apart, each overtaking the last, and the time from
// the last one to its picture.
// Usage: bench_PreviewBench open|play|seek <movie> [seconds | seeks]

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editor/EditorSession.h"
#include "editor/RenderBackend.h"
#include "editor_ui/EditorPreview.h"
#include "platform/media/MediaPlayer.h"

using namespace kivo;

namespace {

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Waits in the event loop, looking every millisecond, rather than spinning
// it: the CPU figure is the player's, not this loop's.
bool spinUntil(const std::function<bool()>& done, int timeoutMs) {
    if (done()) return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    poll.start(1);
    loop.exec();
    return done();
}

// Counts the pictures the preview paints while playing, each picture once,
// and when the first was painted.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(const MediaPlayer& player) : player_(player) {}

    // The picture on screen before play is not counted again.
    void startAfter(MediaTime onScreen) {
        last_ = onScreen;
        counting = true;
    }

    bool counting = false;
    int64_t shown = 0;
    std::optional<double> firstAt;  // wall seconds (steady clock) of the first counted paint

    static double now() {
        return double(std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count()) /
               1e9;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (counting && event->type() == QEvent::Paint) {
            // The view paints the player's current picture.
            const MediaTime time = player_.currentFrame().time;
            if (time.isValid() && (!last_.isValid() || !(time == last_))) {
                last_ = time;
                ++shown;
                if (!firstAt) firstAt = now();
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    const MediaPlayer& player_;
    MediaTime last_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);  // the compositor draws text and pictures; the preview is a widget
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s open|play|seek <movie> [seconds | seeks]\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    const std::filesystem::path movie = argv[2];
    const double seconds = argc > 3 ? std::stod(argv[3]) : 10;
    QElapsedTimer opening;
    opening.start();
    std::unique_ptr<EditorSession> session;
    std::string failure;
    // Named, not a temporary of the co_await: GCC 12 spoils an aggregate made there.
    const NewEditSettings builtInStyle;
    auto open = [&]() -> QCoro::Task<void> {
        try {
            auto making =
                openEditorSession(movie, std::filesystem::temp_directory_path() / "kivo-bench-exports", builtInStyle);
            session = co_await making;
        } catch (const std::exception& e) {
            failure = e.what();
        }
    };
    auto opened = open();
    spinUntil([&] { return session || !failure.empty(); }, 60000);
    if (!session) {
        std::fprintf(stderr, "couldn't open: %s\n", failure.c_str());
        return 1;
    }
    auto& player = dynamic_cast<MediaPlayer&>(session->player());
    if (!spinUntil([&] { return player.currentFrame().isValid(); }, 60000)) {
        std::fprintf(stderr, "no first picture\n");
        return 1;
    }
    if (mode == "open") {
        std::printf("kivo   open to first preview picture: %.0f ms\n", double(opening.nsecsElapsed()) / 1e6);
        session->close();
        return 0;
    }

    if (mode == "seek") {
        const int seeks = argc > 3 ? std::max(1, std::stoi(argv[3])) : 20;
        const double duration = player.duration();
        std::vector<double> ms;
        for (int i = 0; i < seeks; ++i) {
            // Spread over the recording, mostly between key frames.
            const double target = std::fmod(0.37 + i * 7.31, std::max(1.0, duration - 1));
            std::optional<bool> landed;
            QElapsedTimer timer;
            timer.start();
            auto seek = [&]() -> QCoro::Task<void> { landed = co_await player.seek(target); };
            auto seeking = seek();
            spinUntil([&] { return landed.has_value(); }, 30000);
            ms.push_back(double(timer.nsecsElapsed()) / 1e6);
            if (!landed || !*landed) {
                std::fprintf(stderr, "seek to %.2f s never landed\n", target);
                return 1;
            }
        }
        std::sort(ms.begin(), ms.end());
        std::printf("kivo   seek to new picture (%d seeks): median %.0f ms, 90th percentile %.0f ms, longest %.0f ms\n",
                    seeks, ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 9 / 10)], ms.back());

        // A drag along the timeline: a seek every 16 ms, each overtaking the
        // one before, then the time from the last one to its picture.
        std::vector<QCoro::Task<void>> dragging;
        std::optional<bool> last;
        QElapsedTimer sinceLast;
        for (int i = 0; i < 30; ++i) {
            const double target = std::fmod(11.1 + i * 0.61, std::max(1.0, duration - 1));
            const bool final = i == 29;
            sinceLast.start();
            dragging.push_back(
                [](MediaPlayer& p, double to, std::optional<bool>* landed, bool note) -> QCoro::Task<void> {
                    const bool ok = co_await p.seek(to);
                    if (note) *landed = ok;
                }(player, target, &last, final));
            if (!final) {
                QEventLoop pause;
                QTimer::singleShot(16, &pause, &QEventLoop::quit);
                pause.exec();
            }
        }
        spinUntil([&] { return last.has_value(); }, 30000);
        if (!last || !*last) {
            std::fprintf(stderr, "the drag's last seek never landed\n");
            return 1;
        }
        std::printf("kivo   drag of 30 seeks 16 ms apart: last seek to its picture %.0f ms\n",
                    double(sinceLast.nsecsElapsed()) / 1e6);
        session->close();
        return 0;
    }

    // The preview as the editor shows it: every picture is painted, scaled to
    // fit, as on screen.
    EditorPreview preview(*session);
    preview.resize(1088, 612);
    preview.show();
    spinUntil([&] { return preview.pictureView()->isVisible(); }, 10000);
    // Shown, the preview is drawn at its picture's size: play from there.
    spinUntil(
        [&] {
            const VideoFrame frame = player.currentFrame();
            const QSize view = preview.pictureView()->size() * preview.devicePixelRatioF();
            return frame.isValid() && PlayerLayerView::drawnForSize(QSize(frame.width, frame.height), view);
        },
        10000);

    PaintCounter painted(player);
    preview.pictureView()->installEventFilter(&painted);
    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    const double playAt = PaintCounter::now();
    painted.startAfter(player.currentFrame().time);
    session->togglePlay();
    {
        QEventLoop loop;
        QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
        loop.exec();
    }
    painted.counting = false;
    const double endAt = PaintCounter::now();
    const double played = player.currentTime();
    session->togglePlay();
    const double cpu = cpuSeconds() - cpuBefore;
    const double elapsed = double(wall.nsecsElapsed()) / 1e9;
    const auto stats = player.stats();
    // Due from the first picture shown to the end of the window, that one included.
    const double span = painted.firstAt ? endAt - *painted.firstAt : 0;
    const int64_t due = painted.firstAt ? int64_t(std::floor(span * 60)) + 1 : 0;
    std::printf(
        "kivo   preview at 60 fps: %lld pictures shown of %lld due over %.2f s of wall clock from the first shown "
        "(%.2f s after play), CPU %.0f%% of one core\n",
        static_cast<long long>(painted.shown), static_cast<long long>(due), span,
        painted.firstAt ? *painted.firstAt - playAt : 0.0, 100 * cpu / elapsed);
    std::printf(
        "kivo   player's own account: %.2f s played in %.2f s, %lld pictures presented (%lld late, %lld skipped)\n",
        played, elapsed, static_cast<long long>(stats.shown), static_cast<long long>(stats.late),
        static_cast<long long>(stats.skipped));
    session->close();
    return 0;
}
