#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/CaptureStream.h"

namespace kivo::test {

// A capture stream driven by the test: deliver() hands a frame with a chosen
// host time to the recorder on the caller's thread; with realTime set, start()
// also runs a 60 Hz thread of moving frames stamped on the host clock.
class FakeCaptureStream final : public CaptureStream {
public:
    struct Shared {
        std::mutex mutex;  // guards everything below
        bool started = false;
        bool stopped = false;
        ContentFilter filter;
        CaptureConfiguration configuration;
        std::optional<QRectF> lastSourceRect;
        int filterUpdates = 0;
        FrameHandler onFrame;
        StopHandler onStop;
        int64_t missedTicks = 0;  // what missedTicks() tells
    };

    explicit FakeCaptureStream(std::shared_ptr<Shared> shared, bool realTime = false, double stopDelaySeconds = 0);
    ~FakeCaptureStream() override;

    void start(const ContentFilter& filter, const CaptureConfiguration& configuration, FrameHandler onFrame,
               StopHandler onStop) override;
    void updateSourceRect(std::optional<QRectF> sourceRect) override;
    void updateFilter(const ContentFilter& filter) override;
    void stop() override;
    int64_t missedTicks() const override;

    // A complete frame of the configured size at hostTime; shade picks its grey.
    static void deliver(Shared& shared, MediaTime hostTime, int shade = 128);
    static void deliverIdle(Shared& shared, MediaTime hostTime);
    // Ends the stream as if the window had closed.
    static void endByItself(Shared& shared, const std::string& reason);

private:
    std::shared_ptr<Shared> shared_;
    bool realTime_;
    double stopDelaySeconds_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace kivo::test
