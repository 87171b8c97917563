/*
 * Checks the arithmetic that turns edit times into timeline pixels, labels and preview
 * coordinates, by calling free functions with plain values and comparing the results with
 * hand-worked numbers. Two time bases run through it: recording seconds, in which segments, zooms
 * and events are stored, and output seconds, which remain after cuts and speed changes. Pixel
 * positions are output seconds times a pixels-per-second scale, often 10 here so that the sums
 * stay easy. Tests that need cuts build on one small two-clip project, and the fixture fixes the
 * locale before each test so that number texts compare exactly.
 */
#include <gtest/gtest.h>

#include <QLocale>

#include "editor_ui/TimelineGeometry.h"

using namespace kivo;
namespace TG = kivo::TimelineGeometry;

namespace {

// Start and end are recording seconds; the clip's output length is (end - start) / speed, so 20 to
// 30 at speed 2 plays for 5 s.
EditProject::Segment segment(std::string id, double start, double end, double speed = 1) {
    EditProject::Segment s;
    s.id = std::move(id);
    s.start = start;
    s.end = end;
    s.speed = speed;
    return s;
}

EditProject::Zoom zoom(std::string id, double start, double end) {
    EditProject::Zoom z;
    z.id = std::move(id);
    z.start = start;
    z.end = end;
    z.scale = 2;
    return z;
}

// Two clips: 0…10 s at speed 1 and 20…30 s at speed 2 (output 0…10, 10…15).
EditProject cutProject() {
    // Both lists are replaced, so the expected values don't depend on what make(30) puts in them.
    EditProject p = EditProject::make(30);
    p.segments = {segment("A", 0, 10), segment("B", 20, 30, 2)};
    p.zooms.clear();
    return p;
}

class TimelineGeometryTest : public ::testing::Test {
protected:
    // The default locale is process-wide; without this, a machine set to a comma decimal separator
    // could produce different number texts.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

}  // namespace

TEST_F(TimelineGeometryTest, ScaleFillsTheWidthAtEveryZoomLevel) {
    struct Row {
        double width, duration, pps;
    };
    for (const Row& row : std::vector<Row>{
             {700, 10, 70},
             {350, 10, 35},
             {1000, 0, 10000},  // no segments: drawn as 0.1 s
             {0, 10, 0.1},      // no room still gives a positive scale
             {1208, 3725, 1208.0 / 3725},
         }) {
        const double pps = TG::pixelsPerSecond(row.width, row.duration);
        EXPECT_NEAR(pps, row.pps, 1e-9) << row.width << " px, " << row.duration << " s";
        // Time to x and back: the end of the output lands on the right edge.
        EXPECT_NEAR(TG::displayedDuration(row.duration) * pps, std::max(row.width, 1.0), 1e-9);
        // The playhead's x is one pixel left of its time's position: at 70 px/s, 5 s is at 350 and
        // the playhead at 349.
        EXPECT_NEAR(TG::playheadX(row.duration / 2, pps) + 1, row.duration / 2 * pps, 1e-9);
    }
}

TEST_F(TimelineGeometryTest, TickStepIsTheFirstAtLeastSeventyPixelsApart) {
    struct Row {
        double pps, step;
    };
    // 140 px/s times 0.5 s is exactly 70 px and is accepted, while 139.9 gives 69.95 and moves on
    // to 1 s. The last row gets 600 although that is only 6 px, because the list of steps ends
    // there.
    for (const Row& row : std::vector<Row>{
             {140, 0.5},
             {139.9, 1},
             {70, 1},
             {35, 2},
             {14, 5},
             {7, 10},
             {4.7, 15},
             {2.4, 30},
             {1.2, 60},
             {0.6, 120},
             {0.24, 300},
             {0.2, 600},
             {0.01, 600},
         }) {
        EXPECT_EQ(TG::tickStep(row.pps), row.step) << row.pps;
    }
}

TEST_F(TimelineGeometryTest, TicksRunUpToAndIncludingTheDuration) {
    const auto ticks = TG::tickTimes(10, TG::tickStep(70));
    ASSERT_EQ(ticks.size(), 11u);
    EXPECT_EQ(TG::tickLabel(ticks.front()), "0:00");
    EXPECT_EQ(TG::tickLabel(ticks.back()), "0:10");
    EXPECT_EQ(TG::tickTimes(10, TG::tickStep(35)).size(), 6u);  // every 2 s
    // Accumulated steps that land a hair past the end still count.
    EXPECT_EQ(TG::tickTimes(0.3 * 3, 0.3).size(), 4u);
    EXPECT_TRUE(TG::tickTimes(5, 0).empty());
}

TEST_F(TimelineGeometryTest, TickLabelsRoundToWholeSecondsHalvesToEven) {
    struct Row {
        double t;
        const char* label;
    };
    // Rounding comes before the split into minutes, so 59.6 becomes 1:00 and not 0:60. Minutes
    // never roll over into hours, and negative times show as zero.
    for (const Row& row : std::vector<Row>{
             {0, "0:00"},
             {0.5, "0:00"},
             {1.5, "0:02"},
             {2.5, "0:02"},
             {5, "0:05"},
             {90, "1:30"},
             {3660, "61:00"},
             {59.6, "1:00"},
             {-3, "0:00"},
         }) {
        EXPECT_EQ(TG::tickLabel(row.t), row.label) << row.t;
    }
}

TEST_F(TimelineGeometryTest, ClockCutsToTenths) {
    struct Row {
        double t;
        const char* text;
    };
    // The 5.3 row guards against binary error: taking off the whole seconds first leaves 0.2999…,
    // which would cut to 2 tenths. Negative and NaN times both read as zero.
    for (const Row& row : std::vector<Row>{
             {0, "0:00.0"},
             {65.37, "1:05.3"},
             {3725, "62:05.0"},
             {5.3, "0:05.3"},
             {59.99, "0:59.9"},
             {-1, "0:00.0"},
             {std::nan(""), "0:00.0"},
         }) {
        EXPECT_EQ(TG::clock(row.t), row.text) << row.t;
    }
    EXPECT_EQ(TG::timeReadout(65.37, 3725), "1:05.3 / 62:05.0");
}

TEST_F(TimelineGeometryTest, NumberTexts) {
    EXPECT_EQ(TG::speedText(1), "1×");
    EXPECT_EQ(TG::speedText(1.5), "1.5×");
    EXPECT_EQ(TG::zoomScaleText(2), "2.0×");
    EXPECT_EQ(TG::zoomScaleText(1.8), "1.8×");
    std::vector<QString> titles;
    for (const auto& item : TG::speedItems()) titles.push_back(item.title);
    EXPECT_EQ(titles, (std::vector<QString>{"0.5×", "1× (normal)", "1.25×", "1.5×", "2×", "3×", "4×"}));

    struct Row {
        double value;
        const char* whole;     // halves away from zero
        const char* progress;  // truncated
    };
    // 0.29 * 100 is slightly below 29 in floating point, so plain truncation would show 28%. The
    // 0.999 row keeps export progress from showing 100% early.
    for (const Row& row : std::vector<Row>{
             {0, "0%", "0%"},
             {0.005, "1%", "0%"},
             {0.125, "13%", "12%"},
             {0.2, "20%", "20%"},
             {0.29, "29%", "29%"},
             {0.999, "100%", "99%"},
             {1, "100%", "100%"},
         }) {
        EXPECT_EQ(TG::percentText(row.value), row.whole) << row.value;
        EXPECT_EQ(TG::exportPercentText(row.value), row.progress) << row.value;
    }
}

TEST_F(TimelineGeometryTest, SpeedLabelFollowsSelectionThenPlayhead) {
    // The times passed below are output seconds, so 12 falls in clip B, which covers 10 to 15. An
    // id that matches no segment falls back to the clip under the playhead.
    const EditProject p = cutProject();
    EXPECT_EQ(TG::labelSpeed(p, std::string("A"), 12), 1);    // selection wins
    EXPECT_EQ(TG::labelSpeed(p, std::nullopt, 12), 2);        // under the playhead
    EXPECT_EQ(TG::labelSpeed(p, std::nullopt, 15), 2);        // end of output: last clip
    EXPECT_EQ(TG::labelSpeed(p, std::string("gone"), 3), 1);  // stale selection
    EditProject empty = p;
    empty.segments.clear();
    EXPECT_EQ(TG::labelSpeed(empty, std::nullopt, 0), 1);
}

TEST_F(TimelineGeometryTest, ClipWidthsFollowSpeed) {
    const auto clips = TG::clips(cutProject(), 10);
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_DOUBLE_EQ(clips[0].x, 0);
    EXPECT_DOUBLE_EQ(clips[0].width, 100);
    // The drawn box is 2 px narrower than the clip's span, but never below 2 px: the 0.01 s clip
    // further down spans just 0.1 px.
    EXPECT_DOUBLE_EQ(clips[0].boxWidth, 98);
    EXPECT_DOUBLE_EQ(clips[1].x, 100);
    EXPECT_DOUBLE_EQ(clips[1].width, 50);  // 10 s of recording at 2×
    EditProject tiny = cutProject();
    tiny.segments = {segment("T", 0, 0.01)};
    EXPECT_DOUBLE_EQ(TG::clips(tiny, 10)[0].boxWidth, 2);
}

TEST_F(TimelineGeometryTest, ChipsSitAtOutputPositionsAndHideInsideCuts) {
    EditProject p = cutProject();
    // Zoom times are recording seconds. For "across-cut", 24 s is 4 s into clip B, so it ends at
    // output 10 + 4 / 2 = 12, giving x 80 and width 40. "short" comes to 0.01 px and gets no chip.
    p.zooms = {
        zoom("inside-first", 2, 5),  // output 2…5
        zoom("in-cut", 12, 18),      // wholly cut away
        zoom("across-cut", 8, 24),   // output 8…12
        zoom("short", 3, 3.001),     // 8 px minimum box
        zoom("overlap", 4, 6),       // overlaps the first: both drawn
    };
    const auto chips = TG::chips(p, 10);
    std::vector<std::string> ids;
    // A chip refers to its zoom by index, so it is valid only against the list it was made from.
    // Chips keep that list's order, not time order: "overlap" starts before "across-cut" but comes
    // last.
    for (const auto& chip : chips) ids.push_back(p.zooms[chip.zoom].id);
    EXPECT_EQ(ids, (std::vector<std::string>{"inside-first", "across-cut", "overlap"}));
    EXPECT_DOUBLE_EQ(chips[0].x, 20);
    EXPECT_DOUBLE_EQ(chips[0].width, 30);
    EXPECT_DOUBLE_EQ(chips[1].x, 80);
    EXPECT_DOUBLE_EQ(chips[1].width, 40);

    p.zooms = {zoom("narrow", 3, 3.4)};  // 0.4 s at 10 px/s
    const auto narrow = TG::chips(p, 10);
    ASSERT_EQ(narrow.size(), 1u);
    // The width stays true to the time span; only the drawn box is widened to the minimum.
    EXPECT_DOUBLE_EQ(narrow[0].width, 4);
    EXPECT_DOUBLE_EQ(narrow[0].boxWidth, 8);
}

TEST_F(TimelineGeometryTest, ClickMarkersOnlyForKeptNonRightPresses) {
    EventLog log;
    auto press = [](double t, std::optional<std::string> button, EventLog::Event::Kind kind) {
        EventLog::Event e;
        e.t = t;
        e.type = kind;
        e.button = std::move(button);
        return e;
    };
    using K = EventLog::Event::Kind;
    log.events = {press(1, "left", K::down), press(2, "right", K::down), press(3, std::nullopt, K::down),
                  press(4, "left", K::up),   press(15, "left", K::down), press(22, "other", K::down)};
    // Markers sit 2 px left of the press, so 1 s gives 10 - 2 = 8. The release and the press at 15
    // s, inside the cut, are dropped, while a press with no button recorded counts.
    const auto markers = TG::clickMarkers(cutProject(), log, 10);
    EXPECT_EQ(markers, (std::vector<double>{8, 28, 108}));  // 22 s of recording is output 11 s
}

TEST_F(TimelineGeometryTest, FilmstripTiles) {
    // A tile covers up to 80 px, and a partly filled one counts as whole. Even a zero-width clip
    // gets one tile.
    EXPECT_EQ(TG::tileCount(81), 2);
    EXPECT_EQ(TG::tileCount(80), 1);
    EXPECT_EQ(TG::tileCount(10), 1);
    EXPECT_EQ(TG::tileCount(0), 1);
    const auto clip = segment("B", 20, 30, 2);
    // At 40 px/s an 80 px tile spans 2 s of output, so the centres lie 1 s and 3 s in. Speed 2
    // doubles these to recording offsets, giving 22 and 26.
    EXPECT_DOUBLE_EQ(TG::tileSourceTime(clip, 0, 40), 20 + 1 * 2);  // centre of tile 0 is 1 s of output in
    EXPECT_DOUBLE_EQ(TG::tileSourceTime(clip, 1, 40), 20 + 3 * 2);
}

TEST_F(TimelineGeometryTest, PreviewFitsAndMapsClicks) {
    // Width is the tighter limit: 800 / 1920 is less than 600 / 1080. The picture is therefore 450
    // high, and the spare 150 is split evenly above and below.
    const auto fit = TG::fitPreview({800, 600}, {1920, 1080});
    EXPECT_NEAR(fit.picture.width(), 800, 1e-9);
    EXPECT_NEAR(fit.picture.height(), 450, 1e-9);
    EXPECT_NEAR(fit.picture.top(), 75, 1e-9);
    // Points are relative to the picture's corner, not the view's, and y is flipped: the canvas
    // origin is at the bottom left.
    const QPointF topLeft = TG::canvasPoint({0, 0}, fit.scale, 1080);
    EXPECT_NEAR(topLeft.x(), 0, 1e-9);
    EXPECT_NEAR(topLeft.y(), 1080, 1e-9);
    const QPointF bottomRight = TG::canvasPoint({800, 450}, fit.scale, 1080);
    EXPECT_NEAR(bottomRight.x(), 1920, 1e-9);
    EXPECT_NEAR(bottomRight.y(), 0, 1e-9);

    const auto empty = TG::fitPreview({800, 600}, {0, 0});  // no division by zero
    EXPECT_TRUE(std::isfinite(empty.scale));
    EXPECT_EQ(empty.picture.size(), QSizeF(0, 0));
}

TEST_F(TimelineGeometryTest, TimelineIsTallerWithACameraLane) {
    // Only the difference is pinned, so the base height can change without touching this test.
    EXPECT_EQ(TG::height(true) - TG::height(false), 26);
}
