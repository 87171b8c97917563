#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/CaptureStream.h"

namespace kivo {

class XcbCaptureSession;

// CaptureStream on X11: a thread ("kivo.grab") that takes one frame per
// tick on an absolute deadline from an XcbCaptureSession, which holds the
// grabbing (MIT-SHM, window pixmaps, damage) and a connection of its own.
class XcbCaptureStream final : public CaptureStream {
public:
    XcbCaptureStream();
    ~XcbCaptureStream() override;

    void start(const ContentFilter& filter, const CaptureConfiguration& configuration, FrameHandler onFrame,
               StopHandler onStop) override;
    void updateSourceRect(std::optional<QRectF> sourceRect) override;
    void updateFilter(const ContentFilter& filter) override;
    void stop() override;
    int64_t missedTicks() const override { return missedTicks_.load(); }

private:
    // The capture thread: one frame per tick until stopped or the content
    // is gone.
    void run(std::unique_ptr<XcbCaptureSession> session, const FrameHandler& onFrame, const StopHandler& onStop);
    // Takes the filter and source rectangle posted since the last tick; false
    // when the new filter's content is gone.
    bool applyPendingUpdates(XcbCaptureSession& session);
    // Sleeps until the host clock reaches dueNs, or a stop is asked for.
    void sleepUntil(int64_t dueNs) const;

    std::thread thread_;
    std::atomic<bool> stopRequested_{false};
    std::atomic<int64_t> missedTicks_{0};  // written by the capture thread

    std::mutex mutex_;  // guards the pending updates below
    std::optional<ContentFilter> pendingFilter_;
    bool sourceRectPending_ = false;
    std::optional<QRectF> pendingSourceRect_;
};

}  // namespace kivo
