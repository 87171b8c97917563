/*
 * Checks how window bounds become a crop local to one display, and when a follower reports a move
 * or a loss. The follower tests inject a scripted reader and drive it by hand: tick() starts a
 * reading, and the test waits until reading() is false before going on. Callbacks only record into
 * captured locals, which are checked after the last tick.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "doubles/FakeDesktop.h"
#include "take/WindowFollower.h"

using namespace kivo;

TEST(WindowFollower, CropIsTheVisiblePartOnTheDisplayHoldingTheCentre) {
    const std::vector<QRectF> displays{QRectF(0, 0, 1920, 1080), QRectF(1920, 0, 1280, 1024)};
    auto onFirst = WindowFollower::crop(QRectF(100.5, 50.4, 800, 600), displays);
    ASSERT_TRUE(onFirst);
    EXPECT_EQ(onFirst->local, QRectF(101, 50, 800, 600));
    EXPECT_EQ(onFirst->displayOrigin, QPointF(0, 0));
    // The centre (3100, 1000) lies on the second display. Its origin is subtracted, 2800 - 1920 =
    // 880, and the size is cut at its edges: 3200 - 2800 = 400 wide, 1024 - 800 = 224 high.
    auto onSecond = WindowFollower::crop(QRectF(2800, 800, 600, 400), displays);
    ASSERT_TRUE(onSecond);
    EXPECT_EQ(onSecond->local, QRectF(880, 800, 400, 224));
    EXPECT_EQ(onSecond->displayOrigin, QPointF(1920, 0));
    EXPECT_FALSE(WindowFollower::crop(QRectF(0, 0, 10, 10), {}));
}

TEST(WindowFollower, ReportsOnlyRealMovesOfAVisibleWindow) {
    std::vector<std::optional<QRectF>> bounds{
        QRectF(10, 10, 400, 300),      // where the take began: nothing
        QRectF(60, 10, 400, 300),      // moved
        std::nullopt,                  // unreadable: nothing
        QRectF(-399.4, 10, 400, 300),  // 1 point visible: not followed
        QRectF(60, 10, 400, 300),      // back where it was last reported: nothing
        QRectF(60, 10, 500, 320),      // resized
    };
    size_t next = 0;
    std::vector<std::pair<QRectF, QRectF>> moves;
    int gone = 0;
    WindowFollower follower(
        7, QRectF(10, 10, 400, 300),
        [&](QRectF local, QRectF global) {
            moves.push_back({local, global});
        },
        [&] { ++gone; },
        [&](uint32_t id) -> std::optional<WindowFollower::Reading> {
            EXPECT_EQ(id, 7u);
            auto b = bounds.at(std::min(next, bounds.size() - 1));
            if (!b) return std::nullopt;
            return WindowFollower::Reading{*b, {QRectF(0, 0, 1920, 1080)}};
        });
    for (size_t i = 0; i < bounds.size(); ++i) {
        // Set before tick() and left alone until the reading ends, because the reader uses it on
        // another thread.
        next = i;
        follower.tick();
        // Each tick reads off the main thread; wait for its answer.
        ASSERT_TRUE(test::spinUntil([&] { return !follower.reading(); }));
    }
    // Six readings give two moves, since bounds are compared with the last reported ones, not the
    // last read.
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[0].first, QRectF(60, 10, 400, 300));
    EXPECT_EQ(moves[1].first, QRectF(60, 10, 500, 320));
    EXPECT_EQ(moves[1].second, QRectF(60, 10, 500, 320));
    EXPECT_EQ(gone, 0);
}

TEST(WindowFollower, AWindowThatLeftTheScreenIsReportedOnce) {
    int gone = 0, moves = 0;
    WindowFollower follower(
        7, QRectF(10, 10, 400, 300), [&](QRectF, QRectF) { ++moves; }, [&] { ++gone; },
        [](uint32_t) -> std::optional<WindowFollower::Reading> {
            // Empty bounds inside a valid Reading mean the window is gone; an empty Reading means
            // only that it could not be read.
            return WindowFollower::Reading{std::nullopt, {QRectF(0, 0, 1920, 1080)}};
        });
    for (int i = 0; i < 3; ++i) {
        follower.tick();
        ASSERT_TRUE(test::spinUntil([&] { return !follower.reading(); }));
    }
    EXPECT_EQ(gone, 1);
    EXPECT_EQ(moves, 0);
}
