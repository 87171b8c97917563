/*
 * Stands between a test and the code that listens for input: the test sets position and cursor in
 * the shared block and pushes events with send(). stop() clears the handler, so later events go
 * nowhere.
 */
#include "doubles/FakeInputMonitor.h"

#include <QPainter>

namespace kivo::test {

void FakeInputMonitor::start(EventHandler onEvent) {
    std::lock_guard lock(shared_->mutex);
    shared_->onEvent = std::move(onEvent);
    shared_->started = true;
}

void FakeInputMonitor::stop() {
    std::lock_guard lock(shared_->mutex);
    shared_->onEvent = nullptr;
    shared_->stopped = true;
}

QPointF FakeInputMonitor::pointerPosition() {
    std::lock_guard lock(shared_->mutex);
    return shared_->position;
}

std::optional<CursorImage> FakeInputMonitor::currentCursor() {
    std::lock_guard lock(shared_->mutex);
    return shared_->cursor;
}

void FakeInputMonitor::send(Shared& shared, InputEvent event) {
    EventHandler handler;
    {
        std::lock_guard lock(shared.mutex);
        handler = shared.onEvent;
    }
    // Called without the lock, so the handler may ask for the pointer position or cursor, which
    // take it.
    if (handler) handler(event);
}

CursorImage FakeInputMonitor::cursor(int size, int seed, QPointF hotSpot, uint64_t serial) {
    CursorImage c;
    c.image = QImage(size, size, QImage::Format_ARGB32_Premultiplied);
    c.image.fill(Qt::transparent);
    QPainter p(&c.image);
    // Size 32 and seed 5 give a bar 21 wide with red 200. The size must be at least 2, or the
    // remainder divides by zero.
    p.fillRect(QRect(0, 0, size / 2 + seed % (size / 2), size / 2), QColor(seed * 40 % 255, 0, 0));
    c.hotSpot = hotSpot;
    c.serial = serial;
    return c;
}

}  // namespace kivo::test
