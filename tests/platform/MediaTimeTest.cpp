/*
 * Checks times held as a value over a timescale, and the ranges built from them. Two times are
 * equal when they stand for the same moment, so the expected results needn't share the computed
 * ones' timescale.
 */
#include "platform/MediaTime.h"

#include <gtest/gtest.h>

#include <cmath>

using kivo::MediaTime;
using kivo::TimeRange;

TEST(MediaTime, ArithmeticAcrossTimescalesIsExact) {
    // 1/3 s at 600 plus 1/60 s at 60000: exact in the common scale.
    MediaTime a{200, 600}, b{1000, 60000};
    MediaTime sum = a + b;
    // In sixtieths this is 20 + 1 = 21.
    EXPECT_EQ(sum, (MediaTime{21, 60}));
    EXPECT_EQ(sum - b, a);
    // Values near the 64-bit limit still compare exactly thanks to 128-bit products.
    MediaTime big{INT64_MAX / 2, 1'000'000'000}, bigger{INT64_MAX / 2 + 1, 1'000'000'000};
    EXPECT_LT(big, bigger);
    EXPECT_EQ((MediaTime{3, 1}), (MediaTime{3'000'000'000LL, 1'000'000'000}));
}

TEST(MediaTime, InvalidPropagatesAndOrdersFirst) {
    MediaTime bad = MediaTime::invalid();
    EXPECT_FALSE((bad + MediaTime{1, 1}).isValid());
    EXPECT_LT(bad, MediaTime::zero());
    // Unlike a NaN, an invalid time equals itself.
    EXPECT_EQ(bad, MediaTime::invalid());
    EXPECT_FALSE(MediaTime::fromSeconds(std::nan("")).isValid());
}

TEST(MediaTime, ConversionRoundsHalfAwayFromZero) {
    EXPECT_EQ((MediaTime{1, 4}).convertScale(2).value, 1);    // 0.5 -> 1
    EXPECT_EQ((MediaTime{-1, 4}).convertScale(2).value, -1);  // -0.5 -> -1
    EXPECT_EQ((MediaTime{10, 3}).multiplied(1, 2).value, 5);
    EXPECT_DOUBLE_EQ(MediaTime::fromSeconds(1.5, 600).seconds(), 1.5);
}

TEST(TimeRange, IntersectionAndContainment) {
    TimeRange a{MediaTime{0, 1}, MediaTime{10, 1}};
    // The second part is a duration, not an end: b runs from 5 to 15, so it shares 5 seconds with
    // a.
    TimeRange b{MediaTime{5, 1}, MediaTime{10, 1}};
    EXPECT_EQ(a.intersection(b), (TimeRange{MediaTime{5, 1}, MediaTime{5, 1}}));
    TimeRange c{MediaTime{20, 1}, MediaTime{1, 1}};
    EXPECT_TRUE(a.intersection(c).isEmpty());
    EXPECT_TRUE(a.contains(MediaTime{0, 1}));
    // A range leaves out its own end.
    EXPECT_FALSE(a.contains(MediaTime{10, 1}));
}
