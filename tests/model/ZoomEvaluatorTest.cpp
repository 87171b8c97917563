/*
 * Checks the zoom scale and centre computed for a moment of the recording, and the cursor track
 * that following relies on. A project supplies the zooms, an optional event log supplies the
 * pointer, and the evaluator combines both for whatever time is asked. Centres are fractions of
 * the frame, with 0.5, 0.5 as the resting point.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "model/EditProject.h"
#include "model/EventLog.h"
#include "model/ZoomEvaluator.h"
#include "selftest/SyntheticLog.h"

using namespace kivo;
using Kind = EventLog::Event::Kind;

namespace {

EventLog::Event at(double t, Kind kind, double x, double y) {
    EventLog::Event e;
    e.t = t;
    e.type = kind;
    e.x = x;
    e.y = y;
    // Moves carry no button; the other kinds are given the left one.
    if (kind != Kind::move) e.button = "left";
    return e;
}

// The 20 s take of the worked example: the one the self-test checks too.
EventLog exampleLog() {
    return SelfTest::syntheticLog();
}

EditProject exampleProject(const EventLog& log) {
    EditProject p = EditProject::make(20);
    p.zooms = EditProject::autoZooms(log, 2);
    return p;
}

}  // namespace

TEST(ZoomEvaluator, RampsAndGlidesOfTheWorkedExample) {
    EventLog log = exampleLog();
    ZoomEvaluator z(exampleProject(log), &log, log.duration);
    EXPECT_EQ(z.state(1.0).scale, 1);
    EXPECT_EQ(z.state(1.0).center, (ZoomEvaluator::Point{0.5, 0.5}));
    EXPECT_NEAR(z.state(1.6).scale, 1.417, 0.001);
    EXPECT_EQ(z.state(2.0).scale, 2);
    EXPECT_DOUBLE_EQ(z.state(2.0).center.x, 300.0 / 1512);
    // Halfway along the glide from 300 / 1512 to 1200 / 1512 the centre is the mean of the two,
    // about 0.496.
    EXPECT_NEAR(z.state(2.7).center.x, (300.0 / 1512 + 1200.0 / 1512) / 2, 1e-9);
    EXPECT_DOUBLE_EQ(z.state(3.5).center.x, 1200.0 / 1512);
    EXPECT_NEAR(z.state(13.0).scale, 1.74, 0.01);
    EXPECT_EQ(z.state(13.3).scale, 1);
    // Asked after later times on purpose: the answer may depend only on the time given, not on
    // earlier calls.
    EXPECT_EQ(z.state(1.4).scale, 1);
}

TEST(ZoomEvaluator, ShortNestedAndPointlessZooms) {
    EditProject p = EditProject::make(20);
    p.zooms = {{"outer", 1, 10, 2, {{1, 0.2, 0.2}}, false, false},
               {"inner", 4, 6, 3, {}, false, false},
               {"short", 12, 12.5, 2, {}, false, false}};
    ZoomEvaluator z(p, nullptr, 20);
    // Half a second is too short for a full ramp up and down, so even the middle stays between 1
    // and 2.
    EXPECT_LT(z.state(12.25).scale, 2);
    EXPECT_GT(z.state(12.25).scale, 1);
    EXPECT_EQ(z.state(5).scale, 3);
    // The inner zoom has no focus points, so it centres the frame and does not borrow the outer
    // zoom's 0.2, 0.2.
    EXPECT_EQ(z.state(5).center, (ZoomEvaluator::Point{0.5, 0.5}));
    EXPECT_LT(z.state(5.9).scale, 3);  // the inner zoom ramps down itself…
    EXPECT_EQ(z.state(6).scale, 1);
    EXPECT_EQ(z.state(6.01).scale, 2);  // …and the outer one is back right after
}

TEST(ZoomEvaluator, FollowEverywhereUsesTheTrack) {
    EventLog log = exampleLog();
    EditProject p = exampleProject(log);
    p.followCursorAll = true;
    ZoomEvaluator z(p, &log, log.duration);
    EXPECT_EQ(z.state(0.5).scale, 1.6);
    EXPECT_EQ(z.state(12.5).scale, 1.6);
    EXPECT_GT(z.state(12.5).center.x, 0.5);
    // Without a log there is no track: the centre rests in the middle and there is no cursor
    // position to report.
    ZoomEvaluator noLog(p, nullptr, log.duration);
    EXPECT_EQ(noLog.state(12.5).center, (ZoomEvaluator::Point{0.5, 0.5}));
    EXPECT_FALSE(noLog.cursorPosition(3));
}

TEST(ZoomEvaluator, CursorTrackShapes) {
    EventLog log;
    log.duration = 0;
    EXPECT_EQ(ZoomEvaluator::cursorTrack(log, 10).size(), 1u);
    log.duration = 2;
    auto flat = ZoomEvaluator::cursorTrack(log, 10);
    // Thirty points a second plus the one at time zero: 2 * 30 + 1 = 61.
    EXPECT_EQ(flat.size(), 61u);
    for (auto p : flat) EXPECT_EQ(p, (ZoomEvaluator::Point{0.5, 0.5}));
    log.captureRects = {{0, 0, 0, 100, 100}};
    // The right edge of a rectangle 100 wide becomes x = 1.
    log.events = {at(1, Kind::move, 100, 0)};
    auto track = ZoomEvaluator::cursorTrack(log, 10);
    // Before the first sample its point stands in; smoothing pulls towards it.
    EXPECT_DOUBLE_EQ(track.front().x, 1);
    EXPECT_DOUBLE_EQ(track.back().x, 1);
}

TEST(ZoomEvaluator, TheRecordingBoundsTheTrackNotTheLog) {
    EventLog log;
    log.captureRects = {{0, 0, 0, 100, 100}};
    log.events = {at(1, Kind::move, 100, 0)};
    const struct {
        double logSeconds, recordingSeconds;
        size_t count;
    } rows[] = {{1e12, 2, 61}, {2, 1e12, 61}, {1e12, 0, 1}, {1e12, std::nan(""), 1}};
    for (const auto& row : rows) {
        log.duration = row.logSeconds;
        EXPECT_EQ(ZoomEvaluator::cursorTrack(log, row.recordingSeconds).size(), row.count)
            << row.logSeconds << " " << row.recordingSeconds;
    }
}
