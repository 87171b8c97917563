/*
 * Raw events and capture rectangles stamped with host times go through EventLogBuilder::makeLog,
 * and the resulting log is checked on the movie's own time axis, where zero is the first frame and
 * pauses are cut out. The small helpers build the raw input, and build() fixes the arguments that
 * rarely matter. The recovery tests take the same path from disk: partial files are written into a
 * take folder, recover() turns them into events.json, and the partial files may go only once that
 * save has succeeded. The closing tests check the saving and clean-up that a normal stop uses.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "doubles/TempDir.h"
#include "library/EventLogBuilder.h"
#include "library/TakeFiles.h"
#include "model/ProjectFiles.h"
#include "platform/AtomicFile.h"

using namespace kivo;
using Kind = EventLog::Event::Kind;
namespace fs = std::filesystem;

namespace {
// Leaves the type at its default, which the tests read as a plain move; down() starts from this
// event and then changes the type.
RawEvent move(double host, double x = 1, double y = 2) {
    RawEvent e;
    e.host = host;
    e.x = x;
    e.y = y;
    return e;
}

RawEvent cursor(double host, const char* id) {
    RawEvent e;
    e.host = host;
    e.type = Kind::cursor;
    e.cursor = id;
    return e;
}

// Only x varies, so a test can tell by that one number which bubble event was carried over.
RawEvent bubble(double host, double x) {
    RawEvent e;
    e.host = host;
    e.type = Kind::bubble;
    e.x = x;
    e.y = 0;
    e.w = 200;
    e.h = 200;
    return e;
}

RawEvent down(double host, double x, double y) {
    RawEvent e = move(host, x, y);
    e.type = Kind::down;
    e.button = "left";
    return e;
}

// The fractional size shows that the log cuts to whole pixels: 1920.9 becomes 1920, where rounding
// would give 1921.
EventLog build(const std::vector<RawEvent>& events, const RecordingTiming& timing, double duration = 60,
               const std::vector<RawRect>& rects = {}) {
    return EventLogBuilder::makeLog(events, rects, timing, duration, {1920.9, 1080.2}, {"system", "mic"});
}

// Tests compare these doubles exactly, which works because the log holds times rounded to
// milliseconds.
std::vector<double> times(const EventLog& log) {
    std::vector<double> out;
    for (const auto& e : log.events) out.push_back(e.t);
    return out;
}

void writeText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}
}  // namespace

TEST(EventLogBuilder, MovesEventsOntoTheMovieAxis) {
    RecordingTiming plain{10.0, {}, {}};
    auto log = build({move(10), move(12.3456)}, plain);
    // 12.3456 - 10 = 2.3456, kept to three decimals as 2.346.
    EXPECT_EQ(times(log), (std::vector<double>{0, 2.346}));
    EXPECT_EQ(log.videoWidth, 1920);
    EXPECT_EQ(log.videoHeight, 1080);
    EXPECT_TRUE(log.cursorInVideo);
    EXPECT_FALSE(log.cursors);
    EXPECT_FALSE(log.bubble);

    // One finished pause from 15 to 20 and another still open since 30. The event at 21 lands at
    // 21 - 10 - 5 = 6, and the one at 31 falls in the open pause and is dropped.
    RecordingTiming paused{10.0, {{15, 20}}, 30.0};
    auto p = build({move(14, 1), move(21, 3), move(31, 4)}, paused);
    EXPECT_EQ(times(p), (std::vector<double>{4, 6}));
}

TEST(EventLogBuilder, KeepsFiftyMillisecondsPastTheEnd) {
    RecordingTiming timing{0.0, {}, {}};
    // The limit is the duration plus 0.05 s: 60.04 is inside 60.05 and keeps its own time instead
    // of being clamped to 60, while 60.06 is out.
    EXPECT_EQ(times(build({move(60.04, 1), move(60.06, 2)}, timing, 60)), (std::vector<double>{60.04}));
    EXPECT_EQ(times(build({move(0.03, 1), move(0.06, 2)}, timing, 0)), (std::vector<double>{0.03}));
}

TEST(EventLogBuilder, WithoutFirstFrameOnlyTheFirstRectangleRemains) {
    std::vector<RawRect> rects{{5, 0, 0, 800, 600}, {7, 10, 10, 800, 600}};
    // With no start time nothing can be placed on the movie axis, so all events go. The first
    // rectangle is still usable because it is put at zero whatever its host time; the second has
    // no place.
    auto log = build({cursor(1, "c1"), move(2)}, RecordingTiming{}, 10, rects);
    EXPECT_TRUE(log.events.empty());
    EXPECT_EQ(log.captureRects, (std::vector<EventLog::CaptureRect>{{0, 0, 0, 800, 600}}));
}

TEST(EventLogBuilder, StateInForceAtTheFirstFrameIsCarriedToZero) {
    RecordingTiming timing{10.0, {}, {}};
    // Cursor, bubble and pointer position are carried separately, each with its latest value
    // before 10: c2 replaces c1, and the press at 9.9 supplies the position 300, 400. All three
    // land at 0, ahead of the first real event at 10.5 - 10 = 0.5.
    auto log = build({cursor(8, "c1"), cursor(9, "c2"), bubble(9.2, 50), move(9.5, 100, 200), down(9.9, 300, 400),
                      move(10.5, 310, 400)},
                     timing);
    ASSERT_EQ(log.events.size(), 4u);
    EXPECT_EQ(log.events[0].type, Kind::cursor);
    EXPECT_EQ(log.events[0].cursor, "c2");
    EXPECT_EQ(log.events[1].type, Kind::bubble);
    EXPECT_EQ(log.events[1].x, 50);
    // The last position, as a plain move: a click before the take is not replayed.
    EXPECT_EQ(log.events[2].type, Kind::move);
    EXPECT_EQ(log.events[2].x, 300);
    EXPECT_FALSE(log.events[2].button);
    EXPECT_EQ(times(log), (std::vector<double>{0, 0, 0, 0.5}));
}

TEST(EventLogBuilder, StateChangedDuringAPauseShowsWhenItEnds) {
    RecordingTiming timing{10.0, {{15, 20}}, {}};
    // The pause covers movie time 5, since 15 - 10 = 5. The expected log is c1 at 1, the move at
    // 2, then c2 and position 7, 7 at 5, and the last move at 25 - 10 - 5 = 10.
    auto log = build({cursor(11, "c1"), move(12, 5, 5), cursor(16, "c1"), cursor(17, "c2"), move(18, 5, 5),
                      move(19, 7, 7), move(25, 8, 8)},
                     timing);
    // c1 again inside the pause is no change; c2 and the new position land at 5 s.
    ASSERT_EQ(log.events.size(), 5u);
    EXPECT_EQ(log.events[2].cursor, "c2");
    EXPECT_EQ(log.events[2].t, 5);
    EXPECT_EQ(log.events[3].x, 7);
    EXPECT_EQ(log.events[3].t, 5);
    EXPECT_EQ(log.events[4].t, 10);

    // Nothing from the pause in progress is carried: the movie ends there.
    RecordingTiming open{10.0, {}, 15.0};
    // Only the move at 11 survives; the cursor change at 16 comes after the open pause began at
    // 15.
    EXPECT_EQ(build({move(11), cursor(16, "c9")}, open).events.size(), 1u);
}

TEST(EventLogBuilder, CaptureRectanglesFromTheFirstFrameOn) {
    RecordingTiming timing{10.0, {{15, 20}}, {}};
    // The rectangle from host time 5 was in force at the first frame and so starts at 0. Those at
    // 17 and 18 share the pause, so only the later one appears, at 5; the one at 25 gives 25 - 10
    // - 5 = 10.
    std::vector<RawRect> rects{{5, 0, 0, 100, 100}, {17, 1, 1, 100, 100}, {18, 2, 2, 100, 100}, {25, 3, 3, 100, 100}};
    auto log = build({}, timing, 60, rects);
    // The change inside the pause applies where the pause ends (the last of
    // several); before, it was lost.
    EXPECT_EQ(log.captureRects,
              (std::vector<EventLog::CaptureRect>{{0, 0, 0, 100, 100}, {5, 2, 2, 100, 100}, {10, 3, 3, 100, 100}}));

    // No rectangle is known at the first frame here, so the earliest one is repeated at 0 and also
    // keeps its own entry at 12 - 10 = 2. The movie thus has a rectangle from its first moment.
    std::vector<RawRect> later{{12, 4, 4, 100, 100}, {13, 5, 5, 100, 100}};
    auto l = build({}, timing, 60, later);
    EXPECT_EQ(l.captureRects,
              (std::vector<EventLog::CaptureRect>{{0, 4, 4, 100, 100}, {2, 4, 4, 100, 100}, {3, 5, 5, 100, 100}}));
}

class EventLogRecovery : public ::testing::Test {
protected:
    // Must stay declared before folder, whose initializer reads it.
    test::TempDir dir;
    fs::path folder = dir / "Take.kivo";
    void SetUp() override { fs::create_directories(folder); }
    fs::path at(const char* name) const { return folder / name; }
    // True while at least one of the three is left, so a false result proves that all of them are
    // gone.
    bool partialsLeft() const {
        return fs::exists(at(ProjectFiles::eventsPartialFile)) || fs::exists(at(ProjectFiles::rectsPartialFile)) ||
               fs::exists(at(ProjectFiles::timingPartialFile));
    }
};

TEST_F(EventLogRecovery, RebuildsFromEveryLineThatDecodes) {
    TakeFiles::saveTiming({10.0, {}, {}}, {}, folder);
    // One JSON object a line. The blank line and the last line, cut off in the middle of a key,
    // are skipped without costing the two good events.
    writeText(at(ProjectFiles::eventsPartialFile),
              move(11, 1, 1).encoded() + "\n\n" + move(12, 2, 2).encoded() + "\n{\"host\":13,\"ty");
    writeText(at(ProjectFiles::rectsPartialFile), RawRect::encodeList({{10, 0, 0, 640, 480}}));
    // The bubble's look has a file of its own; recover() copies it into the log but does not
    // delete it, as it is not a partial file.
    EventLog::BubbleInfo info{"circle", "#FACC15", "normal", 1, 2, 200, 200};
    writeText(at(ProjectFiles::bubbleFile), Json::compact(info.toJson()));

    ASSERT_TRUE(EventLogBuilder::recover(folder, 30, {1280, 720}, {"system"}));
    auto log = EventLog::load(at(ProjectFiles::eventsFile));
    ASSERT_TRUE(log);
    EXPECT_EQ(times(*log), (std::vector<double>{1, 2}));
    // A recovered log says the pointer is not in the video, unlike the logs makeLog() returned
    // above.
    EXPECT_FALSE(log->cursorInVideo);
    EXPECT_FALSE(log->cursors);  // no cursors/cursors.json: key left out
    EXPECT_EQ(log->bubble, info);
    EXPECT_EQ(log->captureRects.size(), 1u);
    EXPECT_FALSE(partialsLeft());
    EXPECT_TRUE(fs::exists(at(ProjectFiles::bubbleFile)));
}

// A missing event file is no failure: timing is there, so an empty log with its rectangle is saved
// and the partial files are removed.
TEST_F(EventLogRecovery, WithoutEventLinesTheLogIsEmpty) {
    TakeFiles::saveTiming({10.0, {}, {}}, {}, folder);
    writeText(at(ProjectFiles::rectsPartialFile), RawRect::encodeList({{10, 0, 0, 640, 480}}));
    EXPECT_TRUE(EventLogBuilder::recover(folder, 30, {1280, 720}, {}));
    auto log = EventLog::load(at(ProjectFiles::eventsFile));
    ASSERT_TRUE(log);
    EXPECT_TRUE(log->events.empty());
    EXPECT_EQ(log->captureRects.size(), 1u);
    EXPECT_FALSE(partialsLeft());
}

TEST_F(EventLogRecovery, WithoutReadableTimingEveryPartialFileStays) {
    const std::string lines = move(2).encoded() + "\n";
    for (const char* timing : {R"({"start":1})", "{broken", ""}) {
        SCOPED_TRACE(timing);
        // Each round starts without a timing file, so one written by an earlier row can't hide the
        // case where none exists.
        fs::remove(at(ProjectFiles::timingPartialFile));
        if (*timing) writeText(at(ProjectFiles::timingPartialFile), timing);
        writeText(at(ProjectFiles::eventsPartialFile), lines);
        EXPECT_FALSE(EventLogBuilder::recover(folder, 30, {1280, 720}, {}));
        EXPECT_FALSE(fs::exists(at(ProjectFiles::eventsFile)));
        EXPECT_EQ(AtomicFile::read(at(ProjectFiles::eventsPartialFile)), lines) << "the event lines are intact";
        // A refused recovery neither deletes an unreadable timing file nor creates a missing one.
        EXPECT_EQ(fs::exists(at(ProjectFiles::timingPartialFile)), *timing != 0);
    }
}

TEST_F(EventLogRecovery, FailedSaveKeepsThePartialFiles) {
    TakeFiles::saveTiming({10.0, {}, {}}, {}, folder);
    writeText(at(ProjectFiles::eventsPartialFile), move(11).encoded() + "\n");
    // events.json cannot replace a folder of that name.
    fs::create_directories(at(ProjectFiles::eventsFile) / std::string("occupied"));
    EXPECT_FALSE(EventLogBuilder::recover(folder, 30, {1280, 720}, {}));
    EXPECT_TRUE(fs::exists(at(ProjectFiles::eventsPartialFile)));
    EXPECT_TRUE(fs::exists(at(ProjectFiles::timingPartialFile)));

    // With the obstacle gone, the same partial files are enough for a second attempt, which is why
    // a failed save must not touch them.
    fs::remove_all(at(ProjectFiles::eventsFile));
    EXPECT_TRUE(EventLogBuilder::recover(folder, 30, {1280, 720}, {}));
    EXPECT_FALSE(partialsLeft());
}

TEST(TakeFiles, RemovesOnlyThePartialFiles) {
    test::TempDir dir;
    for (const char* name : {ProjectFiles::eventsPartialFile, ProjectFiles::timingPartialFile, ProjectFiles::bubbleFile,
                             ProjectFiles::cameraFile})
        writeText(dir / name, "x");
    TakeFiles::removePartials(dir.path());  // rects.partial.json is missing: the others still go
    EXPECT_FALSE(fs::exists(dir / ProjectFiles::eventsPartialFile));
    EXPECT_FALSE(fs::exists(dir / ProjectFiles::timingPartialFile));
    EXPECT_TRUE(fs::exists(dir / ProjectFiles::bubbleFile));
    EXPECT_TRUE(fs::exists(dir / ProjectFiles::cameraFile));
}

TEST(TakeFiles, StopWritesTheLogAndThenCleansUp) {
    test::TempDir dir;
    TakeFiles::saveTiming({1.0, {{2, 3}}, {}}, {}, dir.path());
    EXPECT_EQ(TakeFiles::readTiming(dir.path()), (RecordingTiming{1.0, {{2, 3}}, {}}));
    EventLog log;
    // A list that is set but empty differs from one that is not set: the first is written as an
    // empty array, the second leaves the key out.
    log.cursors = std::vector<EventLog::CursorShape>{};
    log.cursorInVideo = false;
    // Writing the log also removes the partial files, so the timing saved above must be gone
    // afterwards.
    ASSERT_TRUE(TakeFiles::writeEventLog(log, dir.path()));
    EXPECT_FALSE(fs::exists(dir / ProjectFiles::timingPartialFile));
    // A stop that saw no pointer shape still writes an empty list.
    EXPECT_NE(AtomicFile::read(dir / ProjectFiles::eventsFile)->find(R"("cursors":[])"), std::string::npos);
}
