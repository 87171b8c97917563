/*
 * Checks where the filmstrip takes its frames and which thumbnail answers for a given time.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "editor/Filmstrip.h"

namespace kivo {
namespace {

TEST(Filmstrip, TakesFramesSpreadOverTheRecording) {
    auto shortOne = Filmstrip::times(2.9);
    ASSERT_EQ(shortOne.size(), 2u);
    EXPECT_DOUBLE_EQ(shortOne[0], 0.725);
    EXPECT_DOUBLE_EQ(shortOne[1], 2.175);

    // Each frame sits in the middle of an equal share: 30 s in 20 shares of 1.5 s gives 0.75, then
    // 2.25.
    auto thirty = Filmstrip::times(30);
    ASSERT_EQ(thirty.size(), 20u);
    EXPECT_DOUBLE_EQ(thirty[0], 0.75);
    EXPECT_DOUBLE_EQ(thirty[1], 2.25);

    // Long recordings stop at 80 frames; shares of 1.5 s would give 200 here.
    EXPECT_EQ(Filmstrip::times(300).size(), 80u);
    EXPECT_TRUE(Filmstrip::times(std::nan("")).empty());
    EXPECT_TRUE(Filmstrip::times(0).empty());
}

TEST(Filmstrip, NearestPrefersTheEarlierOnATie) {
    std::vector<Filmstrip::Thumbnail> strip = {{1, {}}, {3, {}}, {5, {}}};
    EXPECT_EQ(Filmstrip::nearest(strip, 2), 0u);
    EXPECT_EQ(Filmstrip::nearest(strip, 3.2), 1u);
    EXPECT_EQ(Filmstrip::nearest(strip, 99), 2u);
    EXPECT_FALSE(Filmstrip::nearest({}, 1));
}

}  // namespace
}  // namespace kivo
