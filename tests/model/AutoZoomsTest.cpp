/*
 * Checks how EditProject turns the presses in an event log into zooms and how regenerating them
 * treats the ones made by hand. The logs are built in memory, and the expected times follow from
 * the presses: a zoom starts 0.6 s before the first and ends 2.2 s after the last, kept within the
 * take. Zooms less than 1.2 s apart become one.
 */
#include <gtest/gtest.h>

#include "model/EditProject.h"
#include "model/EventLog.h"
#include "selftest/SyntheticLog.h"

using namespace kivo;
using Kind = EventLog::Event::Kind;

namespace {

EventLog::Event event(double t, Kind kind, double x, double y, std::optional<std::string> button = "left") {
    EventLog::Event e;
    e.t = t;
    e.type = kind;
    e.x = x;
    e.y = y;
    // Other kinds carry no button, even though the parameter defaults to left.
    if (kind == Kind::down || kind == Kind::up || kind == Kind::drag) e.button = button;
    return e;
}

EventLog baseLog(double duration = 20) {
    EventLog log;
    log.duration = duration;
    log.captureRects = {{0, 0, 0, 1512, 982}};
    return log;
}

// The 20 s take of the worked example: the one the self-test checks too.
EventLog workedExample() {
    return SelfTest::syntheticLog();
}

EventLog clicks(std::vector<double> times, double duration = 20) {
    EventLog log = baseLog(duration);
    for (double t : times) log.events.push_back(event(t, Kind::down, 100, 100));
    return log;
}

}  // namespace

TEST(AutoZooms, WorkedExampleGivesTwoZooms) {
    auto zooms = EditProject::autoZooms(workedExample(), 2);
    ASSERT_EQ(zooms.size(), 2u);
    EXPECT_DOUBLE_EQ(zooms[0].start, 1.4);
    EXPECT_DOUBLE_EQ(zooms[0].end, 5.2);
    ASSERT_EQ(zooms[0].focus.size(), 2u);
    // The focus is stored as a share of the capture rectangle, not in its own units.
    EXPECT_EQ(zooms[0].focus[0], (EditProject::Focus{2, 300.0 / 1512, 200.0 / 982}));
    EXPECT_DOUBLE_EQ(zooms[1].start, 9.4);
    EXPECT_DOUBLE_EQ(zooms[1].end, 13.3);
    for (const auto& z : zooms) {
        EXPECT_TRUE(z.isAuto);
        EXPECT_FALSE(z.followCursor);
        EXPECT_EQ(z.scale, 2);
    }
}

TEST(AutoZooms, EdgeRows) {
    struct Row {
        const char* what;
        EventLog log;
        std::vector<std::pair<double, double>> zooms;
    };
    EventLog outside = clicks({});
    outside.events.push_back(event(5, Kind::down, 1600, 100));
    EventLog empty = clicks({5});
    empty.captureRects = {{0, 0, 0, 0, 982}};
    EventLog noButton = clicks({5});
    noButton.events[0].button.reset();
    // A press at 2 s gives 1.4 to 4.2 s. The next zoom starts at 5.4 s for a press at 6, a gap of
    // 1.2, but at 5.39 s for one at 5.99, a gap of 1.19, and that merges. A press at 20.2 s gives
    // nothing, although its zoom would start at 19.6, inside the take.
    std::vector<Row> rows{
        {"click near the start", clicks({0.3}), {{0, 2.5}}},
        {"click 0.5 s before the end", clicks({19.5}), {{18.9, 20}}},
        {"click past the end", clicks({20.2}), {}},
        {"zooms 1.2 s apart stay apart", clicks({2, 6}), {{1.4, 4.2}, {5.4, 8.2}}},
        {"zooms 1.19 s apart merge", clicks({2, 5.99}), {{1.4, 8.19}}},
        {"click outside the area", outside, {}},
        {"empty capture rectangle", empty, {}},
        {"a press without a button counts", noButton, {{4.4, 7.2}}},
    };
    for (const auto& row : rows) {
        auto zooms = EditProject::autoZooms(row.log, 2);
        ASSERT_EQ(zooms.size(), row.zooms.size()) << row.what;
        for (std::size_t i = 0; i < zooms.size(); ++i) {
            EXPECT_NEAR(zooms[i].start, row.zooms[i].first, 1e-9) << row.what;
            EXPECT_NEAR(zooms[i].end, row.zooms[i].second, 1e-9) << row.what;
        }
    }
}

TEST(AutoZooms, RegenerationKeepsManualZooms) {
    EventLog log = workedExample();
    EditProject p = EditProject::make(20);
    EditProject::Zoom manual{"M", 2, 4, 3, {}, false, false};
    EditProject::Zoom touching{"T", 13.3, 14, 3, {}, false, false};
    // Given out of order, as the result is expected sorted by start. The second zoom here starts
    // exactly where an automatic one ends, 13.3, and that doesn't count as overlap.
    p.zooms = {touching, manual};
    p.regenerateAutoZooms(&log);
    ASSERT_EQ(p.zooms.size(), 3u);
    EXPECT_EQ(p.zooms[0], manual);  // the auto zoom 1.4–5.2 overlapped it
    EXPECT_DOUBLE_EQ(p.zooms[1].start, 9.4);
    EXPECT_EQ(p.zooms[2], touching);

    p.regenerateAutoZooms(&log);  // again: the same shape, fresh automatic zooms
    EXPECT_EQ(p.zooms.size(), 3u);
    p.autoZoom = false;
    p.regenerateAutoZooms(&log);
    EXPECT_EQ(p.zooms, (std::vector<EditProject::Zoom>{manual, touching}));
    p.autoZoom = true;
    // Without a log the automatic zooms go too, even with autoZoom on.
    p.regenerateAutoZooms(nullptr);
    EXPECT_EQ(p.zooms.size(), 2u);
}
