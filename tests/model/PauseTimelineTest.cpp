/*
 * Shows how recording times are mapped to output times by cutting out the pauses. pause() opens a
 * gap, resume() closes it and stores it, and outputTime() subtracts the gaps before a sample, or
 * returns nothing for a sample inside one. Calls that don't fit the current state are ignored.
 */
#include <gtest/gtest.h>

#include "model/PauseTimeline.h"

using namespace kivo;

namespace {
MediaTime s(double seconds) {
    return MediaTime::fromSeconds(seconds, 1000);
}

std::optional<double> out(const PauseTimeline& timeline, double seconds) {
    auto t = timeline.outputTime(s(seconds));
    return t ? std::optional(t->seconds()) : std::nullopt;
}
}  // namespace

TEST(PauseTimeline, WithoutPausesReturnsInputUnchanged) {
    PauseTimeline timeline;
    // The time comes back in its own scale of 600, without being converted.
    EXPECT_EQ(timeline.outputTime(MediaTime(12345, 600)), MediaTime(12345, 600));
}

TEST(PauseTimeline, PauseBeforeFirstFrameIsStillSubtracted) {
    PauseTimeline timeline;
    timeline.pause(s(2));
    timeline.resume(s(4));
    EXPECT_EQ(out(timeline, 6), 4.0);
}

TEST(PauseTimeline, DrivenByPauseAndResumeCommands) {
    PauseTimeline timeline;
    timeline.pause(s(20));
    EXPECT_EQ(out(timeline, 19.9), 19.9);
    EXPECT_EQ(out(timeline, 21), std::nullopt);
    timeline.resume(s(25));
    EXPECT_EQ(out(timeline, 22), std::nullopt);  // late sample from inside the pause
    // A pause includes its beginning but not its end: the sample at 25 is the first one kept, and
    // it follows on at 20.
    EXPECT_EQ(out(timeline, 25), 20.0);
    EXPECT_EQ(out(timeline, 30), 25.0);

    timeline.pause(s(40));
    timeline.resume(s(41.5));
    EXPECT_EQ(out(timeline, 39), 34.0);
    // Both gaps lie before 50, so 5 + 1.5 s are taken off. A sample at 39 has only the first gap
    // behind it.
    EXPECT_EQ(out(timeline, 50), 43.5);

    timeline.pause(s(60));
    timeline.pause(s(61));  // ignored: the pause still begins at 60
    EXPECT_EQ(out(timeline, 60), std::nullopt);
    EXPECT_EQ(out(timeline, 59.5), 53.0);
    timeline.resume(s(62));
    timeline.resume(s(70));  // ignored: no pause open
    EXPECT_EQ(out(timeline, 62), 53.5);
    EXPECT_EQ(timeline.gaps.size(), 3u);
}

TEST(PauseTimeline, ZeroLengthResumeStoresNoGap) {
    PauseTimeline timeline;
    timeline.pause(s(5));
    timeline.resume(s(5));
    EXPECT_TRUE(timeline.gaps.empty());
    EXPECT_FALSE(timeline.pausedAt);
    EXPECT_EQ(out(timeline, 5), 5.0);
}
