/*
 * Collects timestamped input during a take and keeps it both in memory and in partial files on
 * disk. A self-rearming timer samples the pointer, and at a lower rate its shape and the bubble's
 * frame, while the input monitor's events are posted to the main thread and go through record().
 * Both paths end in append(), which feeds the full list and the pending list that flush() empties
 * to disk. start() sets up the timers before the monitor; stop() shuts the sources down first and
 * flushes last. Posted input reaches the recorder through self_, which is cleared when recording
 * ends.
 */
#include "capture/EventRecorder.h"

#include <QGuiApplication>
#include <QPainter>
#include <QString>
#include <QTimer>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>

#include "model/ProjectFiles.h"
#include "platform/AtomicFile.h"
#include "platform/CaptureError.h"
#include "platform/HostClock.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/ScopedLog.h"

namespace kivo {

namespace {
constexpr LogScope eventsLog("events");
}  // namespace

namespace fs = std::filesystem;

namespace {

// Keys in this table are logged even without a modifier, and their symbol replaces the typed
// character.
const std::map<uint32_t, std::string>& specialKeys() {
    static const std::map<uint32_t, std::string> table{
        {KeySym::returnKey, "↩"}, {KeySym::tab, "⇥"},           {KeySym::backSpace, "⌫"},
        {KeySym::escape, "esc"},  {KeySym::forwardDelete, "⌦"}, {KeySym::left, "←"},
        {KeySym::right, "→"},     {KeySym::down, "↓"},          {KeySym::up, "↑"},
        {KeySym::pageUp, "⇞"},    {KeySym::pageDown, "⇟"},      {KeySym::home, "↖"},
        {KeySym::end, "↘"},       {KeySym::space, "Space"},
    };
    return table;
}

}  // namespace

EventRecorder::EventRecorder(fs::path folder, std::unique_ptr<InputMonitor> input)
    : folder_(std::move(folder)), input_(std::move(input)), self_(std::make_shared<EventRecorder*>(this)) {
    std::error_code ignored;
    fs::create_directories(folder_, ignored);
    // flush() opens this file in append mode, so leftover events would end up in front of the new
    // take's.
    fs::remove(folder_ / ProjectFiles::eventsPartialFile, ignored);
}

EventRecorder::~EventRecorder() {
    *self_ = nullptr;
    if (input_) input_->stop();
}

void EventRecorder::setBubble(const EventLog::BubbleInfo& info) {
    // Kept in memory even when the file below can't be written.
    bubbleInfo_ = info;
    try {
        AtomicFile::write(folder_ / ProjectFiles::bubbleFile, Json::compact(info.toJson()));
    } catch (const std::exception& e) {
        Log::error(std::string("bubble.json not written: ") + e.what());
    }
}

void EventRecorder::start(const QRectF& captureRect) {
    captureRectChanged(captureRect);
    sampler_ = std::make_unique<QTimer>();
    sampler_->setTimerType(Qt::PreciseTimer);
    sampler_->setSingleShot(true);
    // The timer is single-shot and armed anew after each sample, because the delay to the next
    // deadline varies.
    QObject::connect(sampler_.get(), &QTimer::timeout, [this] {
        sample();
        armSampler();
    });
    // The deadlines are counted from this moment, so both values must be set before the first
    // armSampler().
    samplesStart_ = HostClock::now();
    samplesDue_ = 0;
    armSampler();
    flusher_ = std::make_unique<QTimer>();
    flusher_->setInterval(2000);
    QObject::connect(flusher_.get(), &QTimer::timeout, [this] { flush(); });
    flusher_->start();

    // Read once per start: a permission granted during the take does not turn key logging on.
    recordsKeys_ = InputMonitor::isTrusted();
    if (input_) {
        // The callback holds a weak reference instead of this, as a posted event can run after the
        // recorder has stopped or gone. The lambda on the main thread therefore checks both that
        // the shared cell still exists and that its pointer has not been cleared.
        std::weak_ptr<EventRecorder*> weak = self_;
        try {
            input_->start([weak](const InputEvent& event) {
                MainThread::post([weak, event] {
                    auto self = weak.lock();
                    if (self && *self) (*self)->record(event);
                });
            });
            // Set only when the monitor started without throwing, so stop() does not stop one that
            // was refused. Cursor and pointer sampling go on either way.
            monitoring_ = true;
        } catch (const CaptureError& e) {
            eventsLog.warning(std::string("input monitor refused: ") + e.what());
        }
    }
    eventsLog.info(std::string("recording cursor and clicks") +
                   (recordsKeys_ ? " and shortcuts" : " (shortcuts need Accessibility permission)"));
}

void EventRecorder::captureRectChanged(const QRectF& rect) {
    QRectF r = rect.normalized();
    // Rectangles are added with their time, not replaced, so an event can be matched to the area
    // that was captured at that moment.
    rects_.push_back(RawRect{HostClock::now(), r.x(), r.y(), r.width(), r.height()});
}

void EventRecorder::stop() {
    // Sources end before the last flush, so nothing is added to pending_ after it.
    sampler_.reset();
    flusher_.reset();
    if (input_ && monitoring_) input_->stop();
    monitoring_ = false;
    *self_ = nullptr;  // input still in the main queue is not logged
    flush();
}

QPointF EventRecorder::pointer() {
    // X11 root coordinates already run from the top-left of the desktop.
    return input_ ? input_->pointerPosition() : QPointF();
}

void EventRecorder::armSampler() {
    // Deadlines on the clock, start + n / 60 s: a whole-millisecond interval
    // would drift (16 ms is 62.5 a second), and a late tick must not push the
    // ones after it.
    const double now = HostClock::now();
    // Say the first tick runs late, 0.055 s after the start. samplesDue_ goes from 1 to 2, but 3
    // deadlines have passed, so it becomes 4. That one is due at 0.0667 s, and the timer is set to
    // 11.67 ms rounded up to 12.
    ++samplesDue_;
    const auto behind = static_cast<int64_t>(std::floor((now - samplesStart_) * samplesPerSecond));
    if (samplesDue_ <= behind) samplesDue_ = behind + 1;  // missed ones are skipped, not caught up
    const double due = samplesStart_ + double(samplesDue_) / samplesPerSecond;
    // Rounded up so that the timer is not set to fire ahead of its deadline, and held at 0 for a
    // deadline that has just passed.
    sampler_->start(std::max(0, static_cast<int>(std::ceil((due - now) * 1000))));
}

void EventRecorder::sample() {
    ++tick_;
    // Runs on ticks 1, 7, 13 and so on, about ten times a second. Starting with tick 1 gives the
    // log a pointer shape and a bubble frame right from the beginning.
    if (tick_ % 6 == 1) {
        sampleCursor();
        sampleBubble();
    }
    QPointF p = pointer();
    // A resting pointer adds no events; the position holds until the next move.
    if (lastPosition_ && *lastPosition_ == p) return;
    lastPosition_ = p;
    RawEvent e;
    e.host = HostClock::now();
    e.type = EventLog::Event::Kind::move;
    e.x = p.x();
    e.y = p.y();
    append(std::move(e));
}

void EventRecorder::sampleCursor() {
    if (!input_) return;
    std::optional<CursorImage> cursor = input_->currentCursor();
    if (!cursor || cursor->image.width() <= 0) return;
    std::string id;
    // The serial is the cheap test. Only when it changes is the image reduced to a fingerprint,
    // which lets a shape that returns under a new serial keep its earlier id.
    if (lastCursorID_ && cursor->serial == lastCursorSerial_) {
        id = *lastCursorID_;  // the same cursor as last time: no need to draw it again
    } else {
        std::optional<std::string> key = fingerprint(cursor->image, cursor->hotSpot);
        if (!key) return;
        auto found = cursorKeys_.find(*key);
        if (found != cursorKeys_.end()) {
            id = found->second;
        } else {
            // Ids count up from "c1" in the order shapes are first seen. Nothing is erased from
            // cursorKeys_, so its size plus one is an unused number.
            id = "c" + std::to_string(cursorKeys_.size() + 1);
            cursorKeys_[*key] = id;
            saveCursorImage(cursor->image, id, cursor->hotSpot);
        }
        lastCursorSerial_ = cursor->serial;
        lastCursorID_ = id;
    }
    // An event is written only when the shape differs from the last one logged. A new serial with
    // the same picture adds nothing.
    if (lastCursor_ == id) return;
    lastCursor_ = id;
    RawEvent e;
    e.host = HostClock::now();
    e.type = EventLog::Event::Kind::cursor;
    e.cursor = id;
    append(std::move(e));
}

void EventRecorder::sampleBubble() {
    if (!bubbleFrame) return;
    std::optional<QRectF> frame = bubbleFrame();
    if (!frame) return;
    // Exact comparison: the bubble is logged when it first appears and whenever its frame changes.
    // Hiding it adds no event.
    if (lastBubble_ && *lastBubble_ == *frame) return;
    lastBubble_ = frame;
    RawEvent e;
    e.host = HostClock::now();
    e.type = EventLog::Event::Kind::bubble;
    e.x = frame->x();
    e.y = frame->y();
    e.w = frame->width();
    e.h = frame->height();
    append(std::move(e));
}

void EventRecorder::record(const InputEvent& event) {
    // Events without a positive time of their own are stamped on arrival here.
    const double host = event.hostSeconds > 0 ? event.hostSeconds : HostClock::now();
    using K = InputEvent::Kind;
    if (event.kind == K::key) {
        if (!recordsKeys_) return;
        // Keys typed into our own windows are never logged.
        if (QGuiApplication::focusWindow() != nullptr) return;
        if (isOwnHotKey(event.key)) return;
        std::optional<std::string> text = shortcut(event.key);
        // Plain typing yields no text and is dropped here, before it reaches either list.
        if (!text) return;
        RawEvent e;
        e.host = host;
        e.type = EventLog::Event::Kind::key;
        e.keys = *text;
        append(std::move(e));
        return;
    }
    // The position is read when the event is handled on the main thread, while the time stays the
    // event's own.
    QPointF p = pointer();
    RawEvent e;
    e.host = host;
    e.x = p.x();
    e.y = p.y();
    auto buttonName = [](InputEvent::Button b) {
        return b == InputEvent::Button::left ? "left" : b == InputEvent::Button::right ? "right" : "other";
    };
    switch (event.kind) {
        case K::buttonDown:
            e.type = EventLog::Event::Kind::down;
            e.button = buttonName(event.button);
            break;
        case K::buttonUp:
            e.type = EventLog::Event::Kind::up;
            e.button = buttonName(event.button);
            break;
        case K::drag:
            // Movement with another button held is not logged as a drag; sample() still records
            // the pointer's path.
            if (event.button != InputEvent::Button::left) return;
            e.type = EventLog::Event::Kind::drag;
            e.button = "left";
            break;
        case K::scroll:
            if (event.dx == 0 && event.dy == 0) return;
            e.type = EventLog::Event::Kind::scroll;
            e.dx = event.dx;
            e.dy = event.dy;
            break;
        default:
            return;
    }
    append(std::move(e));
}

void EventRecorder::append(RawEvent event) {
    // pending_ holds what the next flush() writes and is then emptied; all_ keeps the whole take
    // in memory.
    pending_.push_back(event);
    all_.push_back(std::move(event));
}

// Events are appended to their file, whereas the list of rectangles is short and is rewritten
// whole each time.
void EventRecorder::flush() {
    if (pending_.empty() && rects_.empty()) return;
    std::string text;
    for (const RawEvent& e : pending_) {
        // Caught per event, so one that can't be encoded is left out of the file without losing
        // the rest of the batch.
        try {
            text += e.encoded() + "\n";
        } catch (const std::exception& error) {
            eventsLog.warning(std::string("an event did not encode: ") + error.what());
        }
    }
    pending_.clear();
    if (!text.empty()) {
        std::ofstream out(folder_ / ProjectFiles::eventsPartialFile, std::ios::binary | std::ios::app);
        out << text;
        if (!out) eventsLog.error("events.partial.jsonl not written");
    }
    try {
        AtomicFile::write(folder_ / ProjectFiles::rectsPartialFile, RawRect::encodeList(rects_));
    } catch (const std::exception& e) {
        eventsLog.error(e.what());
    }
}

bool EventRecorder::saveCursorImage(const QImage& image, const std::string& id, QPointF hotSpot) {
    fs::path cursors = folder_ / ProjectFiles::cursorsFolder;
    std::error_code ignored;
    fs::create_directories(cursors, ignored);
    // On X11 a cursor's pixel is a point; the saved picture has twice the points.
    const double w = image.width(), h = image.height();
    // A 24x24 cursor is saved as 48x48 pixels. The list entry below keeps 24x24 and the unscaled
    // hot spot, so sizes and hot spots there are in points.
    QImage doubled(int(2 * w), int(2 * h), QImage::Format_ARGB32_Premultiplied);
    if (doubled.isNull()) return false;
    doubled.fill(Qt::transparent);
    {
        QPainter p(&doubled);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(0, 0, doubled.width(), doubled.height()), image);
    }
    doubled.setDevicePixelRatio(2.0);
    if (!doubled.save(QString::fromStdString((cursors / (id + ".png")).string()), "PNG"))
        eventsLog.warning("pointer image " + id + " not saved");
    cursorShapes_.push_back(EventLog::CursorShape{id, w, h, hotSpot.x(), hotSpot.y()});
    // The list is rebuilt from cursorShapes_ for each new shape, so the file on disk covers the
    // shapes saved so far.
    Json::Value list = Json::Value::array();
    for (const auto& shape : cursorShapes_) list.push_back(shape.toJson());
    try {
        AtomicFile::write(cursors / ProjectFiles::cursorsFile, Json::compact(list));
    } catch (const std::exception& e) {
        eventsLog.error(e.what());
    }
    return true;
}

std::optional<std::string> EventRecorder::shortcut(const KeyPress& key) {
    auto special = specialKeys().find(key.keySym);
    bool isSpecial = special != specialKeys().end();
    // Shift alone does not make a shortcut, since it is part of typing capitals. A special key
    // counts without any modifier.
    if (!key.control && !key.alt && !key.super && !isSpecial) return std::nullopt;
    std::string text;
    // The fixed order gives one spelling per combination: Control, Shift and "c" become "⌃⇧C"
    // whichever was pressed first.
    if (key.control) text += "⌃";
    if (key.alt) text += "⌥";
    if (key.shift) text += "⇧";
    if (key.super) text += "⌘";
    if (isSpecial) return text + special->second;
    // A press without characters leaves just the modifier symbols.
    if (key.characters.empty()) return text;
    return text + QString::fromStdString(key.characters).toUpper().toStdString();
}

bool EventRecorder::isOwnHotKey(const KeyPress& key) {
    // The modifiers must match exactly: with Control or Super added, the press is an ordinary
    // shortcut and is logged.
    if (!key.alt || !key.shift || key.control || key.super) return false;
    // Shift is held for these keys, so the letter may arrive as a capital.
    std::string c = QString::fromStdString(key.characters).toLower().toStdString();
    return c == "l" || c == "p" || c == "r" || c == "c" || c == "d";
}

std::optional<std::string> EventRecorder::fingerprint(const QImage& image, QPointF hotSpot) {
    if (image.isNull()) return std::nullopt;
    QImage small(12, 12, QImage::Format_RGBA8888_Premultiplied);  // 48 bytes per row
    // 12 pixels of 4 bytes fill a row without padding, so the image is one block of 12 x 48 = 576
    // bytes that can be hashed in one go.
    if (small.isNull() || small.bytesPerLine() != 48) return std::nullopt;
    // A new QImage has undefined contents. Without the fill, equal cursors with transparent parts
    // could hash differently.
    small.fill(Qt::transparent);
    {
        QPainter p(&small);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(0, 0, 12, 12), image);
    }
    std::string_view bytes(reinterpret_cast<const char*>(small.constBits()), 576);
    // std::hash need not give the same value in another run of the program, so the key is fit for
    // lookups in memory, not for storing.
    auto hash = int64_t(std::hash<std::string_view>{}(bytes));
    // Size and hot spot are part of the key because shrinking to 12x12 can make different cursors
    // look alike. A 24x24 cursor with its hot spot at 4,4 starts with "24x24@4,4:".
    return std::to_string(int64_t(image.width())) + "x" + std::to_string(int64_t(image.height())) + "@" +
           std::to_string(int64_t(hotSpot.x())) + "," + std::to_string(int64_t(hotSpot.y())) + ":" +
           std::to_string(hash);
}

}  // namespace kivo
