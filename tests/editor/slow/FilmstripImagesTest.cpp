#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "doubles/FakeDesktop.h"
#include "doubles/FrameNumberMovie.h"
#include "doubles/TempDir.h"
#include "editor/Filmstrip.h"
#include "platform/media/FrameGrabber.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/MovieWriter.h"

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

// The number the bars show, read along them: left to right, or, on a picture
// turned a quarter clockwise, top to bottom.
int numberOf(const QImage& image, bool turned = false) {
    int n = 0;
    for (int i = 0; i < kBars; ++i) {
        const int along = int((i + 0.5) * (turned ? image.height() : image.width()) / kBars);
        const QRgb p = turned ? image.pixel(image.width() / 2, along) : image.pixel(along, image.height() / 2);
        if (qGreen(p) > 128) n |= 1 << i;
    }
    return n;
}

// How the movies of the table below are made: numbered pictures at kFps, of
// which every `every`-th is kept (a still screen's take holds a picture until
// the next one), a key frame every `keyEvery` pictures kept; a portrait one is
// stored as the others and turned a quarter clockwise by the track's display
// matrix, as our writer stores it.
struct MovieShape {
    const char* name;
    double seconds;
    int every;     // source frames a picture stands for
    int keyEvery;  // pictures from one key frame to the next
    bool portrait;
    QSize image;  // the filmstrip's image size
};

// Frame n of the numbered pictures, drawn for our writer: kBars bars of
// 480 / kBars pixels, white for the bits set.
VideoFrame numberFrame(int n, MediaTime time) {
    VideoFrame frame = VideoFrame::allocate(480, 360);
    std::vector<uint8_t> row(480 * 4);
    for (int x = 0; x < 480; ++x) {
        const uint8_t v = (n >> (x / (480 / kBars))) & 1 ? 255 : 0;
        row[4 * size_t(x)] = row[4 * size_t(x) + 1] = row[4 * size_t(x) + 2] = v;
        row[4 * size_t(x) + 3] = 255;
    }
    for (int y = 0; y < 360; ++y) std::memcpy(frame.row(y), row.data(), row.size());
    frame.time = time;
    return frame;
}

std::filesystem::path shapedMovie(const test::TempDir& dir, const MovieShape& shape) {
    auto movie = dir.path() / "shaped.mp4";
    if (shape.portrait) {
        MovieWriter::Settings settings;
        settings.url = movie;
        settings.width = 480;
        settings.height = 360;
        settings.rotationDegrees = 90;
        settings.frameRateHint = kFps;
        settings.maxKeyFrameIntervalSeconds = double(shape.keyEvery) / kFps;
        settings.realTime = false;
        MovieWriter writer(settings);
        writer.start();
        writer.startSession(MediaTime::zero());
        const int frames = int(std::lround(shape.seconds * kFps));
        for (int i = 0; i < frames; ++i) writer.appendVideo(numberFrame(i, MediaTime{i, kFps}));
        writer.finish(MediaTime{frames, kFps}).get();
        return movie;
    }
    std::string picture = test::frameNumberPicture(shape.seconds, kFps, 480, 360, kBars);
    if (shape.every > 1) picture += ",select='not(mod(n\\," + std::to_string(shape.every) + "))'";
    const std::string command = "ffmpeg -loglevel error -y -f lavfi -i \"" + picture +
                                "\" -vsync vfr -c:v libx264 -preset ultrafast -pix_fmt yuv420p -bf 0 -g " +
                                std::to_string(shape.keyEvery) + " -keyint_min " + std::to_string(shape.keyEvery) +
                                " -sc_threshold 0 '" + movie.string() + "'";
    EXPECT_EQ(test::runCommand(command), 0);
    return movie;
}

// The pictures an image at t needs at most: from the key frame before its
// window (or the one within it) up to the window's first picture, or, when
// the window falls between two pictures, the one after it.
int64_t framesNeeded(const MovieShape& shape, double t) {
    const double period = double(shape.every) / kFps;
    const int pictures = int(std::ceil(shape.seconds * kFps / shape.every - 1e-9));
    const double a = std::max(0.0, t - Filmstrip::toleranceSeconds);
    const double b = t + Filmstrip::toleranceSeconds;
    for (int k = 0; k < pictures; k += shape.keyEvery)
        if (k * period >= a - 1e-9 && k * period <= b + 1e-9) return 1;
    int first = int(std::ceil(a / period - 1e-9));
    first = std::min(first, pictures - 1);
    const int keyBefore = first / shape.keyEvery * shape.keyEvery;
    return first - keyBefore + 1;
}

TEST(FilmstripImages, EachImageShowsAPictureOfItsWindowAndCostsOnlyTheFramesItNeeds) {
    const std::vector<MovieShape> shapes = {
        {"key frames 2 s apart", 24, 1, kFps * 2, false, {160, 120}},
        {"key frames 10 s apart", 24, 1, kFps * 10, false, {160, 120}},
        {"shorter than half a second", 0.4, 1, kFps * 2, false, {160, 120}},
        {"portrait, turned a quarter", 6, 1, kFps * 2, true, {90, 120}},
        {"a still screen's take: a picture every 1.6 s", 24, 48, 2, false, {160, 120}},
    };
    for (const MovieShape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        test::TempDir dir;
        const auto movie = shapedMovie(dir, shape);
        // The movie's own length, as the editor takes it.
        const std::vector<double> times = Filmstrip::times(MediaAsset::open(movie).duration().seconds());
        ASSERT_FALSE(times.empty());
        const Filmstrip::Made made = Filmstrip::make(movie, times);
        ASSERT_EQ(made.thumbnails.size(), times.size());
        int64_t needed = 0;
        std::set<int> shown;
        for (std::size_t i = 0; i < times.size(); ++i) {
            const auto& thumb = made.thumbnails[i];
            SCOPED_TRACE(thumb.time);
            EXPECT_EQ(thumb.time, times[i]);
            EXPECT_EQ(thumb.image.size(), shape.image);
            // The picture numbered n is shown from n / kFps until the next.
            const int n = numberOf(thumb.image, shape.portrait);
            shown.insert(n);
            EXPECT_EQ(n % shape.every, 0) << n;
            const double from = double(n) / kFps, until = double(n + shape.every) / kFps;
            EXPECT_LE(from, thumb.time + Filmstrip::toleranceSeconds + 1e-9) << n;
            EXPECT_GT(until, thumb.time - Filmstrip::toleranceSeconds - 1e-9) << n;
            needed += framesNeeded(shape, thumb.time);
        }
        // Decoding from the key frame before each time to the time itself
        // takes more wherever a key frame lies within the tolerance.
        EXPECT_LE(made.framesDecoded, needed);
        // Each picture shown was decoded (one may serve two images).
        EXPECT_GE(made.framesDecoded, int64_t(shown.size()));
    }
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
        {0.5, 5.1, 138, 138, 18},  // no key within: reading on from that key frame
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
