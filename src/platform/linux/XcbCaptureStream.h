#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/CaptureStream.h"

namespace kivo {

// CaptureStream on X11: MIT-SHM grabs of the root window for plain display
// capture; XComposite window pixmaps, composed in stacking order, whenever a
// window must be left out or captured alone; XDamage to tell complete ticks
// from idle ones.
class XcbCaptureStream final : public CaptureStream {
public:
    XcbCaptureStream();
    ~XcbCaptureStream() override;

    void start(const ContentFilter& filter, const CaptureConfiguration& configuration, FrameHandler onFrame,
               StopHandler onStop) override;
    void updateSourceRect(std::optional<QRectF> sourceRect) override;
    void updateFilter(const ContentFilter& filter) override;
    void stop() override;

private:
    struct Session;
    // The capture thread: one frame per tick until stopped or the content
    // is gone.
    void run(std::unique_ptr<Session> session);
    // Takes the filter and source rectangle posted since the last tick; false
    // when the new filter's content is gone.
    bool applyPendingUpdates(Session& session);
    // Sleeps until the host clock reaches dueNs, or a stop is asked for.
    void sleepUntil(int64_t dueNs) const;

    std::thread thread_;
    std::atomic<bool> stopRequested_{false};

    std::mutex mutex_;  // guards the pending updates below
    std::optional<ContentFilter> pendingFilter_;
    bool sourceRectPending_ = false;
    std::optional<QRectF> pendingSourceRect_;
};

}  // namespace kivo
