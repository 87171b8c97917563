#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QImage>
#include <QPointF>
#include <QRectF>

#include "model/EventLog.h"
#include "model/RawEvent.h"
#include "platform/InputMonitor.h"

class QTimer;

namespace kivo {

// Logs what the user does during a take: the pointer 60 times a second, its
// shapes, clicks, left drags, scrolls, shortcuts and the camera bubble's
// frame, stamped on the host clock, flushed into the project folder's partial
// files every 2 s. Lives on the main thread.
class EventRecorder {
public:
    // Creates the folder and deletes a stale events.partial.jsonl.
    explicit EventRecorder(std::filesystem::path folder, std::unique_ptr<InputMonitor> input = InputMonitor::create());
    ~EventRecorder();
    EventRecorder(const EventRecorder&) = delete;
    EventRecorder& operator=(const EventRecorder&) = delete;

    // The bubble's current frame in global top-left points, nothing while hidden.
    std::function<std::optional<QRectF>()> bubbleFrame;
    // Writes bubble.json; call before start for takes with a camera track.
    void setBubble(const EventLog::BubbleInfo& info);

    void start(const QRectF& captureRect);
    void captureRectChanged(const QRectF& rect);
    // Timers and input gone, a last flush done; the lists stay for the log.
    void stop();

    const std::vector<RawEvent>& all() const { return all_; }
    const std::vector<RawRect>& rects() const { return rects_; }
    const std::vector<EventLog::CursorShape>& cursorShapes() const { return cursorShapes_; }
    const std::optional<EventLog::BubbleInfo>& bubbleInfo() const { return bubbleInfo_; }
    bool recordsKeys() const { return recordsKeys_; }
    // Pointer samples taken so far: 60 a second while started.
    int64_t samples() const { return tick_; }
    static constexpr double samplesPerSecond = 60;

    // The shortcut text of a key press ("⌘C", "⇧⌘4", "↩"), nothing for
    // plain typing.
    static std::optional<std::string> shortcut(const KeyPress& key);
    // The application's own global hot keys (Alt+Shift with L, P, R, C or D)
    // reach the raw input too; they are not the user's shortcuts.
    static bool isOwnHotKey(const KeyPress& key);
    // A key telling pointer images apart; nothing when it cannot be drawn.
    static std::optional<std::string> fingerprint(const QImage& image, QPointF hotSpot);

private:
    void armSampler();
    void sample();
    void sampleCursor();
    void sampleBubble();
    void record(const InputEvent& event);
    void append(RawEvent event);
    void flush();
    bool saveCursorImage(const QImage& image, const std::string& id, QPointF hotSpot);
    QPointF pointer();

    const std::filesystem::path folder_;
    std::unique_ptr<InputMonitor> input_;
    std::vector<RawEvent> pending_;
    std::vector<RawEvent> all_;
    std::vector<RawRect> rects_;
    std::unique_ptr<QTimer> sampler_;
    std::unique_ptr<QTimer> flusher_;
    bool monitoring_ = false;
    std::optional<QPointF> lastPosition_;
    bool recordsKeys_ = false;
    int64_t tick_ = 0;
    double samplesStart_ = 0;  // host clock seconds
    int64_t samplesDue_ = 0;
    std::vector<EventLog::CursorShape> cursorShapes_;
    std::map<std::string, std::string> cursorKeys_;
    std::optional<std::string> lastCursor_;
    uint64_t lastCursorSerial_ = 0;
    std::optional<std::string> lastCursorID_;  // id of lastCursorSerial_
    std::optional<QRectF> lastBubble_;
    std::optional<EventLog::BubbleInfo> bubbleInfo_;
    // Cleared on destruction so input posted from the monitor thread that
    // arrives late is ignored.
    std::shared_ptr<EventRecorder*> self_;
};

}  // namespace kivo
