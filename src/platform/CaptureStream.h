#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QRectF>

#include "platform/ContentFilter.h"
#include "platform/VideoFrame.h"

namespace kivo {

struct CaptureConfiguration {
    int width = 0;  // output pixels; fixed for the life of the stream
    int height = 0;
    // Part of the filter's content, in the content's own top-left points;
    // absent means all of it. Scaled to fit the output, letterboxed.
    std::optional<QRectF> sourceRect;
    bool showsCursor = false;
    int framesPerSecond = 60;
};

// One tick of a stream. A complete frame carries pixels; an idle tick (nothing
// changed on screen) carries only its time and costs no copy.
struct CaptureFrame {
    enum class Status { complete, idle };
    Status status = Status::idle;
    VideoFrame frame;  // BGRA; frame.time is the host-clock time of the tick
};

// A running capture of a display, an area of it or a window.
class CaptureStream {
public:
    // Called on the stream's thread ("kivo.grab") for every tick.
    using FrameHandler = std::function<void(const CaptureFrame&)>;
    // Called once, on the stream's thread, when the stream ends by itself
    // (window closed, display gone, connection lost); the text says why.
    using StopHandler = std::function<void(const std::string& reason)>;

    virtual ~CaptureStream() = default;

    // Throws CaptureError when the content cannot be captured.
    virtual void start(const ContentFilter& filter, const CaptureConfiguration& configuration, FrameHandler onFrame,
                       StopHandler onStop) = 0;
    // Any thread; applied at the next tick. Output size stays.
    virtual void updateSourceRect(std::optional<QRectF> sourceRect) = 0;
    virtual void updateFilter(const ContentFilter& filter) = 0;
    // Returns after the last callback. Safe to call more than once.
    virtual void stop() = 0;
    // Ticks never made since start(): their time had passed when the stream's
    // thread got to them (it had fallen behind), so it went on with the next
    // one due. Any thread.
    virtual int64_t missedTicks() const = 0;

    // The X11 implementation.
    static std::unique_ptr<CaptureStream> create();
};

}  // namespace kivo
