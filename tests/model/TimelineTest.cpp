/*
 * Exercises the edit timeline: clips cut from a source recording, each with its own speed, and the
 * mapping between source seconds and seconds of the edited output. Splits, cuts, trims and speed
 * changes alter the clip list, and the mappings are then read from that list. Zooms, camera
 * segments and caption words are kept in source time, so trimming the recording itself has to
 * shift them together with the clips. The last test runs that shift on the saved project file.
 */
#include <gtest/gtest.h>

#include "doubles/TempDir.h"
#include "model/EditProject.h"
#include "platform/AtomicFile.h"

using namespace kivo;

namespace {

using Pairs = std::vector<std::pair<double, double>>;

// Reduces the clips to their source ranges, so that expectations need not name ids, which differ
// from clip to clip.
Pairs spans(const EditProject& p) {
    Pairs out;
    for (const auto& s : p.segments) out.emplace_back(s.start, s.end);
    return out;
}

// 20 s split at 5 and 12, the middle clip at 2×.
EditProject threeClips() {
    EditProject p = EditProject::make(20);
    p.split(5);
    p.split(12);
    p.setSpeed(2, p.segments[1].id);
    return p;
}

}  // namespace

TEST(Timeline, SplitSpeedAndMappingBothWays) {
    EditProject p = EditProject::make(20);
    std::string firstId = p.segments[0].id;
    p.split(5);
    p.split(12);
    EXPECT_EQ(spans(p), (Pairs{{0, 5}, {5, 12}, {12, 20}}));
    EXPECT_EQ(p.segments[0].id, firstId);
    EXPECT_NE(p.segments[1].id, firstId);

    // The clips last 5, 7 / 2 = 3.5 and 8 seconds in the output, 16.5 in all. Output 7 is 2 s into
    // the doubled clip, so the source is 5 + 2 * 2 = 9; source 15 is 3 s into the last clip, so
    // the output is 8.5 + 3 = 11.5.
    p = threeClips();
    EXPECT_DOUBLE_EQ(p.outputDuration(), 16.5);
    EXPECT_DOUBLE_EQ(p.sourceTime(7), 9);
    EXPECT_DOUBLE_EQ(*p.outputTime(15), 11.5);
    EXPECT_DOUBLE_EQ(p.outputStart(1), 5);
    // An index one past the last clip gives the total duration.
    EXPECT_DOUBLE_EQ(p.outputStart(3), 16.5);
    // Edges: before the start, past the end, and on a clip boundary.
    EXPECT_EQ(p.sourceTime(-3), 0);
    EXPECT_EQ(p.sourceTime(100), 20);
    EXPECT_EQ(p.segmentIndex(100), 2u);
    EXPECT_EQ(p.segmentIndex(-1), 0u);
    // Asked for an output time on a boundary, segmentIndex picks the later clip, whereas
    // outputTime maps a source time there through the earlier one.
    EXPECT_EQ(p.segmentIndex(5), 1u);
    EXPECT_DOUBLE_EQ(*p.outputTime(5), 5);  // into the earlier clip
    EXPECT_DOUBLE_EQ(*p.outputTime(20), 16.5);
    EXPECT_FALSE(p.outputTime(21));

    // Without the middle clip 5 + 8 = 13 s remain. Source 8 has no output time now, but
    // outputPosition still has to give a place for it.
    p.deleteSegment(p.segments[1].id);
    EXPECT_EQ(p.outputDuration(), 13);
    EXPECT_FALSE(p.outputTime(8));
    EXPECT_DOUBLE_EQ(p.outputPosition(8), 5);  // a cut-away moment sits at the next clip
    EXPECT_DOUBLE_EQ(p.outputPosition(25), 13);

    // A project with no clips must answer every query without indexing into the list.
    EditProject none;
    EXPECT_FALSE(none.segmentIndex(1));
    EXPECT_EQ(none.sourceTime(1), 0);
    EXPECT_EQ(none.outputPosition(1), 0);
    none.split(1);
    EXPECT_TRUE(none.segments.empty());
}

// A split at 19.95 would leave a clip of 0.05 s and is ignored, as are points at the end or
// outside; exactly 0.1 is accepted.
TEST(Timeline, SplitNeedsATenthOfASecondEachSide) {
    struct Row {
        double at;
        std::size_t clips;
    };
    for (auto row : std::vector<Row>{{0.05, 1}, {19.95, 1}, {0.2, 2}, {20, 1}, {-1, 1}, {0.1, 2}}) {
        EditProject p = EditProject::make(20);
        p.split(row.at);
        EXPECT_EQ(p.segments.size(), row.clips) << row.at;
    }
}

TEST(Timeline, CutTrimSpeedAndDeleteRules) {
    EditProject p = EditProject::make(20);
    p.cut(4, 6);
    EXPECT_EQ(spans(p), (Pairs{{0, 4}, {6, 20}}));
    EditProject held = p;
    // The clip start cannot pass the end of its neighbour: 1 is asked for, but the clip before
    // ends at 4.
    held.trim(held.segments[1].id, 1, std::nullopt, 20);
    EXPECT_EQ(spans(held), (Pairs{{0, 4}, {4, 20}}));
    held = p;
    held.trim(held.segments[0].id, 1, std::nullopt, 20);
    held.trim(held.segments[1].id, 3, std::nullopt, 20);
    EXPECT_EQ(spans(held), (Pairs{{1, 4}, {4, 20}}));
    // An end of 0.5 lies before the start at 1, so the clip keeps the shortest length, 0.1 s, and
    // ends at 1.1.
    held.trim(held.segments[0].id, std::nullopt, 0.5, 20);
    EXPECT_EQ(spans(held)[0], (std::pair<double, double>{1, 1.1}));
    held.trim(held.segments[1].id, std::nullopt, 30, 20);
    EXPECT_EQ(spans(held)[1].second, 20);
    held.trim("no-such-id", 0, std::nullopt, 20);
    EXPECT_EQ(spans(held)[0].first, 1);

    EditProject tiny = EditProject::make(20);
    // A range of 5 ms and a reversed range both leave the clips as they were.
    tiny.cut(4, 4.005);
    tiny.cut(6, 5);
    EXPECT_EQ(spans(tiny), (Pairs{{0, 20}}));
    tiny.cut(-1, 30);  // would remove every clip
    EXPECT_EQ(spans(tiny), (Pairs{{0, 20}}));
    tiny.cut(0.05, 3);  // the near end is not split: the clip it falls into stays whole
    EXPECT_EQ(spans(tiny), (Pairs{{0, 3}, {3, 20}}));

    // Speeds are clamped to 0.5 through 4, not refused.
    p.setSpeed(10, p.segments[0].id);
    EXPECT_EQ(p.segments[0].speed, 4);
    p.setSpeed(0.1, p.segments[0].id);
    EXPECT_EQ(p.segments[0].speed, 0.5);

    // The last remaining clip cannot be deleted.
    EditProject single = EditProject::make(5);
    single.deleteSegment(single.segments[0].id);
    EXPECT_EQ(single.segments.size(), 1u);
}

TEST(Timeline, CameraLayoutLaterSegmentWinsEndExcluded) {
    EditProject p = EditProject::make(20);
    p.cameraSegments = {{"A", 2, 8, CameraStyle::Layout::side}, {"B", 4, 6, CameraStyle::Layout::full}};
    EXPECT_EQ(p.cameraLayout(1), CameraStyle::Layout::pip);
    EXPECT_EQ(p.cameraLayout(5), CameraStyle::Layout::full);
    EXPECT_EQ(p.cameraLayout(6), CameraStyle::Layout::side);
    EXPECT_EQ(p.cameraLayout(8), CameraStyle::Layout::pip);
}

TEST(Timeline, OutputRegionsFollowTheClips) {
    EditProject p;
    p.segments = {{"A", 0, 10, 1}, {"B", 20, 30, 2}};
    // The region 8 to 22 meets the first clip for 2 s, giving 8 to 10, and the second for 2 s at
    // double speed, giving 10 to 11. The pieces stay separate although they touch.
    EXPECT_EQ(p.outputRegions({{8, 22}}), (std::vector<TimeSpan>{{8, 10}, {10, 11}}));
    EXPECT_TRUE(p.outputRegions({{12, 18}}).empty());
    EXPECT_TRUE(p.outputRegions({{10, 20}}).empty());  // touching is not overlapping
    // A clip with speed 0 adds no region and must not move the ones after it, so the result is the
    // same as before.
    p.segments.insert(p.segments.begin() + 1, {"Z", 12, 14, 0});
    EXPECT_EQ(p.outputRegions({{8, 22}}), (std::vector<TimeSpan>{{8, 10}, {10, 11}}));
    EXPECT_TRUE(EditProject{}.outputRegions({{1, 2}}).empty());
}

TEST(Timeline, FollowTrimMovesEverythingByTheCut) {
    EditProject p = EditProject::make(20);
    p.split(5);
    p.split(12);                                                 // [0,5] [5,12] [12,20]
    p.zooms = {{"Z1", 1, 3, 2, {{1.5, 0.1, 0.1}}, false, true},  // wholly before
               {"Z2", 4, 9, 2, {{4.5, 0.2, 0.2}, {5, 0.3, 0.3}, {7, 0.4, 0.4}}, false, false},
               {"Z3", 15, 19, 2, {{16, 0.5, 0.5}}, false, true}};  // wholly after
    p.cameraSegments = {{"C1", 0, 6, CameraStyle::Layout::full}, {"C2", 14, 18, CameraStyle::Layout::side}};
    p.captionLines = {{"L1", {{2, 2.5, "gone"}}}, {"L2", {{5.5, 6, "kept"}, {9.5, 10.5, "clipped"}}}};

    // Source 5 to 10 is kept and becomes 0 to 5. Z2 ran from 4 to 9, so it is cut to 5 to 9 and
    // then moved to 0 to 4; the word from 9.5 to 10.5 becomes 4.5 to 5.
    p.followTrim(5, 10);

    EXPECT_EQ(spans(p), (Pairs{{0, 5}}));
    ASSERT_EQ(p.zooms.size(), 1u);
    EXPECT_EQ(p.zooms[0].id, "Z2");
    EXPECT_EQ(p.zooms[0].start, 0);
    EXPECT_EQ(p.zooms[0].end, 4);
    // The point in force at 5 s now applies from 0; later ones keep their place.
    EXPECT_EQ(p.zooms[0].focus, (std::vector<EditProject::Focus>{{0, 0.3, 0.3}, {2, 0.4, 0.4}}));
    ASSERT_EQ(p.cameraSegments.size(), 1u);
    EXPECT_EQ(p.cameraSegments[0].end, 1);
    ASSERT_EQ(p.captionLines.size(), 1u);
    EXPECT_EQ(p.captionLines[0].words, (std::vector<CaptionWord>{{0.5, 1, "kept"}, {4.5, 5, "clipped"}}));

    EditProject gap = EditProject::make(20);
    gap.cut(4, 16);  // [0,4] [16,20]
    // The kept range lies wholly inside the cut, so no clip survives and one covering the new
    // length takes their place.
    gap.followTrim(5, 10);
    EXPECT_EQ(spans(gap), (Pairs{{0, 5}}));  // an empty timeline would be unplayable
}

TEST(Timeline, FollowTrimOnDiskRewritesOnlyAReadableProject) {
    test::TempDir dir;
    auto recording = dir / "take.mp4";
    EditProject::followTrimOnDisk(recording, 1, 2);  // no project: nothing happens
    EXPECT_FALSE(std::filesystem::exists(EditProject::fileFor(recording)));

    EditProject::make(20).save(recording);
    EditProject::followTrimOnDisk(recording, 5, 15);
    EXPECT_EQ(spans(*EditProject::load(recording)), (Pairs{{0, 10}}));

    // A project that cannot be parsed must keep its exact bytes.
    AtomicFile::write(EditProject::fileFor(recording), "{damaged");
    EditProject::followTrimOnDisk(recording, 1, 2);
    EXPECT_EQ(AtomicFile::read(EditProject::fileFor(recording)), "{damaged");
}
