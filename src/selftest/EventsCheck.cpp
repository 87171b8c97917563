#include "selftest/EventsCheck.h"

#include <QDir>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "capture/EventRecorder.h"
#include "library/EventLogBuilder.h"
#include "platform/AtomicFile.h"
#include "platform/HostClock.h"
#include "platform/Uuid.h"
#include "selftest/SelfTest.h"

namespace kivo::SelfTest {

namespace {

RawEvent raw(double host, EventLog::Event::Kind type, double x, double y, std::optional<std::string> button) {
    RawEvent e;
    e.host = host;
    e.type = type;
    e.x = x;
    e.y = y;
    e.button = std::move(button);
    return e;
}

KeyPress press(uint32_t keySym, std::string characters, bool shift, bool command) {
    KeyPress k;
    k.keySym = keySym;
    k.characters = std::move(characters);
    k.shift = shift;
    k.super = command;  // the Command key is the logo key here
    return k;
}

// Times of the logged input, leaving out the pointer position the log
// builder repeats where a pause ends (so the pointer is where it was when the
// movie resumes); resumeTimes are those file times.
std::vector<double> times(const std::vector<EventLog::Event>& events, const std::vector<double>& resumeTimes) {
    std::vector<double> t;
    for (const auto& e : events) {
        bool carried = e.type == EventLog::Event::Kind::move &&
                       std::find(resumeTimes.begin(), resumeTimes.end(), e.t) != resumeTimes.end();
        if (!carried) t.push_back(e.t);
    }
    return t;
}

}  // namespace

bool events() {
    bool ok = true;
    auto note = [&](bool condition, const std::string& label) { ok = check(condition, label) && ok; };

    RecordingTiming a;
    a.start = 100;
    a.gaps = {{110, 115}, {120, 121}};
    RecordingTiming b;
    b.start = 100;
    b.pausedAt = 130;

    note(!a.fileTime(99), "events before the first frame are dropped");
    note(a.fileTime(105) == 5.0, "before any pause: host − start");
    note(!a.fileTime(112), "during a pause: dropped");
    note(a.fileTime(116) == 11.0, "after a 5 s pause: shifted back 5 s");
    note(a.fileTime(125) == 19.0, "after both pauses: shifted back 6 s");
    note(!b.fileTime(131) && b.fileTime(129) == 29.0, "pause still in progress");

    using Kind = EventLog::Event::Kind;
    std::vector<RawEvent> rawEvents{raw(101, Kind::move, 500, 300, std::nullopt),
                                    raw(102, Kind::down, 600, 400, "left"), raw(112, Kind::down, 0, 0, "left"),
                                    raw(116.5, Kind::up, 610, 410, "left")};
    std::vector<RawRect> rects{{50, 0, 0, 1512, 982}, {117, 100, 50, 800, 600}};
    EventLog log = EventLogBuilder::makeLog(rawEvents, rects, a, 30, QSizeF(3024, 1964), {"system", "mic"});

    // The pauses of timing A end at file times 10 and 14.
    note(times(log.events, {10, 14}) == std::vector<double>{1, 2, 11.5}, "events in file time, paused click dropped");
    std::vector<double> rectTimes;
    for (const auto& r : log.captureRects) rectTimes.push_back(r.t);
    note(rectTimes == std::vector<double>{0, 12}, "capture area at start, then the move at 12 s");
    note(log.normalized(756, 491, 2) == QPointF(0.5, 0.5), "global point → middle of the video");
    note(log.normalized(500, 350, 13) == QPointF(0.5, 0.5), "uses the moved capture area later");
    EventLog trimmed = log.trimmed(1.5, 20);
    note(times(trimmed.events, {8.5, 12.5}) == std::vector<double>{0.5, 10}, "trim shifts and drops events");
    note(!trimmed.captureRects.empty() && trimmed.captureRects.front().t == 0 && trimmed.duration == 18.5,
         "trim keeps the area in force");

    bool roundTrip = false;
    std::filesystem::path file =
        std::filesystem::path(QDir::tempPath().toStdString()) / ("events-" + Uuid::make() + ".json");
    try {
        log.save(file);
    } catch (const std::exception&) {
        // a failed save shows up as a failed read below
    }
    try {
        std::optional<std::string> text = AtomicFile::read(file);
        roundTrip = text && EventLog::decode(*text) == log;
    } catch (const std::exception&) {
        roundTrip = false;
    }
    note(roundTrip, "events.json round-trips");

    note(!EventRecorder::shortcut(press('a', "a", false, false)) &&
             !EventRecorder::shortcut(press('a', "a", true, false)),
         "plain typing is never recorded");
    note(EventRecorder::shortcut(press('c', "c", false, true)) == "⌘C", "⌘C recorded");
    note(EventRecorder::shortcut(press('4', "4", true, true)) == "⇧⌘4", "⇧⌘4 recorded");
    note(EventRecorder::shortcut(press(KeySym::returnKey, "", false, false)) == "↩", "Return recorded");

    // Input events are stamped with HostClock::now(); capture frames with the
    // same clock in nanoseconds.
    double input = HostClock::now();
    double capture = double(HostClock::nowNanoseconds()) / 1e9;
    double apart = std::abs(input - capture);
    char label[96];
    std::snprintf(label, sizeof label, "input-event clock matches the capture clock (%.4f s apart)", apart);
    note(apart < 0.01, label);
    return ok;
}

}  // namespace kivo::SelfTest
