#include "platform/media/TrackReader.h"

#include <gtest/gtest.h>

#include "MediaFixtures.h"
#include "doubles/TempDir.h"
#include "platform/media/Remuxer.h"

namespace kivo {
namespace {

using Kind = MediaTrack::Kind;

class TrackReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        shape.frames = 150;  // 2.5 s at 60 fps
        shape.audioTracks = {"system", "mic"};
        test::writeFixture(movie, shape);
    }
    test::TempDir dir;
    std::filesystem::path movie = dir / "fixture.mov";
    test::FixtureShape shape;
};

TEST_F(TrackReaderTest, VideoComesInOrderWithEveryFrameAndItsContent) {
    auto reader = TrackReader::firstOfKind(movie, Kind::video);
    int index = 0;
    while (auto frame = reader.nextVideoFrame()) {
        EXPECT_EQ(frame->time, (MediaTime{index, 60})) << index;
        EXPECT_EQ(frame->width, 320);
        EXPECT_TRUE(test::near(test::blockColour(*frame), test::frameColour(index))) << index;
        ++index;
    }
    EXPECT_EQ(index, 150);
}

TEST_F(TrackReaderTest, SkipsToTheFrameShownAtATime) {
    auto reader = TrackReader::firstOfKind(movie, Kind::video);
    EXPECT_FALSE(reader.upcomingTime());
    struct Step {
        MediaTime shownAt;
        int frame;
    };
    // From the start; between frames; exactly on one; past the end gives the last.
    for (Step step : {Step{MediaTime::invalid(), 0}, Step{{1, 2}, 30}, Step{{1221, 1200}, 61}, Step{{62, 60}, 62},
                      Step{{10, 1}, 149}}) {
        auto frame = reader.nextVideoFrame(step.shownAt);
        ASSERT_TRUE(frame) << step.frame;
        EXPECT_EQ(frame->time, (MediaTime{step.frame, 60}));
        EXPECT_TRUE(test::near(test::blockColour(*frame), test::frameColour(step.frame))) << step.frame;
        if (step.frame < 149) {
            EXPECT_EQ(reader.upcomingTime(), (MediaTime{step.frame + 1, 60}));
        }
    }
    EXPECT_FALSE(reader.upcomingTime());
    EXPECT_FALSE(reader.nextVideoFrame());
}

TEST_F(TrackReaderTest, RangeStartsWithTheFrameShownAtItsStart) {
    struct Case {
        MediaTime start, duration;
        int firstFrame, frames;
    };
    // Between frames, exactly on one, and inside the second group of pictures.
    for (Case c : {Case{{1, 2}, {1, 2}, 30, 30}, Case{{301, 600}, {1, 10}, 30, 7}, Case{{13, 6}, {1, 6}, 130, 10}}) {
        SCOPED_TRACE(c.start.description());
        TrackReader reader(movie, 1, TimeRange(c.start, c.duration));
        int count = 0;
        while (auto frame = reader.nextVideoFrame()) {
            EXPECT_EQ(frame->time, (MediaTime{c.firstFrame + count, 60}));
            EXPECT_TRUE(test::near(test::blockColour(*frame), test::frameColour(c.firstFrame + count)));
            ++count;
        }
        EXPECT_EQ(count, c.frames);
    }
}

TEST_F(TrackReaderTest, AudioIsCutToTheRangeToTheSample) {
    TrackReader reader(movie, 3, TimeRange({1, 2}, {1, 1}));
    ASSERT_EQ(reader.kind(), Kind::audio);
    int64_t samples = 0;
    std::optional<MediaTime> first;
    double peak = 0;
    while (auto buffer = reader.nextAudio()) {
        EXPECT_EQ(buffer->sampleRateHz, 48000);
        EXPECT_EQ(buffer->channels, 2);
        if (!first) first = buffer->time;
        EXPECT_EQ(buffer->time, (*first + MediaTime{samples, 48000}));
        samples += buffer->frameCount();
        for (float v : buffer->samples) peak = std::max(peak, double(std::abs(v)));
    }
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, (MediaTime{1, 2}));
    EXPECT_EQ(samples, 48000);
    EXPECT_NEAR(peak, 0.3, 0.05);  // the mic track's tone
}

TEST_F(TrackReaderTest, CutMovieStartsAtTheRangeContent) {
    // 2.5 s lies between the key frames at 2 s and 4 s of a longer movie.
    test::FixtureShape longer = shape;
    longer.frames = 240;
    test::writeFixture(dir / "long.mov", longer);
    Remuxer::remux(dir / "long.mov", dir / "cut.mp4", TimeRange({5, 2}, {1, 2}));
    auto reader = TrackReader::firstOfKind(dir / "cut.mp4", Kind::video);
    int count = 0;
    while (auto frame = reader.nextVideoFrame()) {
        EXPECT_EQ(frame->time, (MediaTime{count, 60}));
        EXPECT_TRUE(test::near(test::blockColour(*frame), test::frameColour(150 + count))) << count;
        ++count;
    }
    EXPECT_EQ(count, 30);
}

TEST_F(TrackReaderTest, MissingTrackOrFileIsAClearError) {
    EXPECT_THROW(TrackReader(movie, 9), MediaError);
    EXPECT_THROW(TrackReader(dir / "none.mov", 1), MediaError);
}

}  // namespace
}  // namespace kivo
