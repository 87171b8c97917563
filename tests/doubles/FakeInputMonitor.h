#pragma once

#include <memory>
#include <mutex>

#include "platform/InputMonitor.h"

namespace kivo::test {

// Input the test makes up: a pointer position and cursor it sets, and events
// it sends (delivered like the real monitor's, from "its" thread, here the
// caller's).
class FakeInputMonitor final : public InputMonitor {
public:
    struct Shared {
        std::mutex mutex;  // guards everything below
        QPointF position;
        std::optional<CursorImage> cursor;
        EventHandler onEvent;
        bool started = false;
        bool stopped = false;
    };

    explicit FakeInputMonitor(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

    void start(EventHandler onEvent) override;
    void stop() override;
    QPointF pointerPosition() override;
    std::optional<CursorImage> currentCursor() override;

    static void send(Shared& shared, InputEvent event);
    // A cursor of a given size whose pixels depend on seed.
    static CursorImage cursor(int size, int seed, QPointF hotSpot, uint64_t serial);

private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace kivo::test
