/*
 * Checks the path from raw input to the saved event log on fixed numbers. Two hand-made timings
 * test the mapping from host time to file time, and the first of them then places raw events and
 * capture rectangles in a log, which is normalized, trimmed, saved and read back. The shortcut
 * filter and the agreement of the two clock readings are tested separately at the end. Times and
 * positions are compared exactly, which works because the inputs are whole numbers or halves.
 */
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

// Host time goes in here, not file time; makeLog does the conversion with the timing. A move
// passes no button.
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

// The logged events as (kind, file time), every one of them.
std::vector<std::pair<EventLog::Event::Kind, double>> timeline(const std::vector<EventLog::Event>& events) {
    // Position and button are left out, so a comparison covers kind, time, order and number of
    // events.
    std::vector<std::pair<EventLog::Event::Kind, double>> out;
    out.reserve(events.size());
    for (const auto& e : events) out.emplace_back(e.type, e.t);
    return out;
}

}  // namespace

bool events() {
    bool ok = true;
    // check() stands before `&& ok`, so it runs and reports even after an earlier failure.
    auto note = [&](bool condition, const std::string& label) { ok = check(condition, label) && ok; };

    // Two finished pauses of 5 s and 1 s. The second timing below has no finished pause but is
    // paused from 130 on, with no end yet.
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
    // 125 − 100 − 5 − 1 = 19. At 116 above, just the first pause had passed: 116 − 100 − 5 = 11.
    note(a.fileTime(125) == 19.0, "after both pauses: shifted back 6 s");
    note(!b.fileTime(131) && b.fileTime(129) == 29.0, "pause still in progress");

    using Kind = EventLog::Event::Kind;
    // With the first timing these fall at file times 1, 2, inside the pause, and 116.5 − 100 − 5 =
    // 11.5.
    std::vector<RawEvent> rawEvents{raw(101, Kind::move, 500, 300, std::nullopt),
                                    raw(102, Kind::down, 600, 400, "left"), raw(112, Kind::down, 0, 0, "left"),
                                    raw(116.5, Kind::up, 610, 410, "left")};
    // The first rectangle dates from before the start at 100 and must still count from file time
    // 0, or the opening events would have no area to be mapped into. The second maps to 117 − 100
    // − 5 = 12.
    std::vector<RawRect> rects{{50, 0, 0, 1512, 982}, {117, 100, 50, 800, 600}};
    EventLog log = EventLogBuilder::makeLog(rawEvents, rects, a, 30, QSizeF(3024, 1964), {"system", "mic"});

    // The click at 112 falls in the first pause: it is dropped and the
    // pointer's place is repeated where that pause ends (file time 10).
    using Timeline = std::vector<std::pair<Kind, double>>;
    note(timeline(log.events) == Timeline{{Kind::move, 1}, {Kind::down, 2}, {Kind::move, 10}, {Kind::up, 11.5}},
         "events in file time, paused click dropped, pointer repeated where the pause ends");
    std::vector<double> rectTimes;
    for (const auto& r : log.captureRects) rectTimes.push_back(r.t);
    note(rectTimes == std::vector<double>{0, 12}, "capture area at start, then the move at 12 s");
    // (756, 491) is half of 1512 × 982, the area in force at 2 s.
    note(log.normalized(756, 491, 2) == QPointF(0.5, 0.5), "global point → middle of the video");
    // At 13 s the second rectangle applies: (500 − 100) / 800 and (350 − 50) / 600 are both 0.5.
    // With the first one the result would be about (0.33, 0.36).
    note(log.normalized(500, 350, 13) == QPointF(0.5, 0.5), "uses the moved capture area later");
    // The window from 1.5 to 20 leaves 18.5 s. The move at 1 s is dropped and the others shift by
    // 1.5: 2 to 0.5, 10 to 8.5, 11.5 to 10.
    EventLog trimmed = log.trimmed(1.5, 20);
    note(timeline(trimmed.events) == Timeline{{Kind::down, 0.5}, {Kind::move, 8.5}, {Kind::up, 10}},
         "trim shifts and drops events");
    // The first rectangle began before the cut but still applies there, so it must survive, moved
    // to 0.
    note(!trimmed.captureRects.empty() && trimmed.captureRects.front().t == 0 && trimmed.duration == 18.5,
         "trim keeps the area in force");

    bool roundTrip = false;
    // A fresh UUID in the name keeps runs at the same time from sharing a file.
    std::filesystem::path file =
        std::filesystem::path(QDir::tempPath().toStdString()) / ("events-" + Uuid::make() + ".json");
    try {
        log.save(file);
    } catch (const std::exception&) {
        // a failed save shows up as a failed read below
    }
    try {
        std::optional<std::string> text = AtomicFile::read(file);
        // Both a missing file and a log that differs after decoding give false here; exceptions
        // end in the catch.
        roundTrip = text && EventLog::decode(*text) == log;
    } catch (const std::exception&) {
        roundTrip = false;
    }
    note(roundTrip, "events.json round-trips");

    // Shift alone doesn't turn a letter into a shortcut, whereas Return below counts without a
    // modifier.
    note(!EventRecorder::shortcut(press('a', "a", false, false)) &&
             !EventRecorder::shortcut(press('a', "a", true, false)),
         "plain typing is never recorded");
    note(EventRecorder::shortcut(press('c', "c", false, true)) == "⌘C", "⌘C recorded");
    note(EventRecorder::shortcut(press('4', "4", true, true)) == "⇧⌘4", "⇧⌘4 recorded");
    note(EventRecorder::shortcut(press(KeySym::returnKey, "", false, false)) == "↩", "Return recorded");

    // Input events are stamped with HostClock::now(), capture frames with
    // nowNanoseconds(): one clock only if a capture reading always falls
    // between two input readings taken around it.
    bool between = true;
    double widest = 0;
    for (int i = 0; i < 1000; ++i) {
        const double before = HostClock::now();
        const double capture = double(HostClock::nowNanoseconds()) / 1e9;
        const double after = HostClock::now();
        // The slack of 1 ns absorbs rounding when integer nanoseconds become seconds in a double.
        between = between && before <= capture + 1e-9 && capture <= after + 1e-9;
        widest = std::max(widest, after - before);
    }
    char label[128];
    std::snprintf(label, sizeof label, "input-event clock is the capture clock (readings %.1f µs apart at most)",
                  widest * 1e6);
    note(between, label);
    return ok;
}

}  // namespace kivo::SelfTest
