#pragma once

#include "model/EventLog.h"

namespace kivo::SelfTest {

// A fixed 20-second take of a 3024 x 1964 video over the 1512 x 982 point
// area at the origin: two clicks early, a drag in the middle, a right click
// near the end. Every call returns a fresh value. Header-only: the model's
// tests take the same take without linking the self-test.
inline EventLog syntheticLog() {
    using Kind = EventLog::Event::Kind;
    EventLog log;
    log.version = 1;
    log.duration = 20.0;
    log.videoWidth = 3024;
    log.videoHeight = 1964;
    log.cursorInVideo = true;
    log.captureRects = {{0, 0, 0, 1512, 982}};
    struct Row {
        double t;
        Kind type;
        double x, y;
        const char* button;
    };
    const Row rows[] = {
        {0.5, Kind::move, 756, 491, nullptr}, {2.0, Kind::down, 300, 200, "left"},
        {2.1, Kind::up, 300, 200, "left"},    {3.0, Kind::down, 1200, 800, "left"},
        {3.1, Kind::up, 1200, 800, "left"},   {10.0, Kind::down, 756, 491, "left"},
        {10.5, Kind::drag, 800, 500, "left"}, {12.5, Kind::drag, 900, 600, "left"},
        {13.0, Kind::up, 900, 600, "left"},   {16.0, Kind::down, 100, 100, "right"},
    };
    for (const auto& row : rows) {
        EventLog::Event e;
        e.t = row.t;
        e.type = row.type;
        e.x = row.x;
        e.y = row.y;
        if (row.button) e.button = row.button;
        log.events.push_back(std::move(e));
    }
    return log;
}

}  // namespace kivo::SelfTest
