#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

#include "doubles/GatedItem.h"
#include "doubles/SyntheticItem.h"
#include "doubles/Wait.h"
#include "platform/media/MediaPlayer.h"

namespace kivo {
namespace {

using test::spinFor;
using test::spinUntil;

using test::SyntheticItem;

// Without a sound server the player keeps time by the monotonic clock.
MediaPlayer::Options silent() {
    return {};
}

TEST(MediaPlayer, ShowsTheFirstPictureOfANewItemWhilePaused) {
    MediaPlayer player(silent());
    player.replaceItem(std::make_shared<SyntheticItem>(30, 30));
    ASSERT_TRUE(spinUntil([&] { return player.currentFrame().isValid(); }));
    EXPECT_EQ(SyntheticItem::frameNumber(player.currentFrame()), 0);
    EXPECT_EQ(player.rate(), 0);
    EXPECT_EQ(player.currentTime(), 0);
}

TEST(MediaPlayer, ExactSeeksShowTheFrameOfTheAskedTime) {
    MediaPlayer player(silent());
    player.replaceItem(std::make_shared<SyntheticItem>(300, 30));
    struct Case {
        double seconds;
        int frame;
    };
    const std::vector<Case> cases = {{0, 0},    {1.0, 30}, {1.0 + 1 / 60.0, 30}, {2.999, 89}, {9.99, 299}, {-4, 0},
                                     {50, 299}, {3.5, 105}};
    for (const auto& c : cases) {
        bool landed = test::wait(player.seek(c.seconds));
        EXPECT_TRUE(landed) << c.seconds;
        EXPECT_EQ(SyntheticItem::frameNumber(player.currentFrame()), c.frame) << c.seconds;
    }
    EXPECT_EQ(player.currentTime(), 3.5);
}

TEST(MediaPlayer, ASupersededSeekEndsFalseAndTheLastOneWins) {
    MediaPlayer player(silent());
    player.replaceItem(std::make_shared<SyntheticItem>(300, 30, 32, 18, std::chrono::milliseconds(20)));
    std::optional<bool> first, second;
    auto a = [&]() -> QCoro::Task<void> { first = co_await player.seek(2); };
    auto b = [&]() -> QCoro::Task<void> { second = co_await player.seek(7); };
    auto runA = a();
    auto runB = b();
    ASSERT_TRUE(spinUntil([&] { return first && second; }));
    EXPECT_FALSE(*first);
    EXPECT_TRUE(*second);
    EXPECT_EQ(SyntheticItem::frameNumber(player.currentFrame()), 210);
}

TEST(MediaPlayer, PlaysFramesInOrderAtTheRate) {
    for (double rate : {1.0, 2.0}) {
        MediaPlayer player(silent());
        player.replaceItem(std::make_shared<SyntheticItem>(600, 60));
        std::vector<int> shown;
        QObject::connect(&player, &MediaPlayer::frameChanged,
                         [&] { shown.push_back(SyntheticItem::frameNumber(player.currentFrame())); });
        ASSERT_TRUE(spinUntil([&] { return player.currentFrame().isValid(); }));
        QElapsedTimer wall;
        wall.start();
        player.setRate(rate);
        // A busy machine skips late pictures: wait for enough of them to be
        // shown rather than for a fixed time.
        ASSERT_TRUE(spinUntil([&] { return shown.size() > 10 && wall.elapsed() >= 800; }, 60000)) << rate;
        double expected = rate * double(wall.elapsed()) / 1000;
        EXPECT_NEAR(player.currentTime(), expected, 0.15) << rate;
        EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()) &&
                    std::adjacent_find(shown.begin(), shown.end()) == shown.end())
            << "frames shown out of order at rate " << rate;
    }
}

TEST(MediaPlayer, LatePicturesAreSkippedNeverShownOutOfOrder) {
    // Pictures cost 25 ms each against 16.7 ms at 60 fps: playback falls
    // behind, and what is late is passed over.
    MediaPlayer player(silent());
    player.replaceItem(std::make_shared<SyntheticItem>(600, 60, 32, 18, std::chrono::milliseconds(25)));
    std::vector<int> shown;
    QObject::connect(&player, &MediaPlayer::frameChanged,
                     [&] { shown.push_back(SyntheticItem::frameNumber(player.currentFrame())); });
    ASSERT_TRUE(spinUntil([&] { return player.currentFrame().isValid(); }));
    player.play();
    // Played 0.7 s in, however slowly the machine gets there.
    ASSERT_TRUE(spinUntil([&] { return player.currentTime() >= 0.7 && shown.size() > 5; }));
    player.pause();
    for (std::size_t i = 1; i < shown.size(); ++i) ASSERT_LT(shown[i - 1], shown[i]);
    EXPECT_LE(player.stats().shown, int64_t(shown.size()));
    double t = player.currentTime();
    // A span for a paused clock to move in: no event marks that it doesn't.
    spinFor(100);
    EXPECT_EQ(player.currentTime(), t);  // paused stays put
}

TEST(MediaPlayer, TheEndIsReportedOnceAndPlaybackStopsThere) {
    MediaPlayer player(silent());
    player.replaceItem(std::make_shared<SyntheticItem>(30, 30));
    int ends = 0;
    QObject::connect(&player, &MediaPlayer::endReached, [&] { ++ends; });
    std::vector<double> observed;
    player.addPeriodicTimeObserver(1.0 / 30, [&](double t) { observed.push_back(t); });
    EXPECT_TRUE(test::wait(player.seek(0.7)));
    player.play();
    ASSERT_TRUE(spinUntil([&] { return ends > 0; }));
    spinFor(300);  // ten frames' time for a second end to be reported: no event marks its absence
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(player.rate(), 0);
    EXPECT_EQ(player.currentTime(), 1.0);
    EXPECT_EQ(observed.back(), 1.0);
    EXPECT_EQ(SyntheticItem::frameNumber(player.currentFrame()), 29);

    // A new playthrough after a seek reports its end again.
    EXPECT_TRUE(test::wait(player.seek(0.9)));
    player.play();
    ASSERT_TRUE(spinUntil([&] { return ends == 2; }));
}

// A new item, a seek or a refresh keeps the picture on screen until the new
// one is ready: nothing in between tells a view to draw an empty frame.
TEST(MediaPlayer, KeepsThePictureOnScreenUntilTheNewOneIsReady) {
    MediaPlayer player(silent());
    player.replaceItem(std::make_shared<SyntheticItem>(300, 30));
    ASSERT_TRUE(spinUntil([&] { return player.currentFrame().isValid(); }));
    EXPECT_TRUE(test::wait(player.seek(2)));
    ASSERT_EQ(SyntheticItem::frameNumber(player.currentFrame()), 60);
    int blank = 0;
    int changes = 0;
    QObject::connect(&player, &MediaPlayer::frameChanged, [&] {
        ++changes;
        if (!player.currentFrame().isValid()) ++blank;
    });

    auto gated = std::make_shared<test::GatedItem>(300, 30);
    test::GatedItem::Opener opener{*gated};
    struct Step {
        const char* name;
        std::function<void()> act;
        int frame;  // shown once the gate opens
    };
    const std::vector<Step> steps = {
        {"new item", [&] { player.replaceItem(gated); }, 0},
        {"seek", [&] { auto seeking = player.seek(5); }, 150},
        {"refresh", [&] { player.refreshFrames(); }, 150},
    };
    int before = 60;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        gated->close();
        step.act();
        ASSERT_TRUE(spinUntil([&] { return gated->asked(); }));
        EXPECT_EQ(SyntheticItem::frameNumber(player.currentFrame()), before);
        const int seen = changes;
        gated->open();
        ASSERT_TRUE(spinUntil([&] { return changes > seen; }));
        EXPECT_EQ(SyntheticItem::frameNumber(player.currentFrame()), step.frame);
        before = step.frame;
    }
    EXPECT_EQ(blank, 0);
}

// Seeks and refreshes within one item move its reader: the files and
// decoders behind it stay open, and each lands on its own picture, whether
// paused, playing, or asked while the reader is busy on another picture.
TEST(MediaPlayer, SeeksAndRefreshesKeepTheItemsReader) {
    MediaPlayer player(silent());
    auto item = std::make_shared<SyntheticItem>(300, 30, 32, 18, std::chrono::milliseconds(5));
    player.replaceItem(item);
    ASSERT_TRUE(spinUntil([&] { return player.currentFrame().isValid(); }));
    struct Step {
        const char* name;
        std::function<QCoro::Task<bool>()> act;
        int frame;  // -1: any at or after the previous one
    };
    auto seekTo = [&](double t) { return [&player, t] { return player.seek(t); }; };
    auto refresh = [&]() -> QCoro::Task<bool> {
        player.refreshFrames();
        co_return true;
    };
    const std::vector<Step> steps = {
        {"forward", seekTo(2), 60},        {"back", seekTo(0.5), 15}, {"refresh", refresh, 15},
        {"last frame", seekTo(9.99), 299}, {"start", seekTo(0), 0},   {"within a frame", seekTo(1.0 / 30 + 0.01), 1},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_TRUE(test::wait(step.act()));
        ASSERT_TRUE(spinUntil([&] { return SyntheticItem::frameNumber(player.currentFrame()) == step.frame; }));
    }
    // Two seeks back to back while the reader reads ahead: the second wins.
    auto first = player.seek(4);
    EXPECT_TRUE(test::wait(player.seek(7)));
    EXPECT_EQ(SyntheticItem::frameNumber(player.currentFrame()), 210);
    // While playing.
    player.play();
    ASSERT_TRUE(spinUntil([&] { return SyntheticItem::frameNumber(player.currentFrame()) > 212; }));
    EXPECT_TRUE(test::wait(player.seek(1)));
    ASSERT_TRUE(spinUntil([&] { return SyntheticItem::frameNumber(player.currentFrame()) > 32; }));
    EXPECT_LT(SyntheticItem::frameNumber(player.currentFrame()), 200);
    player.pause();
    EXPECT_EQ(item->videoReaders(), 1);
}

TEST(MediaPlayer, CountsPicturesShownLateAndSkippedForEachPlay) {
    // Pictures cost 25 ms each against 16.7 ms at 60 fps: those shown come
    // late.
    MediaPlayer player(silent());
    player.replaceItem(std::make_shared<SyntheticItem>(600, 60, 32, 18, std::chrono::milliseconds(25)));
    ASSERT_TRUE(spinUntil([&] { return player.currentFrame().isValid(); }));
    int changes = 0;
    QObject::connect(&player, &MediaPlayer::frameChanged, [&] { ++changes; });
    player.play();
    // Every picture comes after its time. Whether some are also passed over
    // depends on how often the main thread gets to run, so only the late
    // ones are awaited; the skipped ones are counted all the same below.
    ASSERT_TRUE(spinUntil([&] { return player.stats().late > 0 && player.stats().shown >= 10; }, 60000));
    player.pause();
    const auto first = player.stats();
    EXPECT_EQ(first.shown, changes);
    EXPECT_LE(first.late, first.shown);
    spinFor(50);  // three frames' time for a stray picture to be counted: no event marks its absence
    EXPECT_EQ(player.stats().shown, first.shown) << "paused, the counts stay";

    // The next play counts afresh; a cheap item keeps pace.
    player.replaceItem(std::make_shared<SyntheticItem>(600, 60));
    ASSERT_TRUE(spinUntil([&] { return SyntheticItem::frameNumber(player.currentFrame()) == 0; }));
    player.play();
    EXPECT_EQ(player.stats().shown, 0);
    ASSERT_TRUE(spinUntil([&] { return player.stats().shown >= 3; }));
    player.pause();
}

TEST(MediaPlayer, ReplacingTheItemStartsOverAndKeepsTheRate) {
    MediaPlayer player(silent());
    player.replaceItem(std::make_shared<SyntheticItem>(300, 30));
    player.play();
    ASSERT_TRUE(spinUntil([&] { return player.currentTime() > 0.1; }));
    player.replaceItem(std::make_shared<SyntheticItem>(300, 30));
    EXPECT_EQ(player.rate(), 1);
    ASSERT_TRUE(spinUntil([&] { return player.currentTime() > 0.1; }));
    player.replaceItem(nullptr);
    EXPECT_EQ(player.currentTime(), 0);
    EXPECT_FALSE(player.currentFrame().isValid());
}

}  // namespace
}  // namespace kivo
