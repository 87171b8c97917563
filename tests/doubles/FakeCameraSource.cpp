/*
 * Plays a two-coloured picture to a frame handler from its own thread, about 30 times a second.
 * The opener hands out sources that share one record, so what happened can still be read after a
 * source is gone. start() ends any earlier run first, and stop() joins the thread, so no frame
 * arrives once it has returned.
 */
#include "doubles/FakeCameraSource.h"

#include <chrono>

#include "platform/CaptureError.h"
#include "platform/HostClock.h"
#include "platform/UserText.h"

namespace kivo::test {

FakeCameraSource::FakeCameraSource(Options options, std::shared_ptr<Record> record)
    : options_(std::move(options)), record_(std::move(record)) {}

FakeCameraSource::~FakeCameraSource() {
    stop();
}

void FakeCameraSource::start(QSize preferredSize, FrameHandler onFrame) {
    stop();
    {
        std::lock_guard lock(record_->mutex);
        record_->lastPreferred = preferredSize;
    }
    // The preferred size is already recorded here but nothing is counted yet, so a refused start
    // shows in lastPreferred and not in starts or running.
    if (options_.refuse) throw CaptureError(std::string(UserText::cameraRefused));
    ++record_->starts;
    record_->running = true;
    started_ = true;
    // stop(), called above, left this true; without the reset the new thread would end before its
    // first frame.
    stopping_ = false;
    thread_ = std::thread([this, onFrame = std::move(onFrame)] {
        const int w = options_.size.width(), h = options_.size.height();
        const int64_t begin = HostClock::nowNanoseconds();
        for (int64_t n = 0; !stopping_; ++n) {
            VideoFrame frame = VideoFrame::allocate(w, h);
            for (int y = 0; y < h; ++y) {
                auto* row = reinterpret_cast<uint32_t*>(frame.row(y));
                for (int x = 0; x < w; ++x) row[x] = x < w / 2 ? options_.left : options_.right;
            }
            frame.time = MediaTime(HostClock::nowNanoseconds(), MediaTime::kDefaultTimescale);
            onFrame(frame);
            // 30 frames a second on absolute deadlines.
            const int64_t due = begin + (n + 1) * 1'000'000'000LL / 30;
            while (!stopping_ && HostClock::nowNanoseconds() < due)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
}

void FakeCameraSource::stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    // Only a source that did start clears the flag, so destroying a refused one leaves it as
    // another source set it.
    if (started_.exchange(false)) record_->running = false;
}

QSize FakeCameraSource::size() const {
    return started_ ? options_.size : QSize();
}

std::function<std::unique_ptr<CameraSource>(const std::string&)> FakeCameraSource::opener(
    Options options, std::shared_ptr<Record> record) {
    return [options, record](const std::string& id) -> std::unique_ptr<CameraSource> {
        {
            std::lock_guard lock(record->mutex);
            record->lastID = id;
        }
        if (options.noneConnected) throw NoCameraError("The camera isn't connected.");
        // An empty ID passes: with knownID "a", both "" and "a" open, while "b" throws.
        if (!options.knownID.empty() && !id.empty() && id != options.knownID)
            throw CaptureError("The camera isn't connected.");
        ++record->opens;
        return std::make_unique<FakeCameraSource>(options, record);
    };
}

}  // namespace kivo::test
