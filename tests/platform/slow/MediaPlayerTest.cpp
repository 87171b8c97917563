#include <cmath>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "doubles/FrameNumberMovie.h"
#include "doubles/TempDir.h"
#include "doubles/Wait.h"
#include "platform/AudioSink.h"
#include "platform/media/CompositionItem.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/MediaPlayer.h"
#include "platform/media/MovieItem.h"

namespace kivo {
namespace {

using test::spinUntil;

// A 6 s movie at 30 fps with frame numbers on its pictures and a tone, played
// with the sound server of the test machine as the clock.
class MoviePlayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new test::TempDir;
        movie = dir->path() / "numbers.mp4";
        ASSERT_TRUE(test::makeFrameNumberMovie(movie, 6, 30));
    }
    static void TearDownTestSuite() { delete dir; }
    void SetUp() override { show(MovieItem::open(movie)); }
    // The previous item's picture stays until the new one's first is ready.
    void show(std::shared_ptr<const PlayerItem> item) {
        int changes = 0;
        auto c = QObject::connect(&player, &MediaPlayer::frameChanged, [&] { ++changes; });
        player.replaceItem(std::move(item));
        const bool shown = spinUntil([&] { return changes > 0; });
        QObject::disconnect(c);
        ASSERT_TRUE(shown);
    }
    int shownNumber() const { return test::frameNumberOf(player.currentFrame()); }

    static inline test::TempDir* dir = nullptr;
    static inline std::filesystem::path movie;
    MediaPlayer player{{makeAudioSink}};
};

TEST_F(MoviePlayerTest, ExactSeeksLandOnTheAskedFrame) {
    EXPECT_EQ(shownNumber(), 0);
    struct Case {
        double seconds;
        int frame;
    };
    // Key frames every second: these land between them, on them and near the end.
    const std::vector<Case> cases = {{3.5, 105}, {1.0, 30}, {0.99, 29}, {5.97, 179}, {2 + 1 / 60.0, 60}, {0, 0}};
    for (const auto& c : cases) {
        EXPECT_TRUE(test::wait(player.seek(c.seconds)));
        EXPECT_EQ(shownNumber(), c.frame) << c.seconds;
        EXPECT_DOUBLE_EQ(player.currentTime(), c.seconds);
    }
}

TEST_F(MoviePlayerTest, PlaybackKeepsTimeAndOrderAtRatesOneAndTwo) {
    for (double rate : {1.0, 2.0}) {
        EXPECT_TRUE(test::wait(player.seek(0.5)));
        std::vector<int> shown;
        auto c = QObject::connect(&player, &MediaPlayer::frameChanged, [&] { shown.push_back(shownNumber()); });
        player.setRate(rate);
        // The sound server's start-up latency (long on a loaded machine) is
        // not the player's pace: time it from the first step of the playhead.
        ASSERT_TRUE(spinUntil([&] { return player.currentTime() > 0.5; }, 5000));
        const double from = player.currentTime();
        QElapsedTimer wall;
        wall.start();
        ASSERT_TRUE(spinUntil([&] { return wall.elapsed() >= 1500; }));
        if (rate != 1) {
            EXPECT_FALSE(player.followsSound()) << "stretched sound follows the clock";
        }
        double played = player.currentTime() - from;
        double elapsed = double(wall.elapsed()) / 1000;
        player.pause();
        QObject::disconnect(c);
        EXPECT_NEAR(played, rate * elapsed, 0.25) << "rate " << rate;
        ASSERT_GT(shown.size(), 20u);
        for (std::size_t i = 1; i < shown.size(); ++i) ASSERT_LT(shown[i - 1], shown[i]) << "rate " << rate;
        // Paused, the picture on screen is the one of the playhead, even when
        // a busy machine left it behind while playing.
        const double pausedAt = player.currentTime();
        EXPECT_TRUE(spinUntil([&] { return std::abs(shownNumber() - pausedAt * 30) <= 2.5; }, 5000))
            << "rate " << rate << ": picture " << shownNumber() << " at " << pausedAt << " s";
        EXPECT_DOUBLE_EQ(player.currentTime(), pausedAt);
    }
}

TEST_F(MoviePlayerTest, TheEndIsReportedOnce) {
    int ends = 0;
    QObject::connect(&player, &MediaPlayer::endReached, [&] { ++ends; });
    EXPECT_TRUE(test::wait(player.seek(5.4)));
    player.play();
    ASSERT_TRUE(spinUntil([&] { return ends > 0; }, 4000));
    QElapsedTimer settle;
    settle.start();
    spinUntil([&] { return settle.elapsed() > 500; });
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(player.rate(), 0);
    EXPECT_DOUBLE_EQ(player.currentTime(), 6.0);
    EXPECT_EQ(shownNumber(), 179);
}

// The preview's path: a composition whose pictures the reader's workers draw.
TEST_F(MoviePlayerTest, ACompositionPlaysAndSeeksLikeTheMovie) {
    Composition composition = Composition::ofMovie(MediaAsset::open(movie));
    auto video = VideoComposition::passthrough(composition, 30);
    auto item = std::make_shared<CompositionItem>(composition, video, AudioMix{});
    show(item);
    EXPECT_EQ(shownNumber(), 0);
    // The reader is moved, not made anew: back and forth, into the same second
    // between key frames and to the picture next after the one shown.
    for (double t : {4.2, 0.5, 5.97, 5.5, 5.6, 5.6 + 1 / 30.0, 0.0}) {
        EXPECT_TRUE(test::wait(player.seek(t)));
        EXPECT_EQ(shownNumber(), int(t * 30)) << t;
    }
    EXPECT_TRUE(test::wait(player.seek(1)));
    player.play();
    // The sound server may take a while to start a stream; the clock runs on
    // meanwhile, and then the sound leads.
    ASSERT_TRUE(spinUntil([&] { return player.followsSound(); }, 5000));
    const double from = player.currentTime();
    QElapsedTimer wall;
    wall.start();
    ASSERT_TRUE(spinUntil([&] { return wall.elapsed() >= 1000; }));
    player.pause();
    EXPECT_NEAR(player.currentTime() - from, double(wall.elapsed()) / 1000, 0.15);

    // A new render size draws the same composition at that size.
    show(item->withRenderSize(160, 120));
    EXPECT_EQ(player.currentFrame().width, 160);
    EXPECT_EQ(shownNumber(), 0);
}

}  // namespace
}  // namespace kivo
