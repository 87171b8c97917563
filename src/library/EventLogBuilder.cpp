/*
 * Moves recorded events and capture rectangles from host time onto the movie's time axis. Each
 * input either has a file time, resumes at a later one, or is dropped. Events go through a list
 * that holds back the state from a gap and writes it where the movie resumes, and only where it
 * differs from what was last shown. This relies on events arriving in time order. Recovery reads
 * the partial files, runs the same conversion, then fills in what the conversion leaves open
 * before saving.
 */
#include "library/EventLogBuilder.h"

#include <cmath>

#include "library/TakeFiles.h"
#include "platform/Log.h"
#include "platform/ScopedLog.h"

namespace kivo::EventLogBuilder {

namespace {
constexpr LogScope builderLog("recovery");
}  // namespace

namespace {
using Kind = EventLog::Event::Kind;

// Rounds to three decimals: 1.23456 becomes 1.235.
double millis(double t) {
    return std::round(t * 1000) / 1000;
}

// The file time at which the movie resumes after a host time that has no
// place in it: 0 before the first frame, the end of the pause that holds it;
// nothing without a first frame or from the pause in progress on.
std::optional<double> resumeTime(const RecordingTiming& timing, double host) {
    if (!timing.start) return std::nullopt;
    if (host < *timing.start) return 0.0;
    if (timing.pausedAt && host >= *timing.pausedAt) return std::nullopt;
    for (const auto& gap : timing.gaps) {
        // An entry that isn't a start and end pair is skipped, as is a pause already over. The
        // break below relies on the pauses being in ascending order. With a pause from 10 to 15,
        // host time 12 gives the file time of 15.
        if (gap.size() != 2 || host >= gap[1]) continue;
        if (host >= gap[0]) return timing.fileTime(gap[1]);
        break;
    }
    return std::nullopt;
}

// Bubble events can carry x and y too, but those belong to the bubble's frame and say nothing
// about the pointer.
bool hasPosition(const RawEvent& e) {
    return e.type != Kind::key && e.type != Kind::cursor && e.type != Kind::bubble && e.x && e.y;
}

EventLog::Event toEvent(const RawEvent& raw, double t) {
    EventLog::Event e;
    e.t = millis(t);
    e.type = raw.type;
    e.x = raw.x;
    e.y = raw.y;
    e.button = raw.button;
    e.dx = raw.dx;
    e.dy = raw.dy;
    e.keys = raw.keys;
    e.cursor = raw.cursor;
    e.w = raw.w;
    e.h = raw.h;
    return e;
}

// Builds the event list, keeping track of the state the viewer has seen so
// that carried state is only repeated where it changed.
class EventList {
public:
    explicit EventList(double lastTime) : lastTime_(lastTime) {}

    void keep(const RawEvent& raw, double t) {
        // Carried state goes in first, so it is in force before the first event after the gap.
        flushCarry();
        append(toEvent(raw, t));
    }

    void dropped(const RawEvent& raw, double resumeAt) {
        // A different resume time means another gap: what the earlier one left behind is written
        // before this one starts collecting. Within one gap, later values replace earlier ones.
        if (carryAt_ && *carryAt_ != resumeAt) flushCarry();
        carryAt_ = resumeAt;
        if (raw.type == Kind::cursor && raw.cursor) carryCursor_ = raw;
        if (raw.type == Kind::bubble) carryBubble_ = raw;
        if (hasPosition(raw)) carryPosition_ = raw;
    }

    // Writes state still waiting when no kept event followed it. The list is moved out, so this
    // has to be the last call.
    std::vector<EventLog::Event> finish() {
        flushCarry();
        return std::move(events_);
    }

private:
    void flushCarry() {
        if (!carryAt_) return;
        double t = *carryAt_;
        carryAt_.reset();
        // A gap that ends past the last kept time adds nothing to the log.
        if (t > lastTime_) return;
        if (carryCursor_ && carryCursor_->cursor != shownCursor_) append(toEvent(*carryCursor_, t));
        if (carryBubble_) {
            auto e = toEvent(*carryBubble_, t);
            if (!shownBubble_ || !sameFrame(*shownBubble_, e)) append(e);
        }
        if (carryPosition_) {
            // Only the position is carried. A click at (40, 60) during a pause comes back as a
            // plain move to (40, 60), without its button, so it doesn't show as a click after the
            // pause.
            RawEvent move;
            move.type = Kind::move;
            move.x = carryPosition_->x;
            move.y = carryPosition_->y;
            if (shownPosition_ != std::pair(*move.x, *move.y)) append(toEvent(move, t));
        }
        carryCursor_.reset();
        carryBubble_.reset();
        carryPosition_.reset();
    }

    static bool sameFrame(const EventLog::Event& a, const EventLog::Event& b) {
        return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
    }

    // Kept and carried events both pass through here, so the shown state stays in step with the
    // list and flushCarry() can compare against it.
    void append(EventLog::Event e) {
        if (e.type == Kind::cursor) shownCursor_ = e.cursor;
        if (e.type == Kind::bubble) shownBubble_ = e;
        if (e.type != Kind::key && e.type != Kind::cursor && e.type != Kind::bubble && e.x && e.y)
            shownPosition_ = std::pair(*e.x, *e.y);
        events_.push_back(std::move(e));
    }

    double lastTime_;
    std::vector<EventLog::Event> events_;
    std::optional<double> carryAt_;
    std::optional<RawEvent> carryCursor_, carryBubble_, carryPosition_;
    std::optional<std::string> shownCursor_;
    std::optional<EventLog::Event> shownBubble_;
    std::optional<std::pair<double, double>> shownPosition_;
};
}  // namespace

EventLog makeLog(const std::vector<RawEvent>& events, const std::vector<RawRect>& rects, const RecordingTiming& timing,
                 double duration, QSizeF videoSize, const std::vector<std::string>& audioTracks) {
    EventLog log;
    log.version = 1;
    log.duration = duration;
    log.videoWidth = int64_t(videoSize.width());
    log.videoHeight = int64_t(videoSize.height());
    log.audioTracks = audioTracks;
    log.cursorInVideo = true;

    const double lastTime = duration + 0.05;
    EventList list(lastTime);
    for (const auto& raw : events) {
        if (auto t = timing.fileTime(raw.host)) {
            // For a 10 s movie an event at 10.04 stays and one at 10.06 goes. Such a late event
            // isn't carried either, as it does have a file time.
            if (*t <= lastTime) list.keep(raw, *t);
        } else if (auto resume = resumeTime(timing, raw.host)) {
            list.dropped(raw, *resume);
        }
    }
    log.events = list.finish();

    // Finds the rectangle in force at the first frame: the last one set at or before it, searched
    // from the back. If all of them came later, the first in the list stands in, so any rectangle
    // at all gives an entry at 0.
    double s = timing.start.value_or(0);
    const RawRect* first = nullptr;
    for (auto it = rects.rbegin(); it != rects.rend(); ++it) {
        if (it->host <= s) {
            first = &*it;
            break;
        }
    }
    if (!first && !rects.empty()) first = &rects.front();
    if (first) log.captureRects.push_back({0, first->x, first->y, first->width, first->height});

    bool lastWasCarried = false;
    for (const auto& r : rects) {
        // Already covered by the entry at 0.
        if (r.host <= s) continue;
        EventLog::CaptureRect rect{0, r.x, r.y, r.width, r.height};
        if (auto t = timing.fileTime(r.host)) {
            rect.t = *t;
            log.captureRects.push_back(rect);
            lastWasCarried = false;
        } else if (auto resume = resumeTime(timing, r.host)) {
            rect.t = *resume;
            // Several changes inside one pause: the last one is what shows.
            if (lastWasCarried && log.captureRects.back().t == rect.t)
                log.captureRects.back() = rect;
            else
                log.captureRects.push_back(rect);
            lastWasCarried = true;
        }
    }
    return log;
}

bool recover(const std::filesystem::path& folder, double duration, QSizeF videoSize,
             const std::vector<std::string>& audioTracks) {
    // Without the timing nothing can be placed on the movie's axis; every
    // partial file stays for a later version that may know better.
    auto timing = TakeFiles::readTiming(folder);
    if (!timing) {
        builderLog.warning("no readable timing in " + folder.string() + "; the partial files are kept");
        return false;
    }
    // A take killed before its first flush logged nothing: an empty log.
    auto events = TakeFiles::readEvents(folder);
    if (!events) builderLog.warning("no event lines in " + folder.string() + "; the log has no events");
    auto rects = TakeFiles::readRects(folder).value_or(std::vector<RawRect>{});
    // Missing rectangles are no obstacle: the log then has no capture rectangles.
    EventLog log = makeLog(events.value_or(std::vector<RawEvent>{}), rects, *timing, duration, videoSize, audioTracks);
    log.cursors = TakeFiles::readCursors(folder);
    log.bubble = TakeFiles::readBubble(folder);
    // Has to come after makeLog(), which sets it to true.
    log.cursorInVideo = false;
    return TakeFiles::writeEventLog(log, folder);
}

}  // namespace kivo::EventLogBuilder
