/*
 * Reads generated movies back frame by frame or buffer by buffer and compares both the times and
 * the content with what was written. The expected picture follows from the frame number, so a
 * frame with the right time but the wrong picture is noticed too. A reader is used from front to
 * back, moved with seek, or opened on a time range, and many steps run on one reader so that each
 * starts from the state the last one left. Interrupted reads and files cut short check that a
 * stop, a real end and a premature end can be told apart.
 */
#include "platform/media/TrackReader.h"

#include <gtest/gtest.h>

#include <cmath>

#include "MediaFixtures.h"
#include "doubles/FakeDesktop.h"
#include "doubles/FrameNumberMovie.h"
#include "doubles/TempDir.h"
#include "platform/media/Remuxer.h"

namespace kivo {
namespace {

using Kind = MediaTrack::Kind;

class TrackReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // With a key frame every 2 s, frames 0 and 120 are key frames. The tests below open the
        // video as track 1 and the mic sound as track 3.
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
    // The times rise because one reader serves all steps and this call only has to move forward.
    // 1221/1200 s is 1.0175 s, or 61.05 frames, so frame 61 is still the one shown.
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
            // To know that a frame is the one shown, the reader must know when the next one
            // starts. That next frame must not be lost: after frame 61, the following step asks
            // for exactly frame 62.
            EXPECT_EQ(reader.upcomingTime(), (MediaTime{step.frame + 1, 60}));
        }
    }
    EXPECT_FALSE(reader.upcomingTime());
    EXPECT_FALSE(reader.nextVideoFrame());
}

TEST_F(TrackReaderTest, SeekLandsOnTheFrameShownAtEachTimeWithTheSameDecoder) {
    // 5.5 s with key frames at 0, 2 and 4 s (frames 0, 120 and 240).
    test::FixtureShape longer = shape;
    longer.frames = 330;
    test::writeFixture(dir / "long.mov", longer);
    // The count is shared by all readers in the process, so only its growth from here on says
    // anything about this test.
    const int64_t opened = TrackReader::openedCount();
    auto reader = TrackReader::firstOfKind(dir / "long.mov", Kind::video);
    ASSERT_EQ(TrackReader::openedCount(), opened + 1);
    struct Step {
        const char* what;
        MediaTime at;
        int frame;      // shown there; -1: nothing (past the end)
        int readAfter;  // frames read on after it before the next step
    };
    // The order matters, since each step is named for the move from where the last one stopped.
    // The third lands on frame 150 and reads 100 more, to frame 250, past the key frame at 240;
    // the fourth then has to go back to frame 1. The second asks for 2041/2400 s, which is 51.025
    // frames, so it must give frame 51.
    const Step steps[] = {
        {"forward within the first group", {1, 2}, 30, 3},
        {"forward between two frames, one frame on", {2041, 2400}, 51, 0},
        {"forward across a key frame, then on past the next", {5, 2}, 150, 100},
        {"back to the start", {1, 60}, 1, 0},
        {"forward across two key frames", {43, 10}, 258, 5},
        {"back within its group", {245, 60}, 245, 0},
        {"back across key frames", {61, 60}, 61, 1},
        {"the same time again", {61, 60}, 61, 0},
        {"the last frame", {329, 60}, 329, 0},
        {"past the end", {10, 1}, -1, 0},
        {"after the end, back to the middle", {3, 1}, 180, 0},
        {"to zero", MediaTime::zero(), 0, 0},
        {"before zero", {-1, 1}, 0, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // A seek past the end or before zero succeeds as well; what it found shows only in the
        // next read.
        ASSERT_TRUE(reader.seek(step.at));
        auto frame = reader.nextVideoFrame();
        // After a seek past the end nothing comes, whereas nextVideoFrame with a time past the end
        // gives the last frame.
        if (step.frame < 0) {
            EXPECT_FALSE(frame);
            continue;
        }
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->time, (MediaTime{step.frame, 60}));
        EXPECT_TRUE(test::near(test::blockColour(*frame), test::frameColour(step.frame)));
        for (int i = 1; i <= step.readAfter; ++i) {
            frame = reader.nextVideoFrame();
            ASSERT_TRUE(frame) << i;
            EXPECT_EQ(frame->time, (MediaTime{step.frame + i, 60}));
            EXPECT_TRUE(test::near(test::blockColour(*frame), test::frameColour(step.frame + i))) << i;
        }
    }
    // Read to the end, then moved back: the frames come again.
    int last = -1;
    while (auto frame = reader.nextVideoFrame()) last = int(std::lround(frame->time.seconds() * 60));
    // Frame times are multiples of 1/60 s, so rounding brings back the frame number: the last of
    // 330 frames is 329.
    EXPECT_EQ(last, 329);
    ASSERT_TRUE(reader.seek({1, 1}));
    auto again = reader.nextVideoFrame();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->time, (MediaTime{60, 60}));
    EXPECT_TRUE(test::near(test::blockColour(*again), test::frameColour(60)));
    // A real end that was reached and then left by a seek must not count as a premature one.
    EXPECT_FALSE(reader.endedEarly());
    EXPECT_EQ(TrackReader::openedCount(), opened + 1) << "a seek opened another reader";

    // Sound doesn't move.
    auto audio = TrackReader::firstOfKind(movie, Kind::audio);
    EXPECT_FALSE(audio.seek({1, 1}));
}

// The frame number a picture of the numbered movie below shows: bit i as
// a black or white bar i of 40 pixels.
int shownNumber(const VideoFrame& frame) {
    int n = 0;
    const uint8_t* row = frame.row(frame.height / 2);
    // Samples the centre of each bar, away from edges blurred by compression. Pixels take 4 bytes
    // and the second one is tested: frame 5 has bits 0 and 2 set, so the pixels at x = 20 and x =
    // 100 are bright.
    for (int i = 0; i < 12; ++i)
        if (row[4 * (40 * i + 20) + 1] > 128) n |= 1 << i;
    return n;
}

TEST_F(TrackReaderTest, SeekLandsExactlyInAMovieWithReorderedFrames) {
    // 8 s at 30 fps with key frames every 2 s and up to three B-frames in a
    // row, some of them referred to and some not.
    const auto numbered = dir / "numbers.mp4";
    // The key frame distance is fixed at 60 frames and scene cut detection is off, so the changing
    // bars can't add key frames of their own. 12 bars of 40 pixels fill the width of 480, and 12
    // bits are ample for 240 frames.
    ASSERT_EQ(
        test::runCommand("ffmpeg -loglevel error -y -f lavfi -i \"" + test::frameNumberPicture(8, 30, 480, 64, 12) +
                         "\" -c:v libx264 "
                         "-preset veryfast -bf 3 -b_strategy 0 -g 60 -keyint_min 60 -sc_threshold 0 "
                         "-pix_fmt yuv420p '" +
                         numbered.string() + "'"),
        0);
    auto reader = TrackReader::firstOfKind(numbered, Kind::video);
    struct Step {
        double at;
        int frame;
    };
    // Forward a little, across key frames, back, between frames, the last, zero.
    for (Step step : {Step{0.5, 15}, Step{0.62, 18}, Step{4.4, 132}, Step{7.1, 213}, Step{2.0, 60}, Step{1.99, 59},
                      Step{3.517, 105}, Step{7.99, 239}, Step{0, 0}, Step{6.05, 181}}) {
        SCOPED_TRACE(step.at);
        // At 30000 ticks a second one frame lasts 1000 ticks: 0.62 s is tick 18600, inside frame
        // 18.
        ASSERT_TRUE(reader.seek(MediaTime::fromSeconds(step.at, 30000)));
        // Reading on for up to three frames shows whether the order still holds after the seek, as
        // B-frames are stored out of display order. The bound leaves a single read for frame 239,
        // the last one.
        for (int i = 0; i < 3 && step.frame + i < 240; ++i) {
            auto frame = reader.nextVideoFrame();
            ASSERT_TRUE(frame);
            EXPECT_EQ(frame->time, (MediaTime{step.frame + i, 30}));
            EXPECT_EQ(shownNumber(*frame), step.frame + i);
        }
    }
}

TEST_F(TrackReaderTest, AnInterruptedReadLeavesTheReaderUsable) {
    test::FixtureShape longer = shape;
    longer.frames = 330;  // key frames at frames 0, 120 and 240
    test::writeFixture(dir / "long.mov", longer);
    auto reader = TrackReader::firstOfKind(dir / "long.mov", Kind::video);
    bool stopping = false;
    int asked = 0;
    // Lets five questions pass and stops at the sixth, so the reader is caught in the middle of
    // its work. While stopping is false the counter doesn't move.
    reader.setInterruption([&] { return stopping && ++asked > 5; });
    // An ASSERT in here leaves only the lambda, not the test.
    auto expectFrame = [&](std::optional<VideoFrame> frame, int index) {
        ASSERT_TRUE(frame) << index;
        EXPECT_FALSE(reader.interrupted());
        EXPECT_EQ(frame->time, (MediaTime{index, 60}));
        EXPECT_TRUE(test::near(test::blockColour(*frame), test::frameColour(index))) << index;
    };
    // Stopped on the way to 5 s, then read on to it.
    stopping = true;
    reader.seek({5, 1});
    EXPECT_FALSE(reader.nextVideoFrame());
    // An interrupted read returns no frame, just like the end of the movie; interrupted() tells
    // the two apart.
    EXPECT_TRUE(reader.interrupted());
    stopping = false;
    // No new seek is made: the reader must still remember its target of 5 s, which is frame 300.
    expectFrame(reader.nextVideoFrame(), 300);

    struct Case {
        const char* what;
        MediaTime at;
        int frame;
    };
    // Each time stopped on the way to 3.9 s (a few frames past the key frame at 2 s).
    for (Case c :
         {Case{"reading on", {3, 1}, 180}, Case{"back", {3, 2}, 90}, Case{"across a key frame", {17, 4}, 255}}) {
        SCOPED_TRACE(c.what);
        stopping = true;
        // The counter stays above five after a stop. Without the reset the very first question
        // would stop the reader, before it got past the key frame.
        asked = 0;
        reader.seek({39, 10});
        EXPECT_FALSE(reader.nextVideoFrame());
        EXPECT_TRUE(reader.interrupted());
        stopping = false;
        reader.seek(c.at);
        expectFrame(reader.nextVideoFrame(), c.frame);
    }
}

TEST_F(TrackReaderTest, RangeStartsWithTheFrameShownAtItsStart) {
    struct Case {
        MediaTime start, duration;
        // Both ends of the range decide the count. 301/600 s is 30.1 frames and the range ends at
        // 36.1, so frames 30 to 36 are shown in it, seven in all.
        int firstFrame, frames;
    };
    // Between frames, exactly on one, and inside the second group of pictures.
    for (Case c : {Case{{1, 2}, {1, 2}, 30, 30}, Case{{301, 600}, {1, 10}, 30, 7}, Case{{13, 6}, {1, 6}, 130, 10}}) {
        SCOPED_TRACE(c.start.description());
        TrackReader reader(movie, 1, TimeRange(c.start, c.duration));
        int count = 0;
        while (auto frame = reader.nextVideoFrame()) {
            // Frames keep their own time in the movie. The first isn't moved to the start of the
            // range: in the second case it stays at 0.5 s although the range begins slightly
            // later.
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
        // Each buffer must begin where the samples counted so far end, so a gap or an overlap
        // between buffers fails here.
        EXPECT_EQ(buffer->time, (*first + MediaTime{samples, 48000}));
        samples += buffer->frameCount();
        for (float v : buffer->samples) peak = std::max(peak, double(std::abs(v)));
    }
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, (MediaTime{1, 2}));
    // One second at 48000 Hz, with no sample more or less at either edge.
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
        // Times restart at zero in the cut movie while the content starts at frame 150. Frames 120
        // to 149, needed to decode it from the key frame, must not come out.
        EXPECT_EQ(frame->time, (MediaTime{count, 60}));
        EXPECT_TRUE(test::near(test::blockColour(*frame), test::frameColour(150 + count))) << count;
        ++count;
    }
    EXPECT_EQ(count, 30);
}

TEST_F(TrackReaderTest, AMovieCutShortEndsEarlyAndAWholeOneDoesNot) {
    test::FixtureShape front = shape;
    // With the index at the front, cutting off the tail leaves the index whole, so it still lists
    // samples the file no longer has.
    front.layout = MovieWriter::Layout::fastStart;
    test::writeFixture(dir / "front.mp4", front);
    Remuxer::remux(movie, dir / "cut.mp4", TimeRange({1, 2}, {3, 2}));
    auto readToTheEnd = [](TrackReader& reader) {
        // Stays invalid if nothing could be read. For video the result is the start of the last
        // frame, for audio the end of the last buffer.
        MediaTime last = MediaTime::invalid();
        if (reader.kind() == Kind::video) {
            while (auto frame = reader.nextVideoFrame()) last = frame->time;
        } else {
            while (auto buffer = reader.nextAudio()) last = buffer->time + buffer->duration();
        }
        return last;
    };
    // Movies that end for real: the recorder's fragments, the index at the
    // front, a cut with an edit list.
    for (const auto& file : {movie, dir / "front.mp4", dir / "cut.mp4"}) {
        for (Kind kind : {Kind::video, Kind::audio}) {
            auto reader = TrackReader::firstOfKind(file, kind);
            readToTheEnd(reader);
            EXPECT_FALSE(reader.endedEarly()) << file.filename() << (kind == Kind::video ? " video" : " audio");
        }
    }

    // Half of it: the samples stop near the cut, and the readers say so.
    test::copyCutShort(dir / "front.mp4", dir / "short.mp4", 0.5);
    auto video = TrackReader::firstOfKind(dir / "short.mp4", Kind::video);
    MediaTime lastFrame = readToTheEnd(video);
    ASSERT_TRUE(lastFrame.isValid());
    // The limits are wide because half of the bytes need not hold half of the playing time.
    EXPECT_GT(lastFrame.seconds(), 0.3);
    EXPECT_LT(lastFrame.seconds(), 2.2);
    ASSERT_TRUE(video.endedEarly());
    EXPECT_GE(*video.endedEarly(), lastFrame);
    EXPECT_LT(video.endedEarly()->seconds(), lastFrame.seconds() + 0.2);
    auto audio = TrackReader::firstOfKind(dir / "short.mp4", Kind::audio);
    MediaTime soundEnd = readToTheEnd(audio);
    ASSERT_TRUE(audio.endedEarly());
    EXPECT_LT(soundEnd.seconds(), 2.3);
    EXPECT_LT(audio.endedEarly()->seconds(), 2.3);

    // Opened past the cut: nothing comes, and it ended where the file stops,
    // not where reading began.
    TrackReader late(dir / "short.mp4", 1, TimeRange({11, 5}, {1, 5}));
    EXPECT_FALSE(late.nextVideoFrame());
    ASSERT_TRUE(late.endedEarly());
    EXPECT_LT(late.endedEarly()->seconds(), lastFrame.seconds() + 0.2);
}

TEST_F(TrackReaderTest, MissingTrackOrFileIsAClearError) {
    // The constructor itself must throw, so a reader that exists has a track to read.
    EXPECT_THROW(TrackReader(movie, 9), MediaError);
    EXPECT_THROW(TrackReader(dir / "none.mov", 1), MediaError);
}

}  // namespace
}  // namespace kivo
