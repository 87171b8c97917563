/*
 * Fixes the format and the rules of the recorded event log, of the raw events and rectangles in
 * their own JSON forms, and of the folder beside a movie. Format tests start from one example line
 * and either expect the same bytes back or damage it in a single place. The query tests build
 * small logs by hand and ask which capture rectangle holds at a time, where a point lies inside
 * it, and what remains after trimming. Times in a log are seconds from its start, which is why
 * trimming has to shift them.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "doubles/TempDir.h"
#include "model/EventLog.h"
#include "model/ProjectFiles.h"
#include "model/RawEvent.h"
#include "platform/AtomicFile.h"

using namespace kivo;
using Kind = EventLog::Event::Kind;

namespace {
// The short display take of the format's own example, as one line.
constexpr const char* kExample =
    R"({"audioTracks":["system","mic"],"captureRects":[{"height":1080,"t":0,"width":1920,"x":0,"y":0}],)"
    R"("cursorInVideo":false,"cursors":[{"height":32,"hotX":4,"hotY":4,"id":"c1","width":32}],"duration":4.5,)"
    R"("events":[{"cursor":"c1","t":0.017,"type":"cursor"},{"t":0.017,"type":"move","x":812,"y":455},)"
    R"({"button":"left","t":1.204,"type":"down","x":812,"y":455},{"button":"left","t":1.311,"type":"up","x":812,"y":455}],)"
    R"("version":1,"videoHeight":2160,"videoWidth":3840})";

EventLog::Event ev(double t, Kind kind) {
    EventLog::Event e;
    e.t = t;
    e.type = kind;
    return e;
}

// Only the time and x tell these rectangles apart in the tests; y is 0 and the height 100
// throughout.
EventLog::CaptureRect rect(double t, double x, double w = 100) {
    return {t, x, 0, w, 100};
}
}  // namespace

TEST(EventLog, ExampleReadsAndWritesBackByteForByte) {
    EventLog log = EventLog::decode(kExample);
    EXPECT_EQ(log.events.size(), 4u);
    EXPECT_EQ(log.events[2].button, "left");
    EXPECT_FALSE(log.bubble);
    ASSERT_TRUE(log.cursors);
    // This works because the example is already in the written form: sorted keys, no blanks, and
    // whole numbers without a decimal point, such as "t":0.
    EXPECT_EQ(log.encoded(), kExample);
}

TEST(EventLog, EveryKindAndOptionalRoundTrips) {
    EventLog log;
    // Fractions and negative positions are used on purpose, since a detour through integers would
    // change 16.5 or -200.5 and break the comparison.
    log.cursors = std::vector<EventLog::CursorShape>{{"c1", 16.5, 24, 3.25, 1}};
    log.bubble = EventLog::BubbleInfo{"heart", "none", "blur", -200.5, 40, 200, 200};
    log.captureRects = {rect(0, -1920)};
    int i = 0;
    for (Kind kind :
         {Kind::move, Kind::down, Kind::up, Kind::drag, Kind::scroll, Kind::key, Kind::cursor, Kind::bubble})
        log.events.push_back(ev(0.001 * ++i, kind));
    // Each event gets a value that its own kind writes: a position for the press, dx for the
    // scroll, keys for the key event. A value on the wrong kind would be left out of the JSON and
    // the logs would differ.
    log.events[1].x = 1.5;
    log.events[4].dx = -0.25;
    log.events[5].keys = "⇧⌘4";
    log.events[6].cursor = "c1";
    log.events[7].w = 200;
    log.duration = 12.345678;
    EXPECT_EQ(EventLog::decode(log.encoded()), log);
}

TEST(EventLog, KeyAndMoveEventsCarryOnlyTheirOwnKeys) {
    auto key = ev(1, Kind::key);
    key.keys = "↩";
    // An event object has room for every kind's fields, but only those of its kind are written. A
    // key event therefore carries no x and y, not even as zeros.
    EXPECT_EQ(Json::compact(key.toJson()), R"({"keys":"↩","t":1,"type":"key"})");
    auto move = ev(1.5, Kind::move);
    move.x = 3;
    move.y = 4.5;
    EXPECT_EQ(Json::compact(move.toJson()), R"({"t":1.5,"type":"move","x":3,"y":4.5})");
}

TEST(EventLog, ReadingFailsAsAWhole) {
    struct Case {
        const char* what;
        std::string from, to;
    };
    // Each row damages the example in one place.
    std::vector<Case> cases{
        {"missing captureRects", R"("captureRects":[{"height":1080,"t":0,"width":1920,"x":0,"y":0}],)", ""},
        {"missing version", R"("version":1,)", ""},
        {"fractional width", R"("videoWidth":3840)", R"("videoWidth":3840.5)"},
        {"string duration", R"("duration":4.5)", R"("duration":"4.5")"},
        {"bool as number", R"("duration":4.5)", R"("duration":true)"},
        {"unknown event type", R"("type":"move")", R"("type":"hover")"},
        {"event without t", R"({"t":0.017,"type":"move",)", R"({"type":"move",)"},
        {"rect without height", R"({"height":1080,"t":0,)", R"({"t":0,)"},
        {"shape without hotX", R"("hotX":4,)", ""},
        {"cursorInVideo as number", R"("cursorInVideo":false)", R"("cursorInVideo":0)"},
        {"button of the wrong type", R"("button":"left","t":1.204)", R"("button":1,"t":1.204)"},
        {"audio track not text", R"(["system","mic"])", R"(["system",2])"},
        {"cut short", R"(,"videoWidth":3840})", R"(,"videoWidth":38)"},
    };
    for (const auto& c : cases) {
        std::string text = kExample;
        auto at = text.find(c.from);
        // If the example is ever changed, a row whose text no longer occurs stops here instead of
        // decoding an undamaged log.
        ASSERT_NE(at, std::string::npos) << c.what;
        text.replace(at, c.from.size(), c.to);
        EXPECT_THROW(EventLog::decode(text), JsonError) << c.what;
    }
    // Optional parts may be missing; unknown keys are ignored; any integer version.
    std::string lean = kExample;
    lean.replace(lean.find(R"("cursors":)"),
                 std::string(R"("cursors":[{"height":32,"hotX":4,"hotY":4,"id":"c1","width":32}],)").size(),
                 R"("extra":{"a":1},)");
    // 11 is the length of "version":1 with its quotes, so just that pair is replaced.
    lean.replace(lean.find(R"("version":1)"), 11, R"("version":7)");
    EventLog log = EventLog::decode(lean);
    EXPECT_FALSE(log.cursors);
    EXPECT_FALSE(log.bubble);
    EXPECT_EQ(log.version, 7);
}

TEST(EventLog, CaptureRectInForce) {
    EventLog log;
    EXPECT_FALSE(log.captureRect(1));
    EXPECT_FALSE(log.normalized(1, 1, 1));
    // The rectangle in force is the last one whose time is not later than the time asked for, so
    // the list has to be in time order.
    log.captureRects = {rect(2, 10), rect(5, 20), rect(5, 30)};
    EXPECT_EQ(log.captureRect(0)->x(), 10);  // before every rectangle: the first
    EXPECT_EQ(log.captureRect(4.9)->x(), 10);
    EXPECT_EQ(log.captureRect(5)->x(), 30);  // equal times: the later one wins
    EXPECT_EQ(log.captureRect(99)->x(), 30);
}

TEST(EventLog, NormalizedIncludesEdgesOnly) {
    EventLog log;
    log.captureRects = {{0, 100, 50, 200, 100}};
    // The offset from the rectangle's corner is divided by its size: (300 - 100) / 200 = 1 and
    // (150 - 50) / 100 = 1. A point on any edge still counts as inside.
    EXPECT_EQ(log.normalized(300, 150, 0), QPointF(1, 1));
    EXPECT_EQ(log.normalized(100, 50, 0), QPointF(0, 0));
    EXPECT_EQ(log.normalized(200, 75, 0), QPointF(0.5, 0.25));
    EXPECT_FALSE(log.normalized(301, 150, 0));
    EXPECT_FALSE(log.normalized(200, 49, 0));
    log.captureRects = {{0, 0, 0, 0, 100}};
    // A rectangle without width gives no point at all, although x = 0 lies on its edge, because
    // the division would be 0 / 0.
    EXPECT_FALSE(log.normalized(0, 10, 0));
}

TEST(EventLog, TrimmedRebasesEventsAndRects) {
    EventLog log;
    log.duration = 10;
    log.cursors = std::vector<EventLog::CursorShape>{};
    for (double t : {1.5, 2.0, 5.0, 5.001}) log.events.push_back(ev(t, Kind::move));
    log.captureRects = {rect(0, 1), rect(3, 2), rect(6, 3)};
    // Both ends of the cut are included, so the events at 2.0 and 5.0 stay and become 0 and 3.
    EventLog cut = log.trimmed(2, 5);
    ASSERT_EQ(cut.events.size(), 2u);
    EXPECT_DOUBLE_EQ(cut.events[0].t, 0);
    EXPECT_DOUBLE_EQ(cut.events[1].t, 3);
    // The rectangle from time 0 is still in force at 2, so it is kept and moved to the new start.
    // Without it the first second of the cut would have the wrong area. The one from 3 moves to 1,
    // and the one from 6 is gone.
    EXPECT_EQ(cut.captureRects, (std::vector<EventLog::CaptureRect>{rect(0, 1), rect(1, 2)}));
    EXPECT_DOUBLE_EQ(cut.duration, 3);
    EXPECT_EQ(cut.cursors, log.cursors);
    EXPECT_EQ(log.events.size(), 4u);  // the original is unchanged

    // With no rectangle before the cut, the first one inside it keeps its shifted time of 1 and is
    // not pulled back to 0.
    log.captureRects = {rect(3, 2), rect(6, 3)};
    EXPECT_EQ(log.trimmed(2, 5).captureRects, (std::vector<EventLog::CaptureRect>{rect(1, 2)}));
}

TEST(EventLog, SavingTwiceGivesIdenticalBytesAndLoadsBack) {
    test::TempDir dir;
    EventLog log = EventLog::decode(kExample);
    log.save(dir / "a.json");
    log.save(dir / "b.json");
    EXPECT_EQ(AtomicFile::read(dir / "a.json"), AtomicFile::read(dir / "b.json"));
    EXPECT_EQ(EventLog::load(dir / "a.json"), log);
    AtomicFile::write(dir / "bad.json", "{");
    // Loading answers a damaged file and a missing one alike with nothing, while saving throws,
    // because a failed save means lost data. Saving a log doesn't create folders either.
    EXPECT_FALSE(EventLog::load(dir / "bad.json"));
    EXPECT_FALSE(EventLog::load(dir / "missing.json"));
    EXPECT_THROW(log.save(dir / "no/such/folder/events.json"), FileError);
}

TEST(RawEvent, LineAndRectListForms) {
    RawEvent e;
    // A raw event is stamped with "host" instead of "t", and the stamp is required on reading.
    e.host = 604.25;
    e.x = 812;
    e.y = 455;
    EXPECT_EQ(e.encoded(), R"({"host":604.25,"type":"move","x":812,"y":455})");
    EXPECT_EQ(RawEvent::fromJson(Json::parse(e.encoded())), e);
    EXPECT_THROW(RawEvent::fromJson(Json::parse(R"({"type":"move"})")), JsonError);

    std::vector<RawRect> rects{{1.5, 0, 0, 1920, 1080}, {2, -5, 10, 800, 600}};
    EXPECT_EQ(RawRect::decodeList(RawRect::encodeList(rects)), rects);
    EXPECT_THROW(RawRect::decodeList(R"([{"host":1,"x":0,"y":0,"width":1}])"), JsonError);
}

TEST(ProjectFiles, FolderBesideTheMovieIsCreatedOnDemand) {
    test::TempDir dir;
    auto movie = dir / "KIVO 2025-03-04 at 10.15.30.mp4";
    // folder() only works out the path. Just the last extension is replaced, so the dots in the
    // time stay in the name.
    auto folder = ProjectFiles::folder(movie);
    EXPECT_EQ(folder, dir / "KIVO 2025-03-04 at 10.15.30.kivo");
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_EQ(ProjectFiles::ensureFolder(movie), folder);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    // Missing parent folders are created as well, and the movie itself doesn't have to exist.
    EXPECT_EQ(ProjectFiles::ensureFolder(dir / "deep/er/x.mov"), dir / "deep/er/x.kivo");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "deep/er/x.kivo"));
}
