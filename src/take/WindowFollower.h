#pragma once

#include <QObject>
#include <QRectF>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace kivo {

class SerialQueue;

// Moves a window take's crop with its window, four times a second. Each tick
// reads the window's bounds and the displays' frames (global top-left) off
// the main thread and reports a new crop only when it changed. Main thread.
class WindowFollower : public QObject {
    Q_OBJECT
public:
    struct Reading {
        std::optional<QRectF> window;  // global top-left; nothing: the window is gone
        std::vector<QRectF> displays;  // in the desktop's order; the first is the main one
    };
    // Nothing when the screen cannot be read this tick. Runs on a worker
    // thread.
    using Reader = std::function<std::optional<Reading>(uint32_t windowID)>;
    // The new crop (display-local) and the same rectangle in global points.
    using MoveHandler = std::function<void(QRectF local, QRectF global)>;

    static constexpr int kIntervalMilliseconds = 250;

    // Starts following at once; `start` is the crop the take began with.
    // `onGone` runs once when the window has left the screen: a window take
    // then has nothing left to record.
    WindowFollower(uint32_t windowID, QRectF start, MoveHandler onMove, std::function<void()> onGone = {},
                   Reader reader = standardReader());
    ~WindowFollower() override;

    // The crop for window bounds: the part on the display holding the
    // window's centre (else the first display), moved to that display's
    // origin and rounded half away from zero; nothing without displays.
    struct Crop {
        QRectF local;
        QPointF displayOrigin;
    };
    static std::optional<Crop> crop(const QRectF& window, const std::vector<QRectF>& displays);

    // One tick (the timer's action): reads, compares, reports.
    void tick();
    // A read is on its way back.
    bool reading() const { return reading_; }

    // Reads the X server's window list.
    static Reader standardReader();

private:
    void apply(const std::optional<Reading>& reading);

    uint32_t windowID_;
    QRectF last_;
    MoveHandler onMove_;
    std::function<void()> onGone_;
    Reader reader_;
    QTimer timer_;
    bool reading_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::unique_ptr<SerialQueue> queue_;
};

}  // namespace kivo
