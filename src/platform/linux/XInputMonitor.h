#pragma once

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/InputMonitor.h"

struct _XDisplay;

namespace kivo {

// InputMonitor over XInput 2 raw events, XQueryPointer and XFixes cursors.
class XInputMonitor final : public InputMonitor {
public:
    XInputMonitor();
    ~XInputMonitor() override;

    void start(EventHandler onEvent) override;
    void stop() override;
    QPointF pointerPosition() override;
    std::optional<CursorImage> currentCursor() override;

private:
    void run();
    void readCursor();

    _XDisplay* events_ = nullptr;  // the monitor thread's connection
    int xiOpcode_ = 0;
    int fixesEvent_ = 0;
    EventHandler onEvent_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};

    std::mutex queryMutex_;  // guards query_ (pointer reads from any thread)
    _XDisplay* query_ = nullptr;

    std::mutex cursorMutex_;  // guards cursor_
    std::optional<CursorImage> cursor_;
};

}  // namespace kivo
