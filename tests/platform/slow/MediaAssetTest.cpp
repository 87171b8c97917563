/*
 * Checks how movies are opened: the error text for bad files, the geometry of a turned picture,
 * and whether a quick open agrees with a full probe. The movies are written into a temporary
 * directory by the shared fixtures, then read back through the asset, the track reader and the raw
 * demuxer streams.
 */
#include "platform/media/MediaAsset.h"

#include <gtest/gtest.h>

#include <fstream>

#include "MediaFixtures.h"
#include "doubles/TempDir.h"
#include "platform/media/Ffmpeg.h"
#include "platform/media/Remuxer.h"
#include "platform/media/TrackReader.h"

namespace kivo {
namespace {

TEST(MediaAsset, MissingOrDamagedFileGivesASentenceNamingIt) {
    test::TempDir dir;
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // file is opened.
    std::ofstream(dir / "junk.mov") << "this is not a movie";
    struct Case {
        std::string file;
        std::string expected;
    };
    // Expected texts are prefixes: the junk case stops after the colon, leaving the reason that
    // follows it unchecked.
    for (const Case& c :
         {Case{"missing.mov", "The movie \"missing.mov\" couldn't be opened: No such file or directory."},
          Case{"junk.mov", "The movie \"junk.mov\" couldn't be opened: "}}) {
        try {
            MediaAsset::open(dir / c.file);
            // Reached only if opening didn't throw; the failure is non-fatal, so the remaining
            // case still runs.
            ADD_FAILURE() << c.file << " opened";
        } catch (const MediaError& error) {
            EXPECT_EQ(std::string(error.what()).substr(0, c.expected.size()), c.expected);
        }
    }
}

TEST(MediaAsset, QuarterTurnFromTheDisplayMatrixSurvivesWritingAndCopying) {
    test::TempDir dir;
    test::writePortrait(dir / "portrait.mov");
    // The copy goes through the remuxer into another container, so the loop checks the rotation
    // both as first written and as carried over.
    Remuxer::remux(dir / "portrait.mov", dir / "portrait.mp4");

    for (const char* name : {"portrait.mov", "portrait.mp4"}) {
        SCOPED_TRACE(name);
        MediaAsset asset = MediaAsset::open(dir / name);
        auto video = asset.firstTrack(MediaTrack::Kind::video);
        ASSERT_TRUE(video);
        // Width and height stay as stored, 320 by 180; only the display size swaps them for the 90
        // degree turn.
        EXPECT_EQ(video->width, 320);
        EXPECT_EQ(video->height, 180);
        EXPECT_EQ(video->rotationDegrees, 90);
        EXPECT_EQ(video->displayWidth(), 180);
        EXPECT_EQ(video->displayHeight(), 320);
        EXPECT_TRUE(asset.tracks(MediaTrack::Kind::audio).empty());
        EXPECT_NEAR(asset.duration().seconds(), 0.5, 0.001);
    }
}

// A movie whose header is complete (also a finished fragmented one, whose
// fragments the demuxer indexes at opening) opens without decoding its first
// packets; what the readers use of it is what the full probe learns, and it
// decodes the same.
TEST(MediaAsset, CompleteHeaderOpensWithoutTheProbeAndTellsTheSameFacts) {
    test::TempDir dir;
    test::FixtureShape shape;
    shape.frames = 30;
    shape.audioTracks = {"system", "mic"};
    shape.layout = MovieWriter::Layout::fastStart;
    test::writeFixture(dir / "whole.mp4", shape);
    shape.layout = MovieWriter::Layout::fragmented;
    test::writeFixture(dir / "fragments.mov", shape);
    for (const char* name : {"whole.mp4", "fragments.mov"}) {
        SCOPED_TRACE(name);
        ffmpeg::Input quick = ffmpeg::openInput(dir / name);
        ffmpeg::Input probed = ffmpeg::openInput(dir / name, ffmpeg::Probe::always);
        EXPECT_TRUE(ffmpeg::headerComplete(*quick));
        // One video and two audio tracks. Both counts are asserted because the loop uses the same
        // index on both inputs.
        ASSERT_EQ(quick->nb_streams, 3u);
        ASSERT_EQ(probed->nb_streams, 3u);
        for (unsigned i = 0; i < quick->nb_streams; ++i) {
            SCOPED_TRACE(i);
            const AVStream* a = quick->streams[i];
            const AVStream* b = probed->streams[i];
            EXPECT_EQ(a->codecpar->codec_type, b->codecpar->codec_type);
            EXPECT_EQ(a->codecpar->codec_id, b->codecpar->codec_id);
            EXPECT_EQ(a->codecpar->width, b->codecpar->width);
            EXPECT_EQ(a->codecpar->height, b->codecpar->height);
            EXPECT_EQ(a->codecpar->sample_rate, b->codecpar->sample_rate);
            EXPECT_EQ(a->codecpar->ch_layout.nb_channels, b->codecpar->ch_layout.nb_channels);
            // Compares the fractions by value, 0 meaning equal. With equal time bases, the raw
            // tick counts of start and duration below can be compared directly.
            EXPECT_EQ(av_cmp_q(a->time_base, b->time_base), 0);
            EXPECT_EQ(a->start_time, b->start_time);
            EXPECT_EQ(a->duration, b->duration);
            if (a->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
                EXPECT_EQ(av_cmp_q(a->avg_frame_rate, b->avg_frame_rate), 0);
            }
        }
        MediaAsset asset = MediaAsset::open(dir / name);
        EXPECT_NEAR(asset.duration().seconds(), 0.5, 0.001);
        TrackReader video = TrackReader::firstOfKind(dir / name, MediaTrack::Kind::video);
        int frames = 0;
        while (auto frame = video.nextVideoFrame()) {
            // The fixture stamps its first frame at 1000 seconds, yet reading starts from zero:
            // frame 6 is expected at 6/60, a tenth of a second. The colours repeat after eight
            // frames, so time and colour together identify a frame.
            EXPECT_EQ(frame->time, MediaTime(frames, 60)) << frames;
            EXPECT_TRUE(test::near(test::blockColour(*frame), test::frameColour(frames))) << frames;
            ++frames;
        }
        EXPECT_EQ(frames, 30);
        TrackReader sound = TrackReader::firstOfKind(dir / name, MediaTrack::Kind::audio);
        int64_t samples = 0;
        while (auto buffer = sound.nextAudio()) samples += buffer->frameCount();
        // 30 frames at 60 per second last half a second, which at 48000 Hz is 24000 samples; the
        // reader yields one of the two tracks, not their sum. The margin allows a slightly
        // different decoded length.
        EXPECT_NEAR(double(samples), 24000.0, 1100.0);
    }
}

}  // namespace
}  // namespace kivo
