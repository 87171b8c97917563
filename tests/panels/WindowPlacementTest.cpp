#include <gtest/gtest.h>

#include "ui/WindowPlacement.h"

using namespace kivo;

TEST(WindowPlacement, CentresOnTheGivenScreenAndKeepsLargeWindowsOnIt) {
    struct Row {
        QSize size;
        QRect available;
        QRect frame;
    };
    const Row rows[] = {
        {{500, 400}, {0, 0, 1920, 1080}, {710, 340, 500, 400}},
        // The second screen of two, right of the first.
        {{360, 660}, {1920, 0, 1280, 1024}, {2380, 182, 360, 660}},
        // Taller than the screen: its title bar stays reachable.
        {{1320, 840}, {0, 24, 1280, 720}, {0, 24, 1320, 840}},
    };
    for (const auto& r : rows) EXPECT_EQ(WindowPlacement::centred(r.size, r.available), r.frame);
}
