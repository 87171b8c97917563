/*
 * A main-thread timer starts a read of the window and the displays on a worker queue; the result
 * is posted back to the main thread, turned into a display-local crop and compared with the last
 * one reported. The worker gets copies of the reader and the window id, so the members are used on
 * the main thread only. A failed read changes nothing, while a window that is missing from a good
 * read ends in onGone_.
 */
#include "take/WindowFollower.h"

#include <cmath>
#include <utility>

#include "platform/CaptureError.h"
#include "platform/MainThread.h"
#include "platform/ScopedLog.h"
#include "platform/SerialQueue.h"
#include "platform/ShareableContent.h"

namespace kivo {

namespace {
constexpr LogScope followerLog("window follower");
}  // namespace

WindowFollower::WindowFollower(uint32_t windowID, QRectF start, MoveHandler onMove, std::function<void()> onGone,
                               Reader reader)
    : windowID_(windowID),
      last_(start),
      onMove_(std::move(onMove)),
      onGone_(std::move(onGone)),
      reader_(std::move(reader)),
      queue_(std::make_unique<SerialQueue>("kivo.follow")) {
    timer_.setInterval(kIntervalMilliseconds);
    connect(&timer_, &QTimer::timeout, this, &WindowFollower::tick);
    timer_.start();
}

// The flag drops first, so a result already posted to the main thread returns before it touches
// freed members.
WindowFollower::~WindowFollower() {
    *alive_ = false;
    timer_.stop();
    queue_.reset();  // joins after a read in flight; its result is dropped
}

std::optional<WindowFollower::Crop> WindowFollower::crop(const QRectF& window, const std::vector<QRectF>& displays) {
    if (displays.empty()) return std::nullopt;
    QRectF display = displays.front();
    for (const auto& candidate : displays)
        if (candidate.contains(window.center())) {
            display = candidate;
            break;
        }
    // With displays at x 0 and 1920, each 1920 wide, a 400x300 window at (1900, 100) has its
    // centre on the second: the part there is 380x300, local (0, 100).
    const QRectF r = window.intersected(display);
    const QRectF local(r.x() - display.x(), r.y() - display.y(), r.width(), r.height());
    return Crop{
        QRectF(std::round(local.x()), std::round(local.y()), std::round(local.width()), std::round(local.height())),
        display.topLeft()};
}

void WindowFollower::tick() {
    // Slow reads make ticks drop out instead of piling up in the queue.
    if (reading_) return;  // the last read has not come back yet
    reading_ = true;
    queue_->post([this, alive = alive_, reader = reader_, id = windowID_] {
        std::optional<Reading> reading = reader(id);
        MainThread::post([this, alive, reading] {
            if (!*alive) return;
            reading_ = false;
            apply(reading);
        });
    });
}

void WindowFollower::apply(const std::optional<Reading>& reading) {
    if (!reading) return;
    if (!reading->window) {
        // Emptied before the call, since the timer keeps ticking and would report the loss again.
        if (auto gone = std::exchange(onGone_, nullptr)) gone();
        return;
    }
    auto next = crop(*reading->window, reading->displays);
    if (!next) return;
    // A sliver or empty crop leaves last_ alone, so a window returning to its old place reports
    // nothing.
    if (next->local == last_ || next->local.width() <= 1 || next->local.height() <= 1) return;
    last_ = next->local;
    if (onMove_) onMove_(next->local, next->local.translated(next->displayOrigin));
}

WindowFollower::Reader WindowFollower::standardReader() {
    return [](uint32_t id) -> std::optional<Reading> {
        try {
            ShareableContent content = ShareableContent::current(false);
            Reading reading;
            // An unknown id leaves window empty, which means gone; only a failed read returns
            // nothing.
            if (const WindowInfo* window = content.window(id)) reading.window = window->frame;
            for (const auto& display : content.displays) reading.displays.push_back(display.frame);
            return reading;
        } catch (const std::exception& e) {
            followerLog.warning(e.what());
            return std::nullopt;
        }
    };
}

}  // namespace kivo
