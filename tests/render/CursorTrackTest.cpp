/*
 * Checks how CursorTrack::make turns an event log into pointer positions on a grid of 30 slots per
 * second, with clicks, shape changes and activity times kept beside it. A test builds a plain log,
 * fills in events by hand, calls make with a smoothing strength and the recording's length, then
 * reads the track by slot or by time. Strength 0 keeps positions raw, so they can be compared
 * exactly. Slots hold fractions of the capture rectangle in force at the event, and stay empty
 * where no point is known. The tests share no state, since each builds its own log.
 */
#include "render/CursorTrack.h"

#include <gtest/gtest.h>

#include <cmath>

#include "render/RenderFixtures.h"
#include "render/RenderSettings.h"

using namespace kivo;
using namespace kivo::test;
using Kind = EventLog::Event::Kind;

namespace {

// A cursor event carries no coordinates here, only the shape's id; std::nullopt makes one that
// names no shape.
EventLog::Event shapeChange(double t, std::optional<std::string> id) {
    EventLog::Event e;
    e.t = t;
    e.type = Kind::cursor;
    e.cursor = std::move(id);
    return e;
}

}  // namespace

// The rows fit floor(30 * duration) + 2: 0.01 s gives 0 + 2, 1 s gives 30 + 2 and 2.5 s gives 75 +
// 2.
TEST(CursorTrack, SlotCountFollowsTheDuration) {
    const struct {
        double duration;
        size_t count;
    } rows[] = {{0.01, 2}, {1.0, 32}, {2.5, 77}};
    for (const auto& row : rows) {
        EventLog log = plainLog(row.duration, 100, 100);
        EXPECT_EQ(CursorTrack::make(&log, 0, log.duration).positions.size(), row.count) << row.duration;
    }
    EXPECT_FALSE(CursorTrack::make(nullptr, 0.5, 10).drawn);
    EventLog empty = plainLog(0, 100, 100);
    // A strength above 0 makes smoothing meet a track with no slots at all, and a lookup in it
    // must give no position.
    const CursorTrack none = CursorTrack::make(&empty, 0.5, empty.duration);
    EXPECT_TRUE(none.positions.empty());
    EXPECT_FALSE(none.position(0));
}

// The shorter of the two lengths sets the slot count, so a huge log duration can't size the array.
// A zero or not-a-number length on either side gives no slots.
TEST(CursorTrack, TheRecordingBoundsTheSlotsNotTheLog) {
    const struct {
        double logSeconds, recordingSeconds;
        size_t count;
    } rows[] = {
        {1e12, 10, 302},        // a damaged log's duration
        {1e300, 1.0, 32},       //
        {2.5, 10, 77},          // a log shorter than its movie keeps its own length
        {10, 0, 0},             // a movie of unknown length: no pointer
        {10, std::nan(""), 0},  //
        {std::nan(""), 10, 0},  //
    };
    for (const auto& row : rows) {
        EventLog log = plainLog(row.logSeconds, 100, 100);
        log.events = {event(0.1, Kind::move, 50, 50), event(5e11, Kind::move, 10, 10)};
        const CursorTrack track = CursorTrack::make(&log, 0, row.recordingSeconds);
        EXPECT_EQ(track.positions.size(), row.count) << row.logSeconds << " " << row.recordingSeconds;
        // back() on an empty vector is undefined, so the rows without slots stop at the count.
        if (row.count > 0) {
            EXPECT_EQ(track.positions.back(), QPointF(0.1, 0.1)) << "a late event lands in the last slot";
        }
    }

    // The snapshot of every render is made the same way, so it stays small.
    EventLog log = plainLog(1e12, 100, 100);
    // The recording's 10 s passed to the snapshot set the count, 300 + 2, not the log's 1e12 s.
    log.events = {event(0.1, Kind::move, 50, 50)};
    EditProject project = EditProject::make(10);
    project.canvas.backdrop = CanvasStyle::BackdropKind::solid;
    auto snapshot = RenderSnapshot::make(project, &log, 100, {100, 100}, 10, RenderAssets::empty());
    EXPECT_EQ(snapshot->cursor.positions.size(), 302u);
}

// A point is taken relative to the rectangle in force at its time: at 1.5 s, x is (300 - 100) /
// 400 = 0.5 and y is (250 - 50) / 200 = 1.
TEST(CursorTrack, EventsBecomeNormalizedPositionsInTheirCaptureRect) {
    EventLog log = plainLog(2, 200, 100);
    log.captureRects.push_back({1.0, 100, 50, 400, 200});  // the area moves and grows at 1 s
    log.events = {
        event(0.1, Kind::move, 50, 25),    // (0.25, 0.25) of the first rectangle
        event(0.5, Kind::move, 200, 100),  // exactly the bottom-right corner: kept
        event(0.6, Kind::move, 201, 100),  // beyond the right edge: dropped
        event(1.5, Kind::drag, 300, 250),  // (0.5, 1) of the second rectangle
        event(-3, Kind::move, 0, 0),       // before the start: slot 0
        event(99, Kind::move, 500, 250),   // after the end: the last slot
    };
    // A move without a y has no place in the rectangle, so it must leave neither a position nor an
    // activity time.
    EventLog::Event noY = event(0.7, Kind::move, 10, 0);
    noY.y.reset();
    log.events.push_back(noY);  // ignored
    const CursorTrack track = CursorTrack::make(&log, 0, log.duration);
    ASSERT_TRUE(track.drawn);
    EXPECT_EQ(track.positions.at(0), QPointF(0, 0));
    EXPECT_EQ(track.position(0.1), QPointF(0.25, 0.25));
    EXPECT_EQ(track.position(0.5), QPointF(1, 1));
    EXPECT_EQ(track.position(0.6), QPointF(1, 1)) << "the dropped event leaves the last known point";
    EXPECT_EQ(track.position(1.5), QPointF(0.5, 1));
    EXPECT_EQ(track.positions.back(), QPointF(1, 1));
    // The height is the first rectangle's, not the 200 of the one that takes over at 1 s.
    EXPECT_EQ(track.captureHeight, 100);
    // Activity times come out ascending though the log isn't, and keep their own values: -3 and 99
    // are clamped only when a slot is picked. The dropped events at 0.6 and 0.7 are absent.
    EXPECT_EQ(track.activity, (std::vector<double>{-3, 0.1, 0.5, 1.5, 99}));
}

TEST(CursorTrack, ClicksAreLeftAndUnnamedPressesOnly) {
    EventLog log = plainLog(2, 100, 100);
    log.events = {event(0.2, Kind::down, 10, 10, "left"), event(0.3, Kind::down, 20, 20, "right"),
                  event(0.4, Kind::down, 30, 30), event(0.5, Kind::up, 30, 30, "left"),
                  event(0.6, Kind::down, 300, 30, "left")};  // outside the area
    const CursorTrack track = CursorTrack::make(&log, 0, log.duration);
    ASSERT_EQ(track.clicks.size(), 2u);
    EXPECT_EQ(track.clicks[0], (CursorTrack::Click{0.2, QPointF(0.1, 0.1)}));
    EXPECT_EQ(track.clicks[1], (CursorTrack::Click{0.4, QPointF(0.3, 0.3)}));
    EXPECT_EQ(track.position(0.3), QPointF(0.2, 0.2)) << "a right press still moves the pointer";
    // The right press and the release count as activity though they are no clicks; only the press
    // outside the area is left out.
    EXPECT_EQ(track.activity.size(), 4u);
}

// Unlike activity times, shapes are not sorted: 0.5 stays ahead of 0.2. The change without an id
// is skipped.
TEST(CursorTrack, ShapeChangesKeepLogOrderWithoutConsultingTheArea) {
    EventLog log = plainLog(2, 100, 100);
    log.captureRects.clear();
    log.events = {shapeChange(0.5, "c2"), shapeChange(0.2, "c1"), shapeChange(0.3, std::nullopt),
                  event(0.4, Kind::move, 10, 10)};
    const CursorTrack track = CursorTrack::make(&log, 0, log.duration);
    EXPECT_EQ(track.shapes, (std::vector<CursorTrack::Shape>{{0.5, "c2"}, {0.2, "c1"}}));
    EXPECT_EQ(track.captureHeight, 0);
    EXPECT_FALSE(track.position(0.4)) << "no capture rectangle: no position";
}

// With the pointer already in the video, positions are withheld so that it isn't drawn twice,
// while clicks and activity are still gathered.
TEST(CursorTrack, PointerAlreadyInThePictureIsNotDrawnButClicksRemain) {
    EventLog log = plainLog(2, 100, 100);
    log.cursorInVideo = true;
    log.events = {event(0.2, Kind::down, 10, 10, "left")};
    const CursorTrack track = CursorTrack::make(&log, 0.5, log.duration);
    EXPECT_FALSE(track.drawn);
    EXPECT_FALSE(track.position(0.2));
    EXPECT_EQ(track.clicks.size(), 1u);
    EXPECT_EQ(track.lastActivity(1), 0.2);
}

TEST(CursorTrack, SmoothingSpreadsAJumpToBothSides) {
    EventLog log = plainLog(1, 100, 100);
    // Slot 15 is 0.5 s * 30, so the raw track reads 0 up to slot 14 and 1 from there on.
    log.events = {event(0, Kind::move, 0, 0), event(0.5, Kind::move, 100, 0)};  // a jump at slot 15
    const CursorTrack raw = CursorTrack::make(&log, 0, log.duration);
    EXPECT_EQ(raw.positions[14]->x(), 0);
    EXPECT_EQ(raw.positions[15]->x(), 1);

    const CursorTrack smooth = CursorTrack::make(&log, 1, log.duration);
    EXPECT_GT(smooth.positions[14]->x(), 0.01) << "the backward pass pulls earlier slots toward the jump";
    EXPECT_LT(smooth.positions[15]->x(), 0.99);
    // Smoothing may not overshoot or ring: x never falls from one slot to the next, with 1e-12
    // allowed for rounding.
    for (size_t i = 1; i < smooth.positions.size(); ++i)
        EXPECT_GE(smooth.positions[i]->x(), smooth.positions[i - 1]->x() - 1e-12) << i;

    // Out-of-range and not-a-number strengths clamp.
    EXPECT_EQ(CursorTrack::make(&log, -3, log.duration).positions, raw.positions);
    // Not-a-number must act as 0 exactly; an ordinary clamp by comparisons could let it through
    // and spoil the positions.
    EXPECT_EQ(CursorTrack::make(&log, std::nan(""), log.duration).positions, raw.positions);
    EXPECT_EQ(CursorTrack::make(&log, 7, log.duration).positions, smooth.positions);
}

// The backward smoothing pass must not invent points before the first event. After it the point is
// held, and smoothing a constant leaves 0.5 unchanged.
TEST(CursorTrack, UnknownSlotsBeforeTheFirstPointStayUnknown) {
    EventLog log = plainLog(1, 100, 100);
    log.events = {event(0.5, Kind::move, 50, 50)};
    const CursorTrack track = CursorTrack::make(&log, 0.8, log.duration);
    EXPECT_FALSE(track.position(0.2));
    EXPECT_EQ(track.position(0.5), QPointF(0.5, 0.5));
    EXPECT_EQ(track.position(0.9), QPointF(0.5, 0.5));
}

// The answer is the latest activity time at or before the one asked for, so 1.99 still gives 1.0,
// and 5, past the log's 3 s, gives 2.0.
TEST(CursorTrack, LastActivityIsInclusiveAndEmptyBeforeTheFirst) {
    EventLog log = plainLog(3, 100, 100);
    log.events = {event(1.0, Kind::move, 1, 1), event(2.0, Kind::move, 2, 2)};
    const CursorTrack track = CursorTrack::make(&log, 0, log.duration);
    EXPECT_FALSE(track.lastActivity(0.99));
    EXPECT_EQ(track.lastActivity(1.0), 1.0);
    EXPECT_EQ(track.lastActivity(1.99), 1.0);
    EXPECT_EQ(track.lastActivity(5), 2.0);
}
