/*
 * Builds short edits over generated movies, pulls them through a CompositionReader and checks the
 * times, pictures and sound that come out. Each fixture frame has a colour tied to its index and
 * the sound is a steady tone, so a colour or a sample value shows which source moment was read.
 * The fixture writes the movie before each test, build lays out the same pieces on picture and
 * sound, and videoOf puts the shared CopyCompositor behind them. The composition must be complete
 * before videoOf is called, because its single instruction takes the duration at that moment.
 */
#include "platform/media/CompositionReader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <set>
#include <thread>

#include "MediaFixtures.h"
#include "doubles/TempDir.h"
#include "platform/media/MovieEndedEarly.h"
#include "platform/media/TrackReader.h"

namespace kivo {
namespace {

using Kind = MediaTrack::Kind;

// Draws the first required track's frame unchanged (a grey marker without
// one), and notes which threads drew and how many requests ran at once.
class CopyCompositor : public VideoCompositor {
public:
    VideoFrame startRequest(const CompositionRequest& request) override {
        int now = ++running;
        int seen = maxRunning.load();
        // A failed exchange reloads seen, so the loop ends once another thread has stored an equal
        // or higher peak. With now 2 and seen 1, a thread storing 3 first makes the exchange fail,
        // seen becomes 3 and the peak stays 3.
        while (now > seen && !maxRunning.compare_exchange_weak(seen, now)) {
        }
        {
            // Requests overlap and std::set has no locking of its own. The set holds one entry per
            // thread, so its size is the number of distinct threads that drew.
            std::lock_guard lock(mutex);
            threads.insert(std::this_thread::get_id());
        }
        // The count is lowered by hand before the throw, so a failed request doesn't stay counted
        // as running.
        if (failAt.isValid() && request.compositionTime == failAt) {
            --running;
            throw MediaError("no render buffer");
        }
        auto source = request.sourceFrame(request.instruction->requiredSourceTrackIDs.front());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // long enough for requests to overlap
        --running;
        // The source frame goes back untouched, pixel buffer included, which lets a test compare
        // buffer pointers to see whether two outputs came from one decode.
        if (source) return *source;
        return test::solidFrame(8, 8, {128, 128, 128}, request.compositionTime);
    }
    std::atomic<int> running{0};
    std::atomic<int> maxRunning{0};
    std::mutex mutex;
    std::set<std::thread::id> threads;
    // Invalid means no request fails. It is a plain field read on the drawing threads, so set it
    // before the reader is made.
    MediaTime failAt = MediaTime::invalid();
};

// At 600 ticks a second a 60 fps frame is exactly 10 ticks and a 30 fps frame 20, so frame
// boundaries stay whole numbers.
MediaTime s600(double seconds) {
    return MediaTime::fromSeconds(seconds, 600);
}
TimeRange span(double from, double to) {
    return TimeRange::fromStartEnd(s600(from), s600(to));
}

// GoogleTest makes a new fixture object for each test, so the compositor's counters start at zero
// every time.
class CompositionReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        shape.frames = 120;  // 2 s at 60 fps, frame i in colour frameColour(i)
        shape.audioTracks = {"system"};
        test::writeFixture(movie, shape);
    }

    // Video track 1 and audio track 2 of the fixture laid out the same way.
    Composition build(const std::vector<std::tuple<double, double, double, double>>& pieces) {
        // Each piece is source start, source end, place in the composition and speed. v is used
        // after the second addTrack, so references to tracks must stay valid as the composition
        // grows.
        Composition c;
        CompositionTrack& v = c.addTrack(Kind::video);
        CompositionTrack& a = c.addTrack(Kind::audio);
        for (auto [from, to, at, speed] : pieces) {
            for (CompositionTrack* t : {&v, &a}) {
                t->insert(movie, t->kind() == Kind::video ? 1 : 2, span(from, to), s600(at));
                // The piece goes in at its natural length and is then scaled in place. {1, 1.5,
                // 0.5, 2} first covers 0.5–1 s, then shrinks to 0.25 s and ends at 0.75 s. Later
                // pieces are placed against the already scaled timeline.
                if (speed != 1) t->scale(TimeRange(s600(at), span(from, to).duration), s600((to - from) / speed));
            }
        }
        return c;
    }

    VideoComposition videoOf(const Composition& c, int fps) {
        VideoComposition v;
        v.renderWidth = 320;
        v.renderHeight = 240;
        v.frameDuration = MediaTime{1, fps};
        auto instruction = std::make_shared<VideoCompositionInstruction>();
        instruction->timeRange = TimeRange(MediaTime::zero(), c.duration());
        // Track 1 is the first track added, so a composition used here has to add its video track
        // first.
        instruction->requiredSourceTrackIDs = {1};
        v.instructions = {instruction};
        v.compositor = compositor;
        return v;
    }

    test::TempDir dir;
    // Members are initialised in declaration order, so dir has to stay above movie.
    std::filesystem::path movie = dir / "fixture.mov";
    test::FixtureShape shape;
    std::shared_ptr<CopyCompositor> compositor = std::make_shared<CopyCompositor>();
};

// The source frame index shown at source time t of the 60 fps fixture.
int sourceIndex(MediaTime t) {
    // The small addend keeps a time that lands a hair under a frame boundary from rounding down to
    // the frame before. 0.75 s gives 45.
    return int(std::floor(t.seconds() * 60 + 1e-9));
}

TEST_F(CompositionReaderTest, FramesComeInOrderFromTheSourceTimesOfTheEdit) {
    // 0–0.5 s plain, a cut to 1–1.5 s at speed 2, a gap, then 0.2–0.4 s slowed to half speed.
    Composition c = build({{0, 0.5, 0, 1}, {1, 1.5, 0.5, 2}});
    // This piece goes on the video track alone, so the picture sets the duration: 1.0 s plus 0.2 s
    // stretched to 0.4 s is 1.4 s, or 42 frames at 30 fps.
    c.track(1)->insert(movie, 1, span(0.2, 0.4), s600(1.0));
    c.track(1)->scale(span(1.0, 1.2), s600(0.4));
    ASSERT_EQ(c.duration(), s600(1.4));
    CompositionReader reader(c, videoOf(c, 30), {}, {.workers = 3});
    ASSERT_EQ(reader.frameCount(), 42);
    int k = 0;
    while (auto frame = reader.nextVideoFrame()) {
        SCOPED_TRACE(k);
        MediaTime t{k, 30};
        EXPECT_EQ(frame->time, t);
        // No edit covers 0.75–1.0 s, so frames 23 to 29 are the gap and carry the compositor's
        // 8-pixel marker.
        const CompositionEdit* edit = c.track(1)->edit(t);
        if (!edit) {
            EXPECT_EQ(frame->width, 8);  // the gap: no source frame
        } else {
            // Frame 18 is at 0.6 s, 0.1 s into the double-speed piece, so it shows source time 1.2
            // s, frame 72. Frame 36 is at 1.2 s, 0.2 s into the slowed piece, so it shows 0.3 s,
            // frame 18.
            int expected = sourceIndex(edit->sourceTime(t));
            EXPECT_TRUE(test::near(test::blockColour(*frame), test::frameColour(expected))) << expected;
        }
        ++k;
    }
    EXPECT_EQ(k, 42);
    EXPECT_GT(compositor->maxRunning.load(), 1) << "the compositor ran on one thread at a time";
    EXPECT_LE(compositor->threads.size(), 3u);
}

TEST_F(CompositionReaderTest, ASourceFrameShownTwiceIsDecodedOnce) {
    Composition c = build({{0, 1, 0, 0.5}});  // every 60 fps source frame spans two 60 fps output frames
    CompositionReader reader(c, videoOf(c, 60));
    // Keeping every frame keeps its buffer alive. Otherwise a freed address could be reused and
    // the pointer comparisons would mean nothing.
    std::vector<VideoFrame> frames;
    while (auto frame = reader.nextVideoFrame()) frames.push_back(*frame);
    ASSERT_EQ(frames.size(), 120u);
    // Outputs 0 and 1 show source frame 0, outputs 2 and 3 show frame 1, and so on: a pair must
    // share one buffer and neighbouring pairs must not.
    for (size_t i = 0; i + 1 < frames.size(); i += 2) {
        EXPECT_EQ(frames[i].pixels.get(), frames[i + 1].pixels.get()) << i;
        if (i + 2 < frames.size()) {
            EXPECT_NE(frames[i].pixels.get(), frames[i + 2].pixels.get()) << i;
        }
    }
}

TEST_F(CompositionReaderTest, SeekIsExactForFramesAndAudio) {
    Composition c = build({{0, 2, 0, 1}});
    CompositionReader reader(c, videoOf(c, 60));
    struct Case {
        MediaTime at;
        int frame;
    };
    // On a frame, between two frames, backwards, far forwards, the last frame, past the end.
    for (Case cs : {Case{{30, 60}, 30}, Case{{1201, 1200}, 60}, Case{{1, 6}, 10}, Case{{110, 60}, 110},
                    Case{{119, 60}, 119}, Case{{5, 1}, 120}}) {
        SCOPED_TRACE(cs.at.description());
        reader.seek(cs.at);
        auto frame = reader.nextVideoFrame();
        if (cs.frame == 120) {
            EXPECT_FALSE(frame);
            EXPECT_FALSE(reader.nextAudio());
            continue;
        }
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->time, (MediaTime{cs.frame, 60}));
        EXPECT_TRUE(test::near(test::blockColour(*frame), test::frameColour(cs.frame)));
        auto audio = reader.nextAudio(480);
        ASSERT_TRUE(audio);
        // The picture snaps back to the start of its frame but the sound doesn't: seeking to
        // 1201/1200 s gives frame 60 and audio from sample 48040, not 48000.
        EXPECT_EQ(audio->time, cs.at.convertScale(48000));
        // The fixture's tone has phase 2π·440·n/48000 at sample n: the mix keeps it.
        int64_t n = audio->time.value;
        EXPECT_NEAR(audio->samples[0], 0.3 * std::sin(2 * M_PI * 440 * double(n) / 48000), 0.03);
    }
}

TEST_F(CompositionReaderTest, SeeksAnywhereKeepTheSourceReaderOpen) {
    // 5.5 s with key frames at 0, 2 and 4 s; a cut plays 4–5 s, then 1–3 s.
    test::FixtureShape longer = shape;
    longer.frames = 330;
    test::writeFixture(dir / "long.mov", longer);
    Composition c;
    CompositionTrack& v = c.addTrack(Kind::video);
    v.insert(dir / "long.mov", 1, span(4, 5), s600(0));
    v.insert(dir / "long.mov", 1, span(1, 3), s600(1));
    // Taken before the reader exists, so the difference at the end counts the openings made since.
    // Sound is switched off below to leave picture reading alone in that count.
    const int64_t opened = TrackReader::openedCount();
    CompositionReader reader(c, videoOf(c, 60), {}, {.audio = false});
    struct Case {
        double at;
        int frame;  // source frame shown there
    };
    // Forward, back, across the cut both ways, to the end, to zero, and
    // back after the end was read.
    for (Case cs : {Case{0.5, 270}, Case{2.9, 174}, Case{0.1, 246}, Case{1.25, 75}, Case{0.99, 299}, Case{2.99, 179},
                    Case{0, 240}, Case{2.5, 150}}) {
        SCOPED_TRACE(cs.at);
        reader.seek(s600(cs.at));
        auto frame = reader.nextVideoFrame();
        ASSERT_TRUE(frame);
        EXPECT_TRUE(test::near(test::blockColour(*frame), test::frameColour(cs.frame))) << cs.frame;
    }
    // Seeks that overtake the reading of the one before: only the frames
    // asked for come, each the right one.
    for (int i = 0; i < 24; ++i) {
        SCOPED_TRACE(i);
        const double at = std::fmod(0.13 + i * 1.37, 3.0);
        reader.seek(s600(at));
        // Two of every three seeks are left unread, so the next one replaces them. The first three
        // go to 0.13, 1.5 and 2.87 s, and just the last is pulled, expecting output frame 172.
        if (i % 3 != 2) continue;
        auto frame = reader.nextVideoFrame();
        ASSERT_TRUE(frame);
        const CompositionEdit* edit = c.track(1)->edit(frame->time);
        ASSERT_TRUE(edit);
        EXPECT_EQ(frame->time, MediaTime(int64_t(std::floor(at * 60 + 1e-9)), 60));
        EXPECT_TRUE(
            test::near(test::blockColour(*frame), test::frameColour(sourceIndex(edit->sourceTime(frame->time)))));
    }
    reader.seek(s600(2.9));
    // Reads to the end of the stream, so the next seek has to revive a reader that has already
    // finished.
    while (reader.nextVideoFrame()) {
    }
    reader.seek(s600(1.5));
    auto frame = reader.nextVideoFrame();
    ASSERT_TRUE(frame);
    EXPECT_TRUE(test::near(test::blockColour(*frame), test::frameColour(90)));
    EXPECT_EQ(TrackReader::openedCount(), opened + 1) << "a seek opened the source again";
}

TEST_F(CompositionReaderTest, AudioFollowsTheMixAndKeepsItsPitchWhenSpedUp) {
    Composition c = build({{0, 2, 0, 2}});  // 2 s of tone in 1 s
    AudioMix mix;
    // The parameters name track 2, the audio track that build adds second.
    mix.inputParameters.emplace_back(2);
    mix.inputParameters.back().setVolume(0.5f, MediaTime::zero());
    mix.inputParameters.back().setVolumeRamp(0.5f, 0.0f, span(0.5, 1.0));
    CompositionReader reader(c, std::nullopt, mix);
    EXPECT_FALSE(reader.nextVideoFrame());
    std::vector<float> left;
    MediaTime expected = MediaTime::zero();
    while (auto audio = reader.nextAudio(1000)) {
        EXPECT_EQ(audio->time, expected);
        expected += audio->duration();
        // Samples are interleaved in stereo, so the left channel is every second value.
        for (int64_t i = 0; i < audio->frameCount(); ++i) left.push_back(audio->samples[size_t(2 * i)]);
    }
    ASSERT_EQ(left.size(), 48000u);
    auto rms = [&](size_t from, size_t to) {
        double sum = 0;
        for (size_t i = from; i < to; ++i) sum += double(left[i]) * left[i];
        return std::sqrt(sum / double(to - from));
    };
    EXPECT_NEAR(rms(4800, 24000), 0.3 * 0.5 / std::sqrt(2.0), 0.015);    // volume 0.5
    // These samples run from 0.725 to 0.775 s, centred on the middle of the ramp, where the volume
    // is 0.25. A sine's RMS is its peak divided by the square root of two, about 0.053 here.
    EXPECT_NEAR(rms(34800, 37200), 0.3 * 0.25 / std::sqrt(2.0), 0.015);  // mid-ramp
    EXPECT_LT(rms(47000, 48000), 0.01);                                  // ramped to nothing
    // Pitch: still 440 Hz (a varispeed would give 880).
    int crossings = 0;
    // A tone crosses zero twice per cycle. The window is 19200 samples, or 0.4 s, so 440 Hz gives
    // about 352 crossings. It stops where the fade begins.
    for (size_t i = 4801; i < 24000; ++i) crossings += (left[i - 1] < 0) != (left[i] < 0);
    double hz = crossings / 2.0 / (19200.0 / 48000);
    EXPECT_NEAR(hz, 440, 15);
}

TEST_F(CompositionReaderTest, GapsAreSilentAndTracksWithoutAMixPlayAtFullVolume) {
    Composition c;
    c.addTrack(Kind::audio).insert(movie, 2, span(0, 0.5), s600(0.5));  // silence for the first half second
    CompositionReader reader(c, std::nullopt);
    auto first = reader.nextAudio(24000);
    ASSERT_TRUE(first);
    for (float v : first->samples) ASSERT_EQ(v, 0.0f);
    auto second = reader.nextAudio(24000);
    ASSERT_TRUE(second);
    // The peak is taken over the whole half second because a single sample of a tone may lie near
    // zero.
    float peak = 0;
    for (float v : second->samples) peak = std::max(peak, std::abs(v));
    EXPECT_NEAR(peak, 0.3f, 0.03f);
    EXPECT_FALSE(reader.nextAudio());
}

TEST_F(CompositionReaderTest, ACompositorFailureReachesTheCallerAndCancelEndsTheStream) {
    Composition c = build({{0, 2, 0, 1}});
    compositor->failAt = MediaTime{5, 60};
    CompositionReader reader(c, videoOf(c, 60));
    // Frames 0 to 4 must still arrive even if a worker has already failed on frame 5 ahead of
    // them.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(reader.nextVideoFrame());
    try {
        reader.nextVideoFrame();
        FAIL() << "no error";
    } catch (const MediaError& e) {
        EXPECT_STREQ(e.what(), "no render buffer");
    }
    EXPECT_THROW(reader.nextVideoFrame(), MediaError);  // stays failed
    // A seek clears the stored failure, and frame 10 lies past the one time that fails.
    reader.seek(MediaTime{10, 60});
    ASSERT_TRUE(reader.nextVideoFrame());
    reader.cancel();
    EXPECT_FALSE(reader.nextVideoFrame());
    EXPECT_FALSE(reader.nextAudio());
}

TEST_F(CompositionReaderTest, ASourceCutShortFailsPastTheCutInsteadOfFreezing) {
    test::FixtureShape front = shape;
    // Fast start puts the movie's index ahead of its media data, so a copy that loses its tail can
    // still be opened.
    front.layout = MovieWriter::Layout::fastStart;
    test::writeFixture(dir / "front.mp4", front);
    test::copyCutShort(dir / "front.mp4", dir / "short.mp4", 0.5);
    MediaTime lastFrame = MediaTime::invalid();
    {
        // Reading the track directly gives the last frame that survives the cut, the yardstick for
        // the checks on the reader below.
        auto reader = TrackReader::firstOfKind(dir / "short.mp4", Kind::video);
        while (auto frame = reader.nextVideoFrame()) lastFrame = frame->time;
        ASSERT_TRUE(lastFrame.isValid() && lastFrame < (MediaTime{3, 2}));
    }
    Composition c;
    // The edit asks for the full 2 s although the media stops earlier. That mismatch is what has
    // to surface as an error.
    for (Kind kind : {Kind::video, Kind::audio})
        c.addTrack(kind).insert(dir / "short.mp4", kind == Kind::video ? 1 : 2, span(0, 2), MediaTime::zero());

    CompositionReader reader(c, videoOf(c, 30));
    MediaTime lastShown = MediaTime::invalid();
    try {
        while (auto frame = reader.nextVideoFrame()) {
            // Up to the cut every frame is its own source frame, none repeated.
            EXPECT_TRUE(test::near(test::blockColour(*frame), test::frameColour(sourceIndex(frame->time))))
                << frame->time.seconds();
            lastShown = frame->time;
        }
        FAIL() << "the pictures ended as if the movie did";
    } catch (const MovieEndedEarly& e) {
        EXPECT_EQ(e.movie(), dir / "short.mp4");
        EXPECT_NEAR(e.stoppedAt().seconds(), lastFrame.seconds(), 0.2);
        // The text is matched no further than the leading digits of the time, since the exact
        // stopping point is checked with a tolerance above.
        EXPECT_NE(std::string(e.what()).find("\"short.mp4\" couldn't be read past 0:0"), std::string::npos) << e.what();
    }
    ASSERT_TRUE(lastShown.isValid());
    EXPECT_GT(lastShown.seconds(), lastFrame.seconds() - 0.1);
    // Sound has to report the cut as well, even after the picture stream has already thrown.
    EXPECT_THROW(
        {
            while (reader.nextAudio()) {
            }
        },
        MovieEndedEarly);

    // An edit that stays before the cut reads to its end.
    Composition before;
    for (Kind kind : {Kind::video, Kind::audio})
        before.addTrack(kind).insert(dir / "short.mp4", kind == Kind::video ? 1 : 2, span(0, 0.25), MediaTime::zero());
    CompositionReader whole(before, videoOf(before, 30));
    int frames = 0;
    while (whole.nextVideoFrame()) ++frames;
    // 0.25 s at 30 fps is 7.5 frames, and the part frame counts: frame 7 starts at 0.233 s, inside
    // the edit.
    EXPECT_EQ(frames, 8);
    while (whole.nextAudio()) {
    }
}

TEST_F(CompositionReaderTest, FrameGrabsOneFrameAndAMissingSourceFails) {
    Composition c = build({{0, 2, 0, 1}});
    CompositionReader reader(c, videoOf(c, 60));
    VideoFrame frame = reader.frame(MediaTime{3, 4});
    EXPECT_EQ(frame.time, (MediaTime{45, 60}));
    EXPECT_TRUE(test::near(test::blockColour(frame), test::frameColour(45)));
    // A time past the end is held to the last frame, 119, whereas seeking past the end and pulling
    // gives nothing.
    EXPECT_TRUE(test::near(test::blockColour(reader.frame(MediaTime{9, 1})), test::frameColour(119)));
    auto next = reader.nextVideoFrame();  // pulling goes on after the grabbed frame
    EXPECT_FALSE(next);

    Composition missing;
    missing.addTrack(Kind::video).insert(dir / "gone.mov", 1, span(0, 1), s600(0));
    // Neither the insert nor the reader's construction may throw for the absent file; the error
    // belongs to the first pull.
    CompositionReader broken(missing, videoOf(missing, 30));
    EXPECT_THROW(broken.nextVideoFrame(), MediaError);
}

TEST_F(CompositionReaderTest, PassthroughPlaysAMovieAsItIs) {
    MediaAsset asset = MediaAsset::open(movie);
    Composition c = Composition::ofMovie(asset);
    ASSERT_EQ(c.tracks().size(), 2u);
    CompositionReader reader(c, VideoComposition::passthrough(c, 30, 160, 120));
    int count = 0;
    while (auto frame = reader.nextVideoFrame()) {
        EXPECT_EQ(frame->width, 160);
        // Output runs at 30 fps over a 60 fps source, so output frame 10 shows source frame 20.
        // The two seconds give 60 frames and, at 48000 a second, 96000 samples.
        EXPECT_TRUE(test::near(test::blockColour(*frame), test::frameColour(2 * count), 24)) << count;
        ++count;
    }
    EXPECT_EQ(count, 60);
    int64_t samples = 0;
    while (auto audio = reader.nextAudio()) samples += audio->frameCount();
    EXPECT_EQ(samples, 96000);
}

}  // namespace
}  // namespace kivo
