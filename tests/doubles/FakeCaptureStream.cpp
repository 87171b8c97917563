/*
 * Keeps the handlers and all that the stream was told in a shared block under one mutex, so a test
 * can feed frames in and read calls back without holding the stream itself. Delivery copies the
 * handler under the lock and calls it after letting go, which lets a handler call back into the
 * stream without deadlock. In real time a thread goes through the same deliver() as the test does.
 */
#include "doubles/FakeCaptureStream.h"

#include <chrono>
#include <cstring>

#include "platform/HostClock.h"

namespace kivo::test {

FakeCaptureStream::FakeCaptureStream(std::shared_ptr<Shared> shared, bool realTime, double stopDelaySeconds)
    : shared_(std::move(shared)), realTime_(realTime), stopDelaySeconds_(stopDelaySeconds) {}

FakeCaptureStream::~FakeCaptureStream() {
    // Joins the thread but leaves the shared block alone, so stopped tells of a real stop() call
    // and not of destruction.
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
}

void FakeCaptureStream::start(const ContentFilter& filter, const CaptureConfiguration& configuration,
                              FrameHandler onFrame, StopHandler onStop) {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->started = true;
        shared_->filter = filter;
        shared_->configuration = configuration;
        shared_->onFrame = std::move(onFrame);
        shared_->onStop = std::move(onStop);
    }
    if (!realTime_) return;
    // Paced like a screen, 60 ticks a second on absolute deadlines.
    thread_ = std::thread([this] {
        const int64_t startNs = HostClock::nowNanoseconds();
        for (int64_t n = 0; !stopping_; ++n) {
            int64_t due = startNs + n * 1'000'000'000LL / 60;
            // The first tick is due at once and tick 60 exactly a second later; a late tick
            // doesn't shift the ones after it.
            while (!stopping_ && HostClock::nowNanoseconds() < due)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (stopping_) break;
            // The stamp is the due time, not the moment of waking, so frames stay evenly spaced
            // under load. The shade runs from 20 to 219 and starts over after 200 ticks, so
            // neighbouring frames differ.
            deliver(*shared_, MediaTime(due, MediaTime::kDefaultTimescale), int(n % 200) + 20);
        }
    });
}

void FakeCaptureStream::updateSourceRect(std::optional<QRectF> sourceRect) {
    std::lock_guard lock(shared_->mutex);
    shared_->lastSourceRect = sourceRect;
}

void FakeCaptureStream::updateFilter(const ContentFilter& filter) {
    std::lock_guard lock(shared_->mutex);
    shared_->filter = filter;
    ++shared_->filterUpdates;
}

void FakeCaptureStream::stop() {
    stopping_ = true;
    // The join must come before the lock below: the thread takes the same mutex in deliver() and
    // could never finish while it was held here.
    if (thread_.joinable()) thread_.join();
    // A slow stop, as the test asked.
    if (stopDelaySeconds_ > 0) std::this_thread::sleep_for(std::chrono::duration<double>(stopDelaySeconds_));
    std::lock_guard lock(shared_->mutex);
    shared_->stopped = true;
    // From here on deliver() and deliverIdle() find no handler and do nothing.
    shared_->onFrame = nullptr;
    shared_->onStop = nullptr;
}

int64_t FakeCaptureStream::missedTicks() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->missedTicks;
}

void FakeCaptureStream::deliver(Shared& shared, MediaTime hostTime, int shade) {
    FrameHandler handler;
    CaptureConfiguration config;
    {
        std::lock_guard lock(shared.mutex);
        handler = shared.onFrame;
        config = shared.configuration;
    }
    if (!handler) return;
    CaptureFrame frame;
    frame.status = CaptureFrame::Status::complete;
    frame.frame = VideoFrame::allocate(config.width, config.height);
    for (int y = 0; y < config.height; ++y) {
        uint8_t* row = frame.frame.row(y);
        for (int x = 0; x < config.width; ++x) {
            // The first byte carries the shade, the next two ramp across and down the picture. At
            // width 320, x = 160 gives 127.
            row[x * 4] = uint8_t(shade);
            row[x * 4 + 1] = uint8_t((x * 255) / std::max(1, config.width));
            row[x * 4 + 2] = uint8_t((y * 255) / std::max(1, config.height));
            row[x * 4 + 3] = 255;
        }
    }
    frame.frame.time = hostTime;
    handler(frame);
}

void FakeCaptureStream::deliverIdle(Shared& shared, MediaTime hostTime) {
    FrameHandler handler;
    {
        std::lock_guard lock(shared.mutex);
        handler = shared.onFrame;
    }
    CaptureFrame frame;
    frame.status = CaptureFrame::Status::idle;
    frame.frame.time = hostTime;
    if (handler) handler(frame);
}

// Only calls the stop handler: stopped stays false and frames can still be delivered until stop()
// is called.
void FakeCaptureStream::endByItself(Shared& shared, const std::string& reason) {
    StopHandler handler;
    {
        std::lock_guard lock(shared.mutex);
        handler = shared.onStop;
    }
    if (handler) handler(reason);
}

}  // namespace kivo::test
