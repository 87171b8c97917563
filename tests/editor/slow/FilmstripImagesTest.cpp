#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "doubles/FakeDesktop.h"
#include "doubles/FrameNumberMovie.h"
#include "doubles/TempDir.h"
#include "editor/Filmstrip.h"
#include "platform/media/FrameGrabber.h"
#include "platform/media/MediaAsset.h"

namespace kivo {
namespace {

constexpr int kFps = 30;
constexpr int kKeySeconds = 2;
constexpr int kBars = 12;

// A movie whose pictures show their frame number as kBars black or white
// bars (bit i in bar i), with a key frame every kKeySeconds.
std::filesystem::path numberedMovie(const test::TempDir& dir, int seconds) {
    auto movie = dir.path() / "numbers.mp4";
    const std::string picture = test::frameNumberPicture(seconds, kFps, 480, 360, kBars);
    const std::string command = "ffmpeg -loglevel error -y -f lavfi -i \"" + picture +
                                "\" -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g " +
                                std::to_string(kFps * kKeySeconds) + " -keyint_min " +
                                std::to_string(kFps * kKeySeconds) + " -sc_threshold 0 '" + movie.string() + "'";
    EXPECT_EQ(test::runCommand(command), 0);
    return movie;
}

int numberOf(const QImage& image) {
    int n = 0;
    const int y = image.height() / 2;
    for (int i = 0; i < kBars; ++i) {
        const int x = int((i + 0.5) * image.width() / kBars);
        if (qGreen(image.pixel(x, y)) > 128) n |= 1 << i;
    }
    return n;
}

// The frames a picture within the tolerance needs at least: the key frame
// alone when one lies within it, else every frame from the key frame before
// the window up to the window's first.
int64_t framesNeeded(double t) {
    const double a = std::max(0.0, t - Filmstrip::toleranceSeconds);
    const double nearestKey = std::round(t / kKeySeconds) * kKeySeconds;
    if (std::abs(nearestKey - t) <= Filmstrip::toleranceSeconds) return 1;
    const double keyBefore = std::floor(a / kKeySeconds) * kKeySeconds;
    return int64_t(std::ceil((a - keyBefore) * kFps - 1e-9)) + 1;
}

TEST(FilmstripImages, EachImageLiesWithinTheToleranceAndCostsOnlyTheFramesItNeeds) {
    test::TempDir dir;
    const auto movie = numberedMovie(dir, 24);
    const std::vector<double> times = Filmstrip::times(24);
    ASSERT_EQ(times.size(), 16u);
    const Filmstrip::Made made = Filmstrip::make(movie, times);
    ASSERT_EQ(made.thumbnails.size(), times.size());
    int64_t needed = 0;
    for (std::size_t i = 0; i < times.size(); ++i) {
        const auto& thumb = made.thumbnails[i];
        SCOPED_TRACE(thumb.time);
        EXPECT_EQ(thumb.time, times[i]);
        EXPECT_EQ(thumb.image.size(), QSize(160, 120));
        const double shownAt = double(numberOf(thumb.image)) / kFps;
        EXPECT_LE(std::abs(shownAt - thumb.time), Filmstrip::toleranceSeconds + 1e-9);
        needed += framesNeeded(thumb.time);
    }
    // Decoding from the key frame before each time to the time itself took
    // about three times as many.
    EXPECT_LE(made.framesDecoded, needed);
    EXPECT_GE(made.framesDecoded, int64_t(times.size()));
}

TEST(FilmstripImages, AnUnreadableRecordingGivesNoImages) {
    test::TempDir dir;
    const Filmstrip::Made made = Filmstrip::make(dir.path() / "missing.mp4", {1, 2});
    EXPECT_TRUE(made.thumbnails.empty());
    EXPECT_EQ(made.framesDecoded, 0);
}

// The grabber in any order, at the ends, and without tolerance.
TEST(FilmstripImages, TheGrabberFindsPicturesInAnyOrder) {
    test::TempDir dir;
    const auto movie = numberedMovie(dir, 10);
    struct Case {
        double tolerance;
        double time;
        int lowest, highest;  // frame numbers allowed
        int64_t decoded;      // at most, for this picture
    };
    const std::vector<Case> cases = {
        {0.5, 4.3, 120, 120, 1},   // the key frame at 4 s
        {0.5, 3.1, 78, 78, 19},    // no key within: the window's first frame
        {0.5, 3.3, 84, 84, 7},     // reading on from the last picture
        {0.5, 0.2, 0, 0, 1},       // backwards, to the first key frame
        {0.5, 9.9, 282, 299, 43},  // no key frame after the last: read up to the window
        {0, 5.5, 165, 165, 46},    // exact
        {0.5, 50, -1, -1, 0},      // past the end: none within the tolerance
    };
    int64_t before = 0;
    std::unique_ptr<FrameGrabber> grabber;
    double tolerance = -1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        if (c.tolerance != tolerance) {
            grabber = std::make_unique<FrameGrabber>(movie, QSize(), MediaTime::fromSeconds(c.tolerance, 600));
            tolerance = c.tolerance;
            before = 0;
        }
        if (c.lowest < 0) {
            EXPECT_THROW(grabber->grab(MediaTime::fromSeconds(c.time, 600)), MediaError);
            continue;
        }
        const QImage image = grabber->grab(MediaTime::fromSeconds(c.time, 600));
        EXPECT_EQ(image.size(), QSize(480, 360));
        const int n = numberOf(image);
        EXPECT_GE(n, c.lowest);
        EXPECT_LE(n, c.highest);
        EXPECT_LE(grabber->framesDecoded() - before, c.decoded);
        before = grabber->framesDecoded();
    }
}

}  // namespace
}  // namespace kivo
