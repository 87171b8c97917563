#include <gtest/gtest.h>

#include "capture/CaptureOptions.h"

using namespace kivo;

TEST(VideoSizing, FitsTheLongSideEvensAndFloorsTheBitRate) {
    struct Row {
        QSizeF points;
        double scale;
        double maxLongSide;
        int width, height;
        int64_t bitRate;
    };
    const Row rows[] = {
        {{1440, 900}, 2, 1920, 1920, 1200, 1920LL * 1200 * 3},
        {{1440, 900}, 2, 3840, 2880, 1800, 2880LL * 1800 * 3},
        {{2560, 1440}, 2, 3840, 3840, 2160, 3840LL * 2160 * 3},
        {{2560, 1440}, 2, 5000, 3840, 2160, 3840LL * 2160 * 3},  // above the cap counts as the cap
        {{801, 601}, 1, 1920, 800, 600, 6'000'000},              // odd sides cut to even; floor rate
        {{1, 1}, 1, 1920, 2, 2, 6'000'000},                      // never below 2
        {{1512, 982}, 2, 1920, 1920, 1246, 1920LL * 1246 * 3},
        {{900, 1440}, 2, 1920, 1200, 1920, 1200LL * 1920 * 3},   // portrait: height is the long side
        {{1920, 1080}, 1, 1920, 1920, 1080, 1920LL * 1080 * 3},  // exactly the limit stays
    };
    for (const Row& r : rows) {
        VideoSizing s = VideoSizing::forContent(r.points, r.scale, r.maxLongSide);
        EXPECT_EQ(s.width, r.width) << r.points.width() << "x" << r.points.height() << " @" << r.scale;
        EXPECT_EQ(s.height, r.height) << r.points.width() << "x" << r.points.height() << " @" << r.scale;
        EXPECT_EQ(s.bitRate, r.bitRate) << r.points.width() << "x" << r.points.height();
    }
}
