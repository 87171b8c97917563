/*
 * Runs a capture on a thread of its own. start() opens the session on the caller's thread, so a
 * refusal reaches the caller as an exception, then moves it into the thread, where run() holds it
 * to the end. Each pass of the loop applies posted updates, reads the server's events, grabs a
 * frame, hands it on and sleeps to the next deadline. updateFilter() and updateSourceRect() only
 * post under the mutex and leave the session to the capture thread. stop() sets a flag that the
 * loop and its sleep both poll.
 */
#include "platform/linux/XcbCaptureStream.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>

#include "platform/CaptureError.h"
#include "platform/HostClock.h"
#include "platform/Log.h"
#include "platform/ScopedLog.h"
#include "platform/linux/TickSchedule.h"
#include "platform/linux/XcbCaptureSession.h"

namespace kivo {

namespace {
constexpr LogScope streamLog("capture stream");
}  // namespace

std::unique_ptr<CaptureStream> CaptureStream::create() {
    return std::make_unique<XcbCaptureStream>();
}

XcbCaptureStream::XcbCaptureStream() = default;

XcbCaptureStream::~XcbCaptureStream() {
    stop();
}

void XcbCaptureStream::start(const ContentFilter& filter, const CaptureConfiguration& configuration,
                             FrameHandler onFrame, StopHandler onStop) {
    // A capture that ended by itself leaves its thread joinable, so it takes a stop() before
    // start() is accepted again.
    if (thread_.joinable()) throw CaptureError("The capture is already running.");
    if (configuration.width <= 0 || configuration.height <= 0)
        throw CaptureError("The capture size must be at least one pixel.");
    if (configuration.width > VideoFrame::kMaxSide || configuration.height > VideoFrame::kMaxSide)
        throw CaptureError("The capture size is larger than a picture can be.");
    std::unique_ptr<XcbCaptureSession> session = XcbCaptureSession::open(filter, configuration);
    // Cleared before the thread exists: still set from an earlier stop(), it would end the loop
    // before the first frame.
    stopRequested_ = false;
    missedTicks_ = 0;
    thread_ = std::thread([this, session = std::move(session), onFrame = std::move(onFrame),
                           onStop = std::move(onStop)]() mutable { run(std::move(session), onFrame, onStop); });
}

void XcbCaptureStream::updateSourceRect(std::optional<QRectF> sourceRect) {
    std::lock_guard lock(mutex_);
    // The flag is needed because an empty optional is itself a value to apply: pendingSourceRect_
    // alone couldn't tell it from nothing posted.
    sourceRectPending_ = true;
    pendingSourceRect_ = sourceRect;
}

void XcbCaptureStream::updateFilter(const ContentFilter& filter) {
    std::lock_guard lock(mutex_);
    pendingFilter_ = filter;
}

void XcbCaptureStream::stop() {
    stopRequested_ = true;
    // A handler that calls stop() is on the capture thread, which can't join itself: only the flag
    // is set then, and the loop ends once the handler returns.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool XcbCaptureStream::applyPendingUpdates(XcbCaptureSession& session) {
    std::lock_guard lock(mutex_);
    if (pendingFilter_) {
        const ContentFilter filter = *pendingFilter_;
        pendingFilter_.reset();
        if (!session.changeFilter(filter)) return false;
    }
    // The filter goes first, so a rectangle posted along with it applies to the new content.
    if (sourceRectPending_) {
        session.changeSourceRect(pendingSourceRect_);
        sourceRectPending_ = false;
    }
    return true;
}

void XcbCaptureStream::sleepUntil(int64_t dueNs) const {
    while (!stopRequested_) {
        int64_t left = dueNs - HostClock::nowNanoseconds();
        if (left <= 0) return;
        // Sleeps in slices of at most 50 ms so that a stop is noticed soon: with 120 ms left it
        // sleeps 50, 50 and then about 20.
        std::this_thread::sleep_for(std::chrono::nanoseconds(std::min<int64_t>(left, 50'000'000)));
    }
}

void XcbCaptureStream::run(std::unique_ptr<XcbCaptureSession> session, const FrameHandler& onFrame,
                           const StopHandler& onStop) {
    pthread_setname_np(pthread_self(), "kivo.grab");
    if (!session->setUpFilter()) {
        const std::string reason = session->stopReason();
        session.reset();
        if (onStop) onStop(reason);
        return;
    }
    TickSchedule ticks(HostClock::nowNanoseconds(), session->framesPerSecond());
    while (!stopRequested_) {
        if (!applyPendingUpdates(*session)) break;
        session->readEvents();
        if (!session->stopReason().empty()) break;
        const CaptureFrame frame = session->grabFrame();
        // The receiver's failure costs one frame, not the capture thread.
        try {
            if (onFrame) onFrame(frame);
        } catch (const std::exception& e) {
            streamLog.warning(std::string("frame not delivered: ") + e.what());
        }
        // A tick whose time passed while this one was grabbed and handed on
        // is never made: counted, so a take's stats show it.
        const int64_t due = ticks.next(HostClock::nowNanoseconds());
        missedTicks_ = ticks.missed();
        sleepUntil(due);
    }
    // Copied, since stopReason() returns a reference into the session.
    const std::string reason = session->stopReason();
    session.reset();  // frees what it made on the server
    // An end that the owner asked for is not reported, even when the content went away at the same
    // moment.
    if (!reason.empty() && !stopRequested_) {
        streamLog.warning("ended: " + reason);
        if (onStop) onStop(reason);
    }
}

}  // namespace kivo
