/*
 * Checks how clips are laid on output tracks, how output times map back to source times, and how
 * gains and video instructions are looked up by time. A track holds edits, each pairing a source
 * range with a target range; insert and scale split and shift them, and edit() finds the one
 * covering a time. Expected pieces read source start, source end, target start, target end, in
 * seconds. Times are compared exactly, while volumes are floats and get a small tolerance.
 */
#include "platform/media/Composition.h"

#include <gtest/gtest.h>

#include "doubles/CompositionPieces.h"
#include "platform/media/AudioMix.h"
#include "platform/media/VideoComposition.h"

namespace kivo {
namespace {

using Kind = MediaTrack::Kind;

using test::expectPieces;
using test::Piece;
using test::s600;
using test::span;

// Lays segments the way the edit builder does: each clip at the cursor, then
// the clip's output stretched by 1 / speed.
CompositionTrack layout(const std::vector<std::tuple<double, double, double>>& segments, MediaTime& cursor) {
    CompositionTrack track(1, Kind::video);
    cursor = MediaTime::zero();
    TimeRange video = span(0, 10);
    for (auto [start, end, speed] : segments) {
        TimeRange clip = span(start, end).intersection(video);
        // A clip running past the 10 s video is cut to it, so 5 to 15 becomes 5 to 10. One wholly
        // outside, such as 12 to 14, has no duration left and is skipped without moving the
        // cursor, so it leaves no gap.
        if (clip.duration <= MediaTime::zero()) continue;
        track.insert("movie.mov", 1, clip, cursor);
        if (speed == 1.0) {
            cursor += clip.duration;
        } else {
            // The speed is applied as a ratio of integers: 5 s at speed 2 gives 5 * 1000 / 2000 =
            // 2.5 s. Speeds are cut to thousandths, so one below 0.001 would make the divisor
            // zero.
            MediaTime scaled = clip.duration.multiplied(1000, int64_t(speed * 1000));
            // The range is the clip as just inserted at normal speed, so the insert has to come
            // first; the cursor then moves on by the scaled length.
            track.scale(TimeRange(cursor, clip.duration), scaled);
            cursor += scaled;
        }
    }
    return track;
}

TEST(Composition, SegmentsLayOutCutsAndSpeedsWithoutGaps) {
    struct Case {
        const char* name;
        std::vector<std::tuple<double, double, double>> segments;
        std::vector<Piece> pieces;
        double length;
    };
    // In the speed 4 case, 4 s of source fill only 1 s of output, so the last clip starts at 3
    // instead of 6.
    const Case cases[] = {
        {"a cut", {{0, 4, 1}, {6, 10, 1}}, {{0, 4, 0, 4}, {6, 10, 4, 8}}, 8},
        {"speed 2 clipped to the video", {{5, 15, 2}}, {{5, 10, 0, 2.5}}, 2.5},
        {"speed 0.5", {{0, 4, 0.5}}, {{0, 4, 0, 8}}, 8},
        {"speed 4 between plain clips",
         {{0, 2, 1}, {2, 6, 4}, {6, 7, 1}},
         {{0, 2, 0, 2}, {2, 6, 2, 3}, {6, 7, 3, 4}},
         4},
        {"outside the video adds nothing", {{0, 1, 1}, {12, 14, 1}, {3, 4, 1}}, {{0, 1, 0, 1}, {3, 4, 1, 2}}, 2},
        {"repeated source time", {{1, 2, 1}, {1, 2, 1}}, {{1, 2, 0, 1}, {1, 2, 1, 2}}, 2},
        {"no segments", {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MediaTime cursor;
        CompositionTrack track = layout(c.segments, cursor);
        expectPieces(track, c.pieces);
        // The cursor is summed up by layout() and the duration is worked out by the track, so the
        // two must agree on where the last clip ends.
        EXPECT_EQ(cursor, s600(c.length));
        EXPECT_EQ(track.duration(), s600(c.length));
    }
}

TEST(Composition, InsertInsideAnEditSplitsItAndMovesTheRestLater) {
    CompositionTrack track(1, Kind::audio);
    track.insert("a.mov", 1, span(0, 4), s600(0));
    // Inserting 1 s at output time 1 cuts the 4 s edit there: its first second stays, and source 1
    // to 4 moves to output 2 to 5.
    track.insert("b.mov", 2, span(10, 11), s600(1));
    expectPieces(track, {{0, 1, 0, 1}, {10, 11, 1, 2}, {1, 4, 2, 5}});
    EXPECT_EQ(track.edits()[1].source, "b.mov");
    EXPECT_EQ(track.edits()[1].sourceTrackID, 2);
}

TEST(Composition, InsertPastTheEndLeavesEmptyTime) {
    CompositionTrack track(2, Kind::video);
    track.insert("camera.mov", 1, span(2, 3), s600(1.5));
    // No edit covers the first 1.5 s, yet they count towards the duration: 1.5 + 1 = 2.5.
    EXPECT_EQ(track.edit(s600(1)), nullptr);
    ASSERT_NE(track.edit(s600(1.5)), nullptr);
    EXPECT_EQ(track.edit(s600(2.5)), nullptr);  // half-open: the end is not inside
    EXPECT_EQ(track.duration(), s600(2.5));
    // An empty source range is an error, not a no-op, so callers such as layout() have to drop
    // empty clips first.
    EXPECT_THROW(track.insert("camera.mov", 1, span(3, 3), s600(0)), MediaError);
}

TEST(Composition, ScaleAcrossEditEdgesSplitsThemAndMapsSourceTimes) {
    CompositionTrack track(1, Kind::video);
    track.insert("m.mov", 1, span(0, 10), s600(0));
    // The range lies inside a single edit, which becomes three; the part after it keeps its speed
    // and moves from output 6 to 4.
    track.scale(span(2, 6), s600(2));  // 4 s played in 2 s
    expectPieces(track, {{0, 2, 0, 2}, {2, 6, 2, 4}, {6, 10, 4, 8}});
    struct Row {
        double output, source;
    };
    // Output 3.5 is 1.5 s into the doubled edit that starts at 2, so its source time is 2 + 1.5 *
    // 2 = 5. At 4 the next edit takes over, at source 6.
    for (Row r : {Row{0, 0}, Row{2, 2}, Row{3, 4}, Row{3.5, 5}, Row{4, 6}, Row{7.999, 9.999}}) {
        SCOPED_TRACE(r.output);
        // A timescale of 6000 holds 7.999 s exactly, as 47994 units; 600 would need 4799.4.
        const CompositionEdit* e = track.edit(MediaTime::fromSeconds(r.output, 6000));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->sourceTime(MediaTime::fromSeconds(r.output, 6000)), MediaTime::fromSeconds(r.source, 6000));
    }
    EXPECT_EQ(track.edit(s600(8)), nullptr);
}

TEST(Composition, ScaledTimesGetAFinerTimescaleWhenTheyNeedOne) {
    CompositionTrack track(1, Kind::audio);
    track.insert("m.mov", 2, TimeRange(MediaTime{0, 1}, MediaTime{2, 1}), MediaTime{0, 1});
    // Halving the second second gives 1 + 1/2 = 3/2, which a timescale of 1 can't hold. Shrinking
    // the first to 1/3 then gives 1/3 + 1/2 = 5/6, so rounding to the old timescale would show.
    track.scale(TimeRange(MediaTime{1, 1}, MediaTime{1, 1}), MediaTime{1, 2});
    EXPECT_EQ(track.duration(), (MediaTime{3, 2}));
    track.scale(TimeRange(MediaTime{0, 1}, MediaTime{1, 1}), MediaTime{1, 3});
    EXPECT_EQ(track.duration(), (MediaTime{5, 6}));
    EXPECT_EQ(track.edits()[1].target.start, (MediaTime{1, 3}));
}

TEST(Composition, SlowedEditMapsOutputTimesExactly) {
    CompositionEdit e{"m.mov", 1, span(1, 5), span(10, 18)};  // speed 0.5
    EXPECT_TRUE(e.isScaled());
    // 1/60 s past the target start is 1/120 s of source at half speed, added to the source start
    // of 1. Likewise output 17 gives 1 + 7 / 2 = 4.5.
    EXPECT_EQ(e.sourceTime(MediaTime{1, 60} + s600(10)), MediaTime(1, 120) + s600(1));
    EXPECT_EQ(e.sourceTime(s600(17)), s600(4.5));
}

TEST(Composition, TracksGetIdsInOrderAndTheLongestSetsTheDuration) {
    Composition c;
    c.addTrack(Kind::video).insert("m.mov", 1, span(0, 3), s600(0));
    c.addTrack(Kind::audio).insert("m.mov", 2, span(0, 5), s600(0));
    // Ids count from 1 in the order of adding, across both kinds, so the track at index 1 has id
    // 2.
    EXPECT_EQ(c.tracks()[1].trackID(), 2);
    EXPECT_EQ(c.tracks(Kind::audio).size(), 1u);
    EXPECT_EQ(c.track(2)->kind(), Kind::audio);
    EXPECT_EQ(c.track(3), nullptr);
    EXPECT_EQ(c.duration(), s600(5));
    // A copy owns its tracks: the insert below changes only the copy, which then no longer equals
    // the original.
    Composition copy = c;
    copy.track(1)->insert("m.mov", 1, span(0, 1), s600(0));
    EXPECT_NE(copy, c);
}

TEST(AudioMix, VolumeFollowsSetPointsAndLinearRamps) {
    AudioMixInputParameters p(3);
    EXPECT_EQ(p.volume(s600(5)), 1.0f);  // nothing set
    p.setVolume(0.5f, s600(0));
    // Outside the ramps the last value reached holds: 1.0 from 4 to 6, and 0 from 7 on. Halfway
    // through this ramp, at 3, the volume is 0.5 + 0.5 * 0.5 = 0.75.
    p.setVolumeRamp(0.5f, 1.0f, span(2, 4));
    p.setVolumeRamp(1.0f, 0.0f, span(6, 7));
    struct Row {
        double t;
        float volume;
    };
    for (Row r : {Row{0, 0.5f}, Row{1.9, 0.5f}, Row{2, 0.5f}, Row{3, 0.75f}, Row{4, 1.0f}, Row{5, 1.0f}, Row{6.5, 0.5f},
                  Row{7, 0.0f}, Row{100, 0.0f}}) {
        SCOPED_TRACE(r.t);
        EXPECT_NEAR(p.volume(MediaTime::fromSeconds(r.t, 600)), r.volume, 1e-6);
    }
    // Per-sample gains agree with the volume at each sample's time.
    std::vector<float> gains(48000 * 8);
    p.gains(0, int(gains.size()), gains.data());
    // At 48000 samples a second, 96000, 192000 and 336000 are the ramp edges at 2, 4 and 7 s; the
    // samples just before the first two catch an edge that is off by one.
    for (int64_t i : {int64_t(0), int64_t(95999), int64_t(96000), int64_t(120000), int64_t(191999), int64_t(192000),
                      int64_t(311999), int64_t(336000), int64_t(383999)})
        EXPECT_NEAR(gains[size_t(i)], p.volume(MediaTime{i, 48000}), 1e-5) << i;
    std::vector<float> from(1000);
    // A block that starts inside a ramp, here at 6.5 s, must begin with the gain for that time and
    // not with the ramp's first value.
    p.gains(312000, 1000, from.data());
    EXPECT_NEAR(from[0], p.volume(MediaTime{312000, 48000}), 1e-5);
}

TEST(AudioMix, EmptyRampsAreIgnoredAndTracksWithoutParametersAreFound) {
    AudioMix mix;
    mix.inputParameters.emplace_back(2);
    // A ramp without length has no slope to work out; the volume at its instant still reads 1.
    mix.inputParameters.back().setVolumeRamp(0, 1, span(3, 3));
    EXPECT_EQ(mix.parameters(2)->volume(s600(3)), 1.0f);
    EXPECT_EQ(mix.parameters(4), nullptr);
}

TEST(VideoComposition, InstructionCoveringATime) {
    VideoComposition v;
    EXPECT_EQ(v.instruction(s600(1)), nullptr);
    auto a = std::make_shared<VideoCompositionInstruction>();
    a->timeRange = span(0, 2);
    auto b = std::make_shared<VideoCompositionInstruction>();
    b->timeRange = span(2, 4);
    v.instructions = {a, b};
    EXPECT_EQ(v.instruction(s600(1)), a);
    // Time 2 is the end of a and the start of b, and belongs to b because ranges are half-open.
    EXPECT_EQ(v.instruction(s600(2)), b);
    EXPECT_EQ(v.instruction(s600(9)), b);  // past the end: the last one
    CompositionRequest request;
    request.renderWidth = 6;
    request.renderHeight = 4;
    request.compositionTime = s600(1);
    auto buffer = request.newPixelBuffer();
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->width, 6);
    EXPECT_EQ(buffer->time, s600(1));
    // A width of zero gives no buffer at all, so the result has to be tested before use.
    request.renderWidth = 0;
    EXPECT_FALSE(request.newPixelBuffer());
}

}  // namespace
}  // namespace kivo
