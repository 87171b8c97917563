/*
 * Paints a two-colour picture on a thread of its own and hands each frame to the caller's handler
 * on that thread. start() does nothing until open() has succeeded; stop() ends the thread and
 * joins it, and both open() and the destructor go through it. The mutex covers what open()
 * records, while two atomics carry the stop request and the running state between threads.
 */
#include "platform/SyntheticCameraSource.h"

#include <chrono>

#include "platform/HostClock.h"

namespace kivo {

SyntheticCameraSource::SyntheticCameraSource() : SyntheticCameraSource(Options{}) {}

SyntheticCameraSource::SyntheticCameraSource(Options options) : options_(options) {}

SyntheticCameraSource::~SyntheticCameraSource() {
    stop();
}

CameraFormat SyntheticCameraSource::open(const std::optional<std::string>&,
                                         const std::vector<std::pair<int, int>>& sizes) {
    // Comes before the lock, so the join doesn't hold mutex_ while a handler on its last frame may
    // be calling openCount() or lastSizes().
    stop();
    std::lock_guard lock(mutex_);
    ++opens_;
    lastSizes_ = sizes;
    // A refused open is still counted, and it clears opened_, so a later start() does nothing.
    opened_ = !options_.refuse;
    if (options_.refuse) throw CameraError("/dev/video0: Device or resource busy");
    return {options_.width, options_.height, deviceName,
            std::to_string(options_.width) + "x" + std::to_string(options_.height)};
}

void SyntheticCameraSource::start(FrameHandler onFrame) {
    {
        std::lock_guard lock(mutex_);
        // Assigning to a std::thread that is still joinable would terminate the process.
        if (!opened_ || thread_.joinable()) return;
    }
    stopping_ = false;
    running_ = true;
    thread_ = std::thread([this, onFrame = std::move(onFrame)] {
        const int w = options_.width, h = options_.height;
        const auto period = std::chrono::duration<double>(1.0 / options_.framesPerSecond);
        const auto begin = std::chrono::steady_clock::now();
        for (int64_t n = 0; !stopping_; ++n) {
            VideoFrame frame = VideoFrame::allocate(w, h);
            for (int y = 0; y < h; ++y) {
                auto* row = reinterpret_cast<uint32_t*>(frame.row(y));
                for (int x = 0; x < w; ++x) row[x] = x < w / 2 ? options_.left : options_.right;
            }
            frame.time = MediaTime(HostClock::nowNanoseconds(), MediaTime::kDefaultTimescale);
            onFrame(std::move(frame));
            // An absolute deadline per frame, so the rate does not drift.
            const auto deadline =
                begin + std::chrono::duration_cast<std::chrono::steady_clock::duration>(period * double(n + 1));
            // Sleeps in slices of at most 10 ms, so stop() doesn't wait out a whole period at low
            // frame rates.
            while (!stopping_ && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                    deadline - std::chrono::steady_clock::now(), std::chrono::milliseconds(10)));
        }
    });
}

void SyntheticCameraSource::stop() {
    if (!thread_.joinable()) return;
    stopping_ = true;
    thread_.join();
    running_ = false;
}

int SyntheticCameraSource::openCount() const {
    std::lock_guard lock(mutex_);
    return opens_;
}

std::vector<std::pair<int, int>> SyntheticCameraSource::lastSizes() const {
    std::lock_guard lock(mutex_);
    return lastSizes_;
}

bool SyntheticCameraSource::running() const {
    return running_;
}

}  // namespace kivo
