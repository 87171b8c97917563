/*
 * Runs the editing functions on small hand-made projects and compares the resulting segments and
 * zooms with worked numbers. Each test starts from a fresh project, and the functions change it or
 * a zoom in place, so later checks in a test often build on earlier edits. The cases sit mostly at
 * the limits: the timeline's ends, neighbouring segments, shortest lengths and ids that don't
 * exist.
 */
#include <gtest/gtest.h>

#include "editor/ProjectEdits.h"

namespace kivo {
namespace {

using Layout = CameraStyle::Layout;

EditProject timeline(double end) {
    EditProject p = EditProject::make(end);
    // Cleared so that the camera tests hold only the segments they set themselves, whatever make()
    // puts there.
    p.cameraSegments.clear();
    return p;
}

TEST(ProjectEdits, NewCameraChangesStopAtTheNextChangeAndTheTimeline) {
    struct Case {
        const char* what;
        double timelineEnd;
        std::vector<CameraSegment> existing;
        double t;
        std::optional<double> end;
    };
    // With t at 10, the end is the earliest of 15, the next change and the timeline's end. A
    // change at 10.3 is too close to count, so that case still gives 15 and overlaps it;
    // addCameraSegment has to settle such overlaps. When too little time is left, as with 0.4 s,
    // there is no end at all.
    const std::vector<Case> cases = {
        {"at most 5 s", 60, {}, 10, 15},
        {"up to a change at 12 s", 60, {{"C", 12, 14, Layout::side}}, 10, 12},
        {"a change only 0.3 s on does not stop it", 60, {{"C", 10.3, 20, Layout::side}}, 10, 15},
        {"the timeline ends at 11.2 s", 11.2, {}, 10, 11.2},
        {"0.4 s before the end adds nothing", 10.4, {}, 10, std::nullopt},
    };
    for (const auto& c : cases) {
        EditProject p = timeline(c.timelineEnd);
        p.cameraSegments = c.existing;
        EXPECT_EQ(ProjectEdits::cameraSegmentEnd(p, c.t, 60), c.end) << c.what;
    }
}

TEST(ProjectEdits, AddedCameraChangesCutBackTheOnesTheyOverlap) {
    EditProject p = timeline(60);
    p.cameraSegments = {
        {"BEFORE", 5, 12, Layout::full}, {"AFTER", 10.3, 15.2, Layout::side}, {"LATE", 20, 25, Layout::pip}};
    // BEFORE loses its part from 10 to 12, while LATE starts after 15 and stays as it was. The
    // returned id is the only way to name the new segment in later edits.
    std::string id = ProjectEdits::addCameraSegment(p, 10, 15, Layout::hidden);
    std::vector<CameraSegment> want = {
        {"BEFORE", 5, 10, Layout::full}, {id, 10, 15, Layout::hidden}, {"LATE", 20, 25, Layout::pip}};
    EXPECT_EQ(p.cameraSegments, want);  // AFTER kept only 0.2 s: dropped

    // The callback sets the end to 6, ahead of the start at 10. The update corrects it afterwards
    // to the shortest length, 0.3 s, so callbacks may leave a bad range behind.
    ProjectEdits::updateCameraSegment(p, id, [](CameraSegment& c) { c.end = c.start - 4; });
    EXPECT_DOUBLE_EQ(p.cameraSegments[1].end, 10.3);
}

TEST(ProjectEdits, AddZoomIsAManualZoomOfUpToThreeSecondsAfterEqualStarts) {
    EditProject p = timeline(60);
    p.zooms.clear();
    p.autoZoomScale = 2.4;
    // Three seconds from 59 would reach 62, so the zoom is cut at 60. Without a point the focus is
    // the middle of the picture, 0.5 by 0.5.
    std::string first = ProjectEdits::addZoom(p, 59, 60, std::nullopt);
    std::string second = ProjectEdits::addZoom(p, 59, 60, QPointF(0.2, 0.7));
    ASSERT_EQ(p.zooms.size(), 2u);
    EXPECT_EQ(p.zooms[0].id, first);
    // Zooms with equal starts keep the order in which they were added.
    EXPECT_EQ(p.zooms[1].id, second);
    const auto& z = p.zooms[0];
    EXPECT_EQ(z.start, 59);
    EXPECT_EQ(z.end, 60);
    EXPECT_EQ(z.scale, 2.4);
    EXPECT_FALSE(z.isAuto);
    EXPECT_FALSE(z.followCursor);
    EXPECT_EQ(z.focus, (std::vector<EditProject::Focus>{{59, 0.5, 0.5}}));
    EXPECT_EQ(p.zooms[1].focus, (std::vector<EditProject::Focus>{{59, 0.2, 0.7}}));
}

TEST(ProjectEdits, HandEditsMakeZoomsManualAndTheAutoScaleSkipsThem) {
    EditProject p = timeline(60);
    p.zooms = {{"AUTO", 2, 5, 2, {{2, 0.5, 0.5}}, true, true},
               {"HAND", 8, 10, 1.5, {}, false, false},
               {"OTHER", 12, 14, 2, {}, false, true}};
    // Editing OTHER by hand clears its isAuto flag, so the new automatic scale of 2.8 reaches AUTO
    // alone and OTHER keeps its 3.
    ProjectEdits::updateZoom(p, "OTHER", [](EditProject::Zoom& z) { z.scale = 3; });
    ProjectEdits::setAutoZoomScale(p, 2.8);
    EXPECT_EQ(p.autoZoomScale, 2.8);
    EXPECT_EQ(p.zooms[0].scale, 2.8);
    EXPECT_EQ(p.zooms[1].scale, 1.5);
    EXPECT_EQ(p.zooms[2].scale, 3);
    EXPECT_FALSE(p.zooms[2].isAuto);
    // An unknown id is reported by the return value.
    EXPECT_FALSE(ProjectEdits::updateZoom(p, "NONE", [](EditProject::Zoom&) {}));

    // Focus outside the zoom's span lands at its start and stops following.
    ProjectEdits::setZoomFocus(p.zooms[0], 9, QPointF(0.1, 0.9));
    EXPECT_EQ(p.zooms[0].focus, (std::vector<EditProject::Focus>{{2, 0.1, 0.9}}));
    EXPECT_FALSE(p.zooms[0].followCursor);
    // Time 3 lies within 2 to 5, so the focus keeps it, and it replaces the earlier focus point
    // rather than joining it.
    ProjectEdits::setZoomFocus(p.zooms[0], 3, QPointF(0.3, 0.4));
    EXPECT_EQ(p.zooms[0].focus, (std::vector<EditProject::Focus>{{3, 0.3, 0.4}}));
}

TEST(ProjectEdits, DraggedEdgesStayWithinTheirLimits) {
    EditProject p = timeline(60);
    p.segments = {{"A", 0, 10, 1}, {"B", 12, 20, 2}, {"C", 25, 60, 1}};
    using ProjectEdits::Edge;
    // The drag is given the clip's start and end from before it began plus the total movement, so
    // 12 - 30 = -18 is held at 10.
    ProjectEdits::dragClipEdge(p, "B", Edge::leading, 12, 20, -30, 60);
    EXPECT_EQ(p.segments[1].start, 10);  // the end of the clip before
    // Still measured from 12, not from the 10 just set: 42 is held at 19.9, which leaves the clip
    // 0.1 s.
    ProjectEdits::dragClipEdge(p, "B", Edge::leading, 12, 20, 30, 60);
    EXPECT_DOUBLE_EQ(p.segments[1].start, 19.9);
    ProjectEdits::dragClipEdge(p, "C", Edge::trailing, 25, 60, 5, 60);
    EXPECT_EQ(p.segments[2].end, 60);

    EditProject q = timeline(60);
    EditProject::Zoom z{"Z", 10, 14, 2, {}, false, true};
    // 14 - 8 = 6 would fall before the start, so the end stops 0.5 s after it. The zoom is passed
    // directly and need not be in the project's list.
    ProjectEdits::dragZoomEdge(q, z, Edge::trailing, 10, 14, -8);
    EXPECT_DOUBLE_EQ(z.end, 10.5);
    ProjectEdits::dragZoomEdge(q, z, Edge::leading, 10, 10.5, -20);
    EXPECT_EQ(z.start, 0);
}

TEST(ProjectEdits, IsolationStrengthMovesToStepsOfFiveHundredths) {
    // 0.375 is 7.5 steps of 0.05 and goes up to 8, while 0.37 is 7.4 steps and goes down to 7.
    const std::vector<std::pair<double, double>> cases = {{0.37, 0.35}, {0.375, 0.4}, {0.3, 0.3}, {1, 1}};
    for (auto [in, out] : cases) EXPECT_DOUBLE_EQ(ProjectEdits::isolateAmountStep(in), out) << in;
    // Corners are fractions of the canvas with y growing downwards, inset by 0.12 across and 0.18
    // down.
    EXPECT_EQ(ProjectEdits::cameraCorner(ProjectEdits::Corner::bottomRight), QPointF(0.88, 0.82));
    EXPECT_EQ(ProjectEdits::cameraCorner(ProjectEdits::Corner::topLeft), QPointF(0.12, 0.18));
}

}  // namespace
}  // namespace kivo
