/*
 * Checks how CapturePlan::make turns a chosen source and a list of displays and windows into a
 * content filter, an optional crop and rectangles in desktop coordinates. The helpers build one
 * fixed desktop and a choice over it, so each test sets only the fields it is about. A source that
 * isn't in the list, or a list without displays, has to end in a RecorderError.
 */
#include <gtest/gtest.h>

#include "platform/RecorderError.h"
#include "take/CapturePlan.h"

using namespace kivo;

namespace {

DisplayInfo screen(uint32_t id, QRectF frame) {
    DisplayInfo d;
    d.id = id;
    d.frame = frame;
    d.pixelSize = frame.size().toSize();
    return d;
}

WindowInfo win(uint32_t id, QRectF frame) {
    WindowInfo w;
    w.id = id;
    w.frame = frame;
    w.onScreen = true;
    return w;
}

// Two displays side by side: 11 covers x from 0 to 1920 and 22 from 1920 to 3200. Only on 22 do
// local and desktop coordinates differ, so a mix-up of the two shows there. Window 600 reaches
// across the border between them.
ShareableContent desktop() {
    ShareableContent content;
    content.displays = {screen(11, QRectF(0, 0, 1920, 1080)), screen(22, QRectF(1920, 0, 1280, 1024))};
    content.windows = {win(500, QRectF(100.5, 50.4, 800, 600)), win(600, QRectF(1800, 900, 400, 300)),
                       win(700, QRectF(2000, 100, 300, 200)), win(900, QRectF(40, 40, 200, 200))};
    return content;
}

PlanChoice choose(PlanChoice::Source source, uint32_t id = 0) {
    PlanChoice choice;
    choice.source = source;
    choice.id = id;
    // The 0 must not reach the filter: a display take is expected to exclude 41 and 42 only.
    choice.excludedWindowIDs = {0, 41, 42};
    // Not among the desktop's windows, yet a window take is expected to include it.
    choice.overlayWindowID = 77;
    return choice;
}

}  // namespace

TEST(CapturePlan, DisplayTakeCapturesTheDisplayWithoutOurWindows) {
    const CapturePlan plan = CapturePlan::make(desktop(), choose(PlanChoice::Source::display, 22));
    EXPECT_EQ(plan.filter.kind, ContentFilter::Kind::display);
    EXPECT_EQ(plan.filter.displayID, 22u);
    EXPECT_EQ(plan.filter.excludedWindows, (std::vector<uint32_t>{41, 42}));
    // A whole display needs no crop, so the optional stays empty.
    EXPECT_FALSE(plan.sourceRect);
    EXPECT_EQ(plan.globalRect, QRectF(1920, 0, 1280, 1024));
    EXPECT_EQ(plan.displayFrame, QRectF(1920, 0, 1280, 1024));
}

TEST(CapturePlan, NoChosenSourceCapturesTheFirstDisplay) {
    const CapturePlan plan = CapturePlan::make(desktop(), choose(PlanChoice::Source::none));
    EXPECT_EQ(plan.filter.displayID, 11u);
    EXPECT_EQ(plan.globalRect, QRectF(0, 0, 1920, 1080));
}

TEST(CapturePlan, AreaIsCroppedOnItsDisplayAndPlacedGlobally) {
    PlanChoice choice = choose(PlanChoice::Source::area, 22);
    // Measured from the display's own corner, not the desktop's. The crop keeps these numbers,
    // while the global rectangle adds the origin of display 22: 1920 + 100 = 2020 across, 0 + 200
    // = 200 down.
    choice.area = QRectF(100, 200, 640, 360);
    const CapturePlan plan = CapturePlan::make(desktop(), choice);
    EXPECT_EQ(plan.filter.displayID, 22u);
    EXPECT_EQ(plan.sourceRect, QRectF(100, 200, 640, 360));
    EXPECT_EQ(plan.globalRect, QRectF(2020, 200, 640, 360));
}

TEST(CapturePlan, WindowTakeCropsToTheVisiblePartOfItsDisplay) {
    struct Row {
        uint32_t window;
        uint32_t display;
        QRectF crop;
        QRectF global;
    };
    const Row rows[] = {
        // Half points round away from zero, each value on its own.
        {500, 11, QRectF(101, 50, 800, 600), QRectF(101, 50, 800, 600)},
        // Centre on the first display, running off its right and bottom edges.
        {600, 11, QRectF(1800, 900, 120, 180), QRectF(1800, 900, 120, 180)},
        // On the second display: measured from its origin.
        {700, 22, QRectF(80, 100, 300, 200), QRectF(2000, 100, 300, 200)},
    };
    // Worked through: window 500 starts at 100.5, 50.4 and is placed at 101, 50. Window 600 keeps
    // 1920 − 1800 = 120 of its 400 width and 1080 − 900 = 180 of its 300 height. Window 700 is
    // cropped from 2000 − 1920 = 80.
    for (const Row& row : rows) {
        const CapturePlan plan = CapturePlan::make(desktop(), choose(PlanChoice::Source::window, row.window));
        EXPECT_EQ(plan.filter.kind, ContentFilter::Kind::displayWindows) << row.window;
        EXPECT_EQ(plan.filter.displayID, row.display) << row.window;
        // Vectors compare in order, so the chosen window has to come before the overlay.
        EXPECT_EQ(plan.filter.includedWindows, (std::vector<uint32_t>{row.window, 77})) << row.window;
        EXPECT_EQ(plan.sourceRect, row.crop) << row.window;
        EXPECT_EQ(plan.globalRect, row.global) << row.window;
    }
}

TEST(CapturePlan, GoneSourcesAreReportedWithTheirSentence) {
    const std::string gone = "The screen or window you picked is no longer available.";
    for (const PlanChoice& choice : {choose(PlanChoice::Source::display, 99), choose(PlanChoice::Source::window, 99),
                                     choose(PlanChoice::Source::area, 99)}) {
        try {
            CapturePlan::make(desktop(), choice);
            // Reached only when make returns; without it a plan made for a missing source would
            // pass unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const RecorderError& e) {
            EXPECT_EQ(e.what(), gone);
        }
    }
    // With no source chosen the plan falls back to the first display, and an empty list has none
    // to give.
    EXPECT_THROW(CapturePlan::make(ShareableContent{}, choose(PlanChoice::Source::none)), RecorderError);
}

TEST(CapturePlan, CameraOnlyTakeRecordsTheBubbleWindowAlone) {
    PlanChoice choice = choose(PlanChoice::Source::display, 11);
    // Outranks the chosen display 11: the plan holds the bubble window alone, and both rectangles
    // are that window's frame.
    choice.camOnly = true;
    choice.bubbleWindowID = 900;
    const CapturePlan plan = CapturePlan::make(desktop(), choice);
    EXPECT_EQ(plan.filter.kind, ContentFilter::Kind::window);
    EXPECT_EQ(plan.filter.includedWindows, (std::vector<uint32_t>{900}));
    EXPECT_EQ(plan.globalRect, QRectF(40, 40, 200, 200));
    EXPECT_EQ(plan.displayFrame, QRectF(40, 40, 200, 200));

    // No window has the ID 0, and the error has a sentence of its own, not the one for a picked
    // source that is gone.
    choice.bubbleWindowID = 0;
    try {
        CapturePlan::make(desktop(), choice);
        ADD_FAILURE() << "no error";
    } catch (const RecorderError& e) {
        EXPECT_STREQ(e.what(), "The video file couldn't be written: the camera window isn't on screen");
    }
}
